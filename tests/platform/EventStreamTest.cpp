/*
 * Checks a bounded event buffer from the reader's side: what survives when pushes outrun reads,
 * and what finishing leaves to be taken.
 */
#include "platform/base/EventStream.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(EventStreamTest, KeepsTheNewestWhenNobodyReads)
{
    qv::EventStream<int> stream(64);
    QSignalSpy ready(&stream, &qv::EventStreamSignals::ready);
    for (int i = 1; i <= 100; ++i)
        stream.push(i);
    EXPECT_EQ(ready.count(), 100);
    EXPECT_EQ(stream.pending(), 64u);
    // With room for 64, pushing 1 to 100 drops the oldest 36, so the first value left is 100 - 64
    // + 1 = 37.
    for (int expected = 37; expected <= 100; ++expected)
        ASSERT_EQ(stream.take(), expected);
    EXPECT_EQ(stream.take(), std::nullopt);
}

TEST(EventStreamTest, FinishingEndsOnceAndKeepsWhatIsBuffered)
{
    qv::EventStream<QString> stream(4);
    QSignalSpy ended(&stream, &qv::EventStreamSignals::ended);
    stream.push(QStringLiteral("a"));
    stream.finish();
    stream.finish();
    stream.push(QStringLiteral("late"));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(stream.isFinished());
    EXPECT_EQ(stream.take(), QStringLiteral("a"));
    EXPECT_EQ(stream.take(), std::nullopt);
}

} // namespace
