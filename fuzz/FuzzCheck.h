// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every fuzz target asserts with: a property that does not hold aborts, so the fuzzer keeps
// the input that broke it.

#include <cstdlib>

namespace kvqor::fuzz {

inline void Check(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace kvqor::fuzz
