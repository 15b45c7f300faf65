#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"

#include "platform/base/DebugLog.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/RecordingDelegate.h"

#include <QFile>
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
    EXPECT_EQ(adapter->config(), sampleConfig());
    EXPECT_EQ(adapter->credentials(), kCredentials);
    EXPECT_EQ(adapter->localUid(), 0u);
    EXPECT_EQ(adapter->role(), Role::participant);
    EXPECT_EQ(adapter->delegate(), nullptr);
    EXPECT_EQ(adapter->virtualBackground(), QStringLiteral("off"));
}

TEST(QuorvaneLiveKitAdapter, JoinReportsFailureInsteadOfPretending)
{
    QuorvaneLiveKitAdapter adapter(sampleConfig(), kCredentials);
    RecordingDelegate delegate;
    adapter.setDelegate(&delegate);
    const auto stream = adapter.events();

    adapter.joinRoom(JoinOptions(QStringLiteral("class-42"), 7));
    EXPECT_TRUE(delegate.events.empty()) << "outcomes arrive later, through the delivery";
    ASSERT_TRUE(drainMainThread());

    const QuorvaneEvent failed = ConnectionChangedEvent {ConnectionState::failed, ConnectionChangedReason::joinFailed};
    EXPECT_EQ(delegate.events, std::vector<QuorvaneEvent> {failed});
    EXPECT_EQ(stream->take(), failed);
    EXPECT_EQ(adapter.localUid(), 0u);

    const auto logPath = qv::debugLogPath();
    ASSERT_TRUE(logPath.has_value());
    QFile log(*logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("livekit-adapter: join of room class-42 failed"));
}

TEST(QuorvaneLiveKitAdapter, WithoutARoomNothingIsSentListedOrSelected)
{
    QuorvaneLiveKitAdapter adapter(sampleConfig(), kCredentials);
    EXPECT_FALSE(adapter.sendChatMessage(Message {QStringLiteral("hi"), 7, 1.0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(adapter.sendHandSignal(HandSignal::raise));
    EXPECT_FALSE(adapter.sendEndSignal());
    EXPECT_FALSE(adapter.sendHostAwaySignal());
    for (const DeviceType type : {DeviceType::camera, DeviceType::microphone, DeviceType::speaker})
        EXPECT_TRUE(adapter.enumerateDevices(type).empty());
    EXPECT_FALSE(adapter.setRecordingDevice(QStringLiteral("default")));
    EXPECT_FALSE(adapter.setPlaybackDevice(QStringLiteral("default")));
}
