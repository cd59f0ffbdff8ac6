// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checking Results in tests: ASSERT_TRUE(Ok(call())) passes when the call gave a value and
// otherwise fails with the call's error message.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "link/Result.h"

namespace kvqor {

// An error in a failed expectation: its message and its system reason.
inline void PrintTo(const Error& error, std::ostream* os) {
    *os << '"' << error.message << '"';
    if (error.code)
        *os << " (" << error.code.message() << ")";
}

namespace test {

template <class T>
::testing::AssertionResult Ok(const Result<T>& result) {
    if (result)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.Failure().message;
}

// The failure's message; empty when the call gave a value.
template <class T>
std::string Why(const Result<T>& result) {
    return result ? std::string() : result.Failure().message;
}

}  // namespace test
}  // namespace kvqor
