/*
 * Checks how events travel from the thread that reports them to a delegate and a pull-style
 * stream. deliver() only queues work for the main thread, so each test drains that thread's loop
 * before it looks at the results. The delegate is looked up when the queued work runs, not when
 * the event is reported. The last two tests use a whole engine and destroy it while deliveries are
 * still queued, once from outside and once from inside a callback.
 */
#include "sdk/QuorvaneEventDelivery.h"

#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Quorvane;
using qv::test::drainMainThread;
using qv::test::RecordingDelegate;

namespace {

// One event of every case, in declaration order.
std::vector<QuorvaneEvent> oneOfEachCase()
{
    // Where one event holds two values of the same type, as with the network qualities, they
    // differ, so a callback that swapped them would not match what was sent.
    return {
        JoinedEvent {QStringLiteral("r1"), 7, Role::host},
        UserJoinedEvent {User {8, QStringLiteral("小明"), Role::participant, true}},
        UserLeftEvent {8, UserLeftReason::dropped},
        ErrorEvent {QuorvaneError {-3, QStringLiteral("camera busy"), QuorvaneErrorSource::camera}},
        ConnectionChangedEvent {ConnectionState::reconnecting, ConnectionChangedReason::networkLost},
        ReconnectingEvent {QStringLiteral("r1"), 7, 0},
        RejoinedEvent {QStringLiteral("r1"), 7, 0},
        RemoteVideoStateChangedEvent {9, RemoteVideoState::decoding, RemoteVideoStateReason::remoteUnmuted},
        RemoteSecondaryVideoStateChangedEvent {9, RemoteVideoState::frozen, RemoteVideoStateReason::networkCongestion},
        ChatMessageEvent {Message {QStringLiteral("hello"), 9, 12.5, QStringLiteral("Li"), Role::participant}},
        HandSignalEvent {9, HandSignal::lower},
        ClassEndedEvent {7},
        HostAwayEvent {7},
        NetworkQualityEvent {9, NetworkQuality::good, NetworkQuality::veryBad},
        LocalAudioStateChangedEvent {LocalAudioState::recording, 2},
        LocalVideoStateChangedEvent {LocalVideoState::failed, 5},
        SpeakingChangedEvent {{7, 9}},
        RemoteMicStateChangedEvent {9, std::nullopt},
    };
}

// Removes what it returns, so a later call sees only newer events. It stops at the first empty
// take() and does not wait for more.
std::vector<QuorvaneEvent> takeAll(QuorvaneEngine::EventStream &stream)
{
    std::vector<QuorvaneEvent> taken;
    while (auto event = stream.take())
        taken.push_back(std::move(*event));
    return taken;
}

class QuorvaneEventDeliveryTest : public ::testing::Test {
protected:
    // Must come before delivery, which is built on it and is therefore destroyed first.
    QuorvaneLiveKitAdapter engine {Config {}, QuorvaneLiveKitInfo {}};
    QuorvaneEventDelivery delivery {engine};
    // Declared last and so destroyed before delivery, which holds it only weakly.
    RecordingDelegate delegate;
};

} // namespace

TEST_F(QuorvaneEventDeliveryTest, EveryCaseReachesItsCallbackOnTheMainThreadInOrder)
{
    delivery.setDelegate(&delegate);
    // The stream has to be opened before sending, as it does not receive earlier events.
    const auto stream = delivery.events();
    const auto sent = oneOfEachCase();
    // Fails when the variant gains a case that the list above lacks.
    ASSERT_EQ(sent.size(), std::variant_size_v<QuorvaneEvent>);

    std::thread observer([&] {
        for (const auto &event : sent)
            delivery.deliver(event);
    });
    // After the join every deliver() call has returned, yet the main loop has not run, so an event
    // recorded at this point could only have come from the observing thread.
    observer.join();
    EXPECT_TRUE(delegate.events.empty()) << "delivery must not run on the observing thread";
    ASSERT_TRUE(drainMainThread());

    EXPECT_EQ(delegate.events, sent);
    EXPECT_TRUE(delegate.allOnMainThread);
    EXPECT_EQ(delegate.engines, std::vector<QuorvaneEngine *>(sent.size(), &engine));
    EXPECT_EQ(takeAll(*stream), sent);
}

TEST_F(QuorvaneEventDeliveryTest, UnreadStreamKeepsTheNewest64OldestFirst)
{
    delivery.setDelegate(&delegate);
    const auto stream = delivery.events();
    std::vector<QuorvaneEvent> sent;
    for (std::uint64_t uid = 0; uid < 100; ++uid)
        sent.push_back(HostAwayEvent {uid});
    for (const auto &event : sent)
        delivery.deliver(event);
    ASSERT_TRUE(drainMainThread());

    // Of uids 0 to 99 the stream drops the first 36 and keeps 36 to 99. The limit applies to the
    // stream alone; the delegate gets all 100.
    EXPECT_EQ(takeAll(*stream), std::vector<QuorvaneEvent>(sent.end() - 64, sent.end()));
    EXPECT_EQ(delegate.events, sent);
}

TEST_F(QuorvaneEventDeliveryTest, StreamStartsAtTheFirstReadAndStaysTheSame)
{
    delivery.setDelegate(&delegate);
    delivery.deliver(ClassEndedEvent {1});
    // Drained before the stream is opened, so the first event is fully delivered by then and
    // cannot be waiting in the queue.
    ASSERT_TRUE(drainMainThread());

    const auto stream = delivery.events();
    EXPECT_EQ(stream->pending(), 0u) << "events before the first read go to the delegate only";
    delivery.deliver(ClassEndedEvent {2});
    ASSERT_TRUE(drainMainThread());

    // Repeated calls give the same stream object, so an event taken through one pointer is gone
    // for the other.
    EXPECT_EQ(delivery.events(), stream);
    EXPECT_EQ(takeAll(*stream), std::vector<QuorvaneEvent> {ClassEndedEvent {2}});
    EXPECT_EQ(delegate.events, (std::vector<QuorvaneEvent> {ClassEndedEvent {1}, ClassEndedEvent {2}}));
}

TEST_F(QuorvaneEventDeliveryTest, DelegateIsReadAtDeliveryTime)
{
    RecordingDelegate later;
    auto dropped = std::make_unique<RecordingDelegate>();
    QuorvaneEngineDelegate silent; // implements nothing, and is valid

    delivery.setDelegate(&delegate);
    delivery.deliver(HostAwayEvent {1});
    // Replaced while event 1 is still queued, so the new delegate receives it and the old one gets
    // nothing.
    delivery.setDelegate(&later);
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(later.events, std::vector<QuorvaneEvent> {HostAwayEvent {1}});

    delivery.setDelegate(dropped.get());
    delivery.deliver(HostAwayEvent {2});
    // Destroyed while event 2 is queued. The weak reference turns null, which the next check sees
    // directly.
    dropped.reset();
    EXPECT_EQ(delivery.delegate(), nullptr);
    ASSERT_TRUE(drainMainThread()); // would touch the destroyed delegate if held strongly

    // Opened after event 2 has been drained, so only events 3 and 4 can be in it.
    const auto stream = delivery.events();
    delivery.setDelegate(&silent);
    delivery.deliver(HostAwayEvent {3});
    delivery.setDelegate(nullptr);
    // Having no delegate does not stop the stream, which still receives the event.
    delivery.deliver(HostAwayEvent {4});
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(takeAll(*stream), (std::vector<QuorvaneEvent> {HostAwayEvent {3}, HostAwayEvent {4}}));
    EXPECT_EQ(later.events.size(), 1u);
}

TEST(QuorvaneEngineDelivery, EngineDestroyedWithDeliveriesQueuedDeliversNone)
{
    RecordingDelegate delegate;
    auto engine = create(Config {}, Provider::builtin, QuorvaneLiveKitInfo {});
    engine->setDelegate(&delegate);
    const auto stream = engine->events();
    // Joining queues deliveries instead of calling the delegate directly, so work is still pending
    // when the engine is destroyed below.
    engine->joinRoom(JoinOptions(QStringLiteral("r1"), 7));
    engine->joinRoom(JoinOptions(QStringLiteral("r1"), 7));
    engine.reset();
    ASSERT_TRUE(drainMainThread());

    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(stream->pending(), 0u);
    // The stream is shared, so the reader's copy stays usable after the engine is gone; it is
    // finished and holds no events.
    EXPECT_TRUE(stream->isFinished()) << "a reader that outlives the engine sees its stream end";
}

TEST(QuorvaneEngineDelivery, CallbackMayDestroyTheEngine)
{
    // Owns the engine that calls it, so the engine's destructor runs while one of its own
    // deliveries is still on the call stack.
    struct Destroyer : RecordingDelegate {
        std::unique_ptr<QuorvaneEngine> engine;
        void onConnectionChanged(QuorvaneEngine &e, ConnectionState state, ConnectionChangedReason reason) override
        {
            // Recording comes first because e refers to the engine that the next line destroys.
            RecordingDelegate::onConnectionChanged(e, state, reason);
            engine.reset();
        }
    } delegate;
    delegate.engine = create(Config {}, Provider::builtin, QuorvaneLiveKitInfo {});
    delegate.engine->setDelegate(&delegate);
    delegate.engine->joinRoom(JoinOptions(QStringLiteral("r1"), 7));
    // No callback runs until the drain, so the engine still exists for this second call.
    delegate.engine->joinRoom(JoinOptions(QStringLiteral("r1"), 7));
    ASSERT_TRUE(drainMainThread());

    EXPECT_EQ(delegate.engine, nullptr);
    EXPECT_EQ(delegate.events.size(), 1u) << "the second delivery belonged to the destroyed engine";
}
