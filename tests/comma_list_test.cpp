#include "util/comma_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommaList, SplitsAtCommasThatAreNotEscaped) {
    struct Case {
        std::string text;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"obj", {"obj"}},
        {"NOUN,PROPN", {"NOUN", "PROPN"}},
        {"a\\,b,c", {"a,b", "c"}},
        {",", {"", ""}},
        {"", {""}},
        {"a,", {"a", ""}},
        // a backslash before anything but a comma is part of the value
        {"a\\b", {"a\\b"}},
        {"a\\", {"a\\"}},
        {"\\\\,x", {"\\,x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dgx::split_comma_list(c.text), c.values) << c.text;
}

}  // namespace
