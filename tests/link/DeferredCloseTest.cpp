// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "link/DeferredClose.h"

namespace kvqor {
namespace {

TEST(DeferredClose, AKeptCloseRunsOnceWhenTheOutermostHandlerReturns) {
    int closes = 0;
    DeferredClose guard([&] { ++closes; });
    EXPECT_FALSE(guard.HandlerRunning());
    {
        const DeferredClose::Scope outer(guard);
        {
            const DeferredClose::Scope inner(guard);  // a handler run from inside another's wait
            guard.Keep();
            guard.Keep();
        }
        EXPECT_TRUE(guard.HandlerRunning());
        EXPECT_EQ(closes, 0);
    }
    EXPECT_FALSE(guard.HandlerRunning());
    EXPECT_EQ(closes, 1);
    {
        const DeferredClose::Scope next(guard);  // the close was carried out, not kept again
    }
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace kvqor
