/*
 * Splits option text at unescaped commas in one pass, then trims each value, so blanks beside an
 * escaped comma inside a value stay.
 */
#include "util/comma_list.h"

namespace dgx {

namespace {

constexpr std::string_view blanks = " \t";

void _trim(std::string& value) {
    const std::size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos) {
        value.clear();
        return;
    }
    // The tail goes first, while first still indexes the untouched front.
    value.erase(value.find_last_not_of(blanks) + 1);
    value.erase(0, first);
}

}  // namespace

std::vector<std::string> split_comma_list(std::string_view text) {
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            values.back().push_back(',');
            ++i;
        } else if (text[i] == ',') {
            values.emplace_back();
        } else {
            values.back().push_back(text[i]);
        }
    }
    for (std::string& value : values) _trim(value);
    return values;
}

void add_comma_list(std::vector<std::string>& list, std::string_view text) {
    // Only blanks clear the list: a lone "," passes this test and adds two empty values.
    if (text.find_first_not_of(blanks) == std::string_view::npos) {
        list.clear();
        return;
    }
    for (std::string& value : split_comma_list(text)) list.push_back(std::move(value));
}

}  // namespace dgx
