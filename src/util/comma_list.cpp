/*
 * Splits option text in one pass, building the last value in place.
 */
#include "util/comma_list.h"

namespace dgx {

std::vector<std::string> split_comma_list(std::string_view text) {
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Consumes the backslash and comma together: a\,b,c gives "a,b" and "c".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            values.back().push_back(',');
            ++i;
        } else if (text[i] == ',') {
            values.emplace_back();
        } else {
            values.back().push_back(text[i]);
        }
    }
    return values;
}

}  // namespace dgx
