/*
 * Checks an executor that passes tasks on to a serial queue until it is closed and drops them from
 * then on.
 */
#include "platform/base/GatedExecutor.h"

#include "platform/base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(GatedExecutorTest, ForwardsUntilClosedThenDrops)
{
    qv::SerialQueue queue(QStringLiteral("test.gated"));
    auto gate = qv::GatedExecutor::create(queue);
    std::atomic<int> ran {0};
    gate->post([&] { ++ran; });
    // The queue is serial, so this sync also waits for the task posted before it.
    queue.sync([&] { EXPECT_TRUE(gate->isCurrent()); });
    EXPECT_EQ(ran, 1);

    gate->close();
    gate->post([&] { ++ran; });
    queue.sync([] {});
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(gate->isCurrent());
    EXPECT_EQ(gate->context(), nullptr);
}

TEST(GatedExecutorTest, ADroppedTaskMayHoldTheLastReferenceToTheGate)
{
    qv::SerialQueue queue(QStringLiteral("test.gated"));
    auto gate = qv::GatedExecutor::create(queue);
    gate->close();
    // Taken first, because the capture below empties gate. Dropping the task releases the last
    // reference while post is still running.
    qv::GatedExecutor *raw = gate.get();
    bool ran = false;
    // As an HTTP client does: the completion it posts keeps the gate alive, and is dropped.
    raw->post([gate = std::move(gate), &ran] { ran = true; });
    EXPECT_FALSE(ran);
}

} // namespace
