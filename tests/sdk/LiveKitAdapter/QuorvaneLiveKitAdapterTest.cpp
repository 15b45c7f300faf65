/*
 * Checks what the adapter does on its own, with no room server behind it: what the factory hands
 * over, how a join with an impossible video profile fails, and how calls made without a room are
 * turned down. The adapter reports to a RecordingDelegate, and its reports go through the main
 * thread. The tests therefore call the adapter, drain the main thread and then compare the
 * recorded events, because a list read earlier could look empty or short.
 */
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"

#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/RecordingDelegate.h"

#include <gtest/gtest.h>

using namespace Quorvane;
using qv::test::drainMainThread;
using qv::test::RecordingDelegate;

namespace {

Config sampleConfig()
{
    Config config;
    config.videoProfile = {1280, 720, 30};
    config.authServerUrl = QStringLiteral("https://auth.example");
    return config;
}

const QuorvaneLiveKitInfo kCredentials {QStringLiteral("wss://lk.example"), QStringLiteral("room-9"),
                                        QStringLiteral("token-abc")};

} // namespace

TEST(QuorvaneLiveKitAdapter, FactoryBuildsAnIdleAdapterWithWhatItWasGiven)
{
    const auto engine = create(sampleConfig(), Provider::builtin, kCredentials);
    const auto *adapter = dynamic_cast<QuorvaneLiveKitAdapter *>(engine.get());
    ASSERT_NE(adapter, nullptr);
    // sampleConfig() builds a fresh object on each call, so this compares by value and not by
    // identity.
    EXPECT_EQ(adapter->config(), sampleConfig());
    EXPECT_EQ(adapter->credentials(), kCredentials);
    EXPECT_EQ(adapter->localUid(), 0u);
    EXPECT_EQ(adapter->role(), Role::participant);
    EXPECT_EQ(adapter->delegate(), nullptr);
    EXPECT_EQ(adapter->virtualBackground(), QStringLiteral("off"));
}

// A profile whose sizes the library cannot take fails the join before any room is made.
TEST(QuorvaneLiveKitAdapter, AProfileItCannotPublishFailsTheJoinWithoutConnecting)
{
    struct Case {
        const char *label;
        VideoProfile camera;
        VideoProfile layer;
    };
    // The first width is 2147483648, one more than a signed 32-bit number holds. The layer height
    // has all its low 32 bits zero, so a plain narrowing would turn it into 0. In the last row
    // each number fits 32 bits, but the product of the three is 8e27, far above the 9.2e18 limit
    // of 64 bits.
    const Case cases[] = {
        {"camera width beyond 32 bits", {std::int64_t(1) << 31, 720, 15}, {632, 480, 15}},
        {"layer height beyond 32 bits", {960, 720, 15}, {632, -(std::int64_t(1) << 32), 15}},
        {"camera product beyond 64 bits", {2'000'000'000, 2'000'000'000, 2'000'000'000}, {632, 480, 15}},
    };
    for (const Case &c : cases) {
        Config config;
        config.videoProfile = c.camera;
        QuorvaneLiveKitAdapter adapter(config, kCredentials);
        RecordingDelegate delegate;
        adapter.setDelegate(&delegate);
        JoinOptions options(QStringLiteral("class-42"), 7);
        options.interactiveStreamProfile = c.layer;
        adapter.joinRoom(options);
        ASSERT_TRUE(drainMainThread());
        ASSERT_EQ(delegate.events.size(), 3u) << c.label;
        EXPECT_EQ(delegate.events[0], QuorvaneEvent(ConnectionChangedEvent {ConnectionState::connecting,
                                                                            ConnectionChangedReason::joinSuccess}));
        const auto *error = std::get_if<ErrorEvent>(&delegate.events[1]);
        ASSERT_NE(error, nullptr) << c.label;
        EXPECT_TRUE(error->error.reason.startsWith(QStringLiteral("音视频连接失败:"))) << c.label;
        EXPECT_EQ(error->error.code, -1);
        EXPECT_EQ(delegate.events[2],
                  QuorvaneEvent(ConnectionChangedEvent {ConnectionState::failed, ConnectionChangedReason::joinFailed}));
        EXPECT_EQ(adapter.room(), nullptr) << c.label;
        // The uid from the join options stays after the failure, although no room exists.
        EXPECT_EQ(adapter.localUid(), 7u);
    }
}

TEST(QuorvaneLiveKitAdapter, WithoutARoomNothingIsSentOrSwitched)
{
    QuorvaneLiveKitAdapter adapter(sampleConfig(), kCredentials);
    RecordingDelegate delegate;
    adapter.setDelegate(&delegate);
    EXPECT_FALSE(adapter.sendChatMessage(Message {QStringLiteral("hi"), 7, 1.0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(adapter.sendHandSignal(HandSignal::raise));
    EXPECT_FALSE(adapter.sendEndSignal());
    EXPECT_FALSE(adapter.sendHostAwaySignal());
    adapter.setCameraEnabled(true);
    adapter.setMicEnabled(true);
    adapter.switchCamera();
    adapter.leaveClassroom();
    ASSERT_TRUE(drainMainThread());
    // Checked after the drain, so it covers events the calls above may have queued: refused sends,
    // switches and a leave without a room are silent.
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_FALSE(adapter.setRecordingDevice(QStringLiteral("no-such-microphone")));
    EXPECT_FALSE(adapter.setPlaybackDevice(QStringLiteral("no-such-speaker")));
}
