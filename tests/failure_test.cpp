#include "util/failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// thrown and caught by value or reference, a copy must not throw on the way
static_assert(std::is_nothrow_copy_constructible_v<dgx::Failure>);

// A failure keeps its messages in order and its status; as a standard exception its text is the
// messages, one a line.
TEST(Failure, KeepsMessagesInOrderAndStatus) {
    struct Case {
        dgx::Failure failure;
        std::vector<std::string> messages;
        const char* what;
        int status;
    };
    const Case cases[] = {
        {dgx::Failure("Input data files list is empty!"),
         {"Input data files list is empty!"},
         "Input data files list is empty!",
         1},
        // one message may hold several lines
        {dgx::Failure("Tags overflow!\nAt most 254 fit.", 3),
         {"Tags overflow!\nAt most 254 fit."},
         "Tags overflow!\nAt most 254 fit.",
         3},
        {dgx::Failure(std::vector<std::string>{"b cannot be read!", "a cannot be read!", "empty!"}),
         {"b cannot be read!", "a cannot be read!", "empty!"},
         "b cannot be read!\na cannot be read!\nempty!",
         1},
    };
    for (const Case& c : cases) {
        try {
            throw c.failure;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.what);
            const auto* failure = dynamic_cast<const dgx::Failure*>(&e);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->messages(), c.messages) << c.what;
            EXPECT_EQ(failure->status(), c.status) << c.what;
        }
    }
}

}  // namespace
