/*
 * Tests the interrupt state: only the thread holding an InterruptScope calls its poll function,
 * and an interrupt once reported is seen by every thread without further polls. Nested scopes
 * start clear and restore the outer state on exit, and request_interrupt sets the state directly.
 */
#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../interrupt_after.h"
#include "platform/pool.h"

namespace kuvo {
namespace {

using testing_support::InterruptAfter;

TEST(Interrupt, OnlyTheScopeThreadAsksAndThenEveryThreadKnows) {
    EXPECT_FALSE(interrupted());
    const InterruptAfter ctrl_c(1);
    bool worker_saw = true;
    std::thread([&] { worker_saw = interrupted(); }).join();
    EXPECT_FALSE(worker_saw);
    EXPECT_EQ(InterruptAfter::polls(), 0u);  // a worker never asks the poll function

    // The first poll answers false, interrupt_seen reads the state without polling, and the second
    // poll answers true, hence the count of 2.
    EXPECT_FALSE(interrupted());
    EXPECT_FALSE(interrupt_seen());
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(InterruptAfter::polls(), 2u);
    EXPECT_TRUE(interrupt_seen());
    std::thread([&] { worker_saw = interrupted(); }).join();
    EXPECT_TRUE(worker_saw);
    EXPECT_TRUE(interrupted());
    EXPECT_EQ(InterruptAfter::polls(), 2u);  // once seen, nobody needs to ask again
}

TEST(Interrupt, ScopesStartCleanAndHandBackTheOuterState) {
    {
        const InterruptAfter ctrl_c(0);
        EXPECT_TRUE(interrupted());
        {
            // Unary plus turns the captureless lambda into a plain function pointer.
            const InterruptScope inner(+[] { return false; });
            EXPECT_FALSE(interrupted());  // a nested call starts without the outer call's interrupt
        }
        EXPECT_TRUE(interrupt_seen());
    }
    EXPECT_FALSE(interrupt_seen());
    EXPECT_FALSE(interrupted());  // no scope: nobody to ask
}

TEST(Interrupt, ARequestFromOutsideIsSeenEverywhere) {
    const InterruptScope scope(+[] { return false; });
    // No poll answers true here; the request alone sets the state.
    request_interrupt();
    EXPECT_TRUE(interrupted());
    std::atomic<bool> in_pool{false};
    pool::parallel_for(4, [&](std::size_t, std::size_t) { in_pool = in_pool || interrupted(); });
    EXPECT_TRUE(in_pool);
    EXPECT_EQ(interrupted_error().kind(), ErrorKind::Interrupted);
}

}  // namespace
}  // namespace kuvo
