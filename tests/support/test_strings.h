// The string stores that reader tests intern into: one per test program, made anew on request.
#pragma once

#include <memory>

#include "read/string_stores.h"

namespace dgx_test {

inline std::unique_ptr<dgx::StringStores>& _test_strings() {
    static std::unique_ptr<dgx::StringStores> strings = std::make_unique<dgx::StringStores>();
    return strings;
}

// The current stores.
inline dgx::StringStores& strings() { return *_test_strings(); }

// Empty stores in place of the current ones.
inline void fresh_strings(const dgx::StringStores::Limits& limits = {}) {
    _test_strings() = std::make_unique<dgx::StringStores>(limits);
}

}  // namespace dgx_test
