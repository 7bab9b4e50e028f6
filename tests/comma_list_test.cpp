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
        // blanks around a value are no part of it
        {"NOUN, PROPN", {"NOUN", "PROPN"}},
        {" a ,\tb\t, c d ", {"a", "b", "c d"}},
        {" , ", {"", ""}},
        {"a\\, ,b", {"a,", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dgx::split_comma_list(c.text), c.values) << c.text;
}

TEST(CommaList, GivenAgainAddsAndEmptyClears) {
    std::vector<std::string> list;
    dgx::add_comma_list(list, "NOUN");
    dgx::add_comma_list(list, "PROPN, X");
    EXPECT_EQ(list, (std::vector<std::string>{"NOUN", "PROPN", "X"}));
    dgx::add_comma_list(list, "");
    EXPECT_TRUE(list.empty());
    dgx::add_comma_list(list, "a");
    dgx::add_comma_list(list, "  ");
    EXPECT_TRUE(list.empty());
    // an empty value among others is kept, as the checks of the values expect
    dgx::add_comma_list(list, "a,");
    EXPECT_EQ(list, (std::vector<std::string>{"a", ""}));
}

}  // namespace
