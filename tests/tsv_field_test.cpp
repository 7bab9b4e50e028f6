#include "util/tsv_field.h"

#include <gtest/gtest.h>

#include <string>

namespace dgx {
namespace {

TEST(TsvField, QuotesOnlyWhatAReaderWouldMisread) {
    struct Case {
        std::string field, written;
    };
    const Case cases[] = {
        {"", ""},
        {"take", "take"},
        {"a b", "a b"},
        {"'s", "'s"},
        {"\"", "\"\"\"\""},
        {"\"quoted\"", "\"\"\"quoted\"\"\""},
        {"in\"side", "\"in\"\"side\""},
        {"tab\there", "\"tab\there\""},
        {"cr\rlf\n", "\"cr\rlf\n\""},
        {"NA", "NA"},
        // bytes that look like a field's end to a person but to no reader with a TAB separator
        {"v\vf\f", "v\vf\f"},
        {" lead", " lead"},
        {"\xc2\xa0\xe2\x80\xa8", "\xc2\xa0\xe2\x80\xa8"},
        {"!#", "!#"},
        {"\"\t\r\n", "\"\"\"\t\r\n\""},
    };
    for (const Case& c : cases) {
        std::string out = "x\t";
        append_tsv_field(out, c.field);
        EXPECT_EQ(out, "x\t" + c.written) << c.field;
        EXPECT_EQ(tsv_needs_quotes(c.field), c.written != c.field) << c.field;
    }
}

}  // namespace
}  // namespace dgx
