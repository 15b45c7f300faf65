/*
 * Pins down how a screen share is configured and which service carries it. The configuration tests
 * read the values a new object starts with, then drive the frame-rate getters through a table of
 * stored and expected bounds. A bare transport shows what the base class answers for calls it
 * leaves out, and serves again to test ownership. The factory tests tell the returned service by
 * its dynamic type: an engine that is also a share host yields the LiveKit one, a null or omitted
 * engine the H.265 one.
 */
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/LiveKitScreenShareService.h"
#include "sdk/ScreenShare/ScreenShare.h"
#include "sdk/ScreenShare/ScreenShareTransport.h"
#include "tests/sdk/ScreenShare/ScriptedShareHost.h"

#include <gtest/gtest.h>

namespace {

using Quorvane::ScreenShareConfig;
using Quorvane::ScreenShareRole;

TEST(ScreenShareConfig, ABareConfigurationHasTheDefaults)
{
    const ScreenShareConfig config(QStringLiteral("class-1"), ScreenShareRole::sender, nullptr);
    EXPECT_EQ(config.roomId(), QStringLiteral("class-1"));
    EXPECT_EQ(config.role(), ScreenShareRole::sender);
    EXPECT_EQ(config.width, 1536);
    EXPECT_EQ(config.height, 864);
    EXPECT_EQ(config.frameRate, 5);
    EXPECT_EQ(config.minFrameRate, 0);
    EXPECT_EQ(config.maxFrameRate, 0);
    EXPECT_FALSE(config.shareWindowId);
    EXPECT_FALSE(config.shareDisplayId);
    EXPECT_TRUE(config.excludeWindowIds.empty());
    EXPECT_TRUE(config.includeWindowIds.empty());
    EXPECT_FALSE(config.sessionId);
    EXPECT_FALSE(config.roomToken);
    EXPECT_TRUE(config.shareAudio);
    // The stored bounds are still 0 here; the getters put the defaults 5 and 25 in their place
    // without writing them back.
    EXPECT_EQ(config.effectiveMinFrameRate(), 5);
    EXPECT_EQ(config.effectiveMaxFrameRate(), 25);
    EXPECT_TRUE(config.adaptiveFrameRateEnabled());
    EXPECT_EQ(Quorvane::ScreenShareDefaults::minFrameRate, 5);
    EXPECT_EQ(Quorvane::ScreenShareDefaults::maxFrameRate, 25);
}

TEST(ScreenShareConfig, EffectiveFrameRateBounds)
{
    struct Case {
        std::int64_t min, max;
        std::int64_t effectiveMin, effectiveMax;
        bool adaptive;
    };
    // A bound of 0 or less counts as unset and becomes 5 or 25; then a maximum below the minimum
    // is raised to it. For {30, 0} the maximum becomes 25, is raised to 30, and the single rate
    // left turns adaptation off. For {0, 3} the minimum becomes 5 and lifts the 3 to 5.
    const Case cases[] = {
        {0, 0, 5, 25, true},    {5, 25, 5, 25, true},    {30, 0, 30, 30, false}, {0, 3, 5, 5, false},
        {-4, -1, 5, 25, true},  {10, 8, 10, 10, false},  {8, 10, 8, 10, true},   {0, 40, 5, 40, true},
        {12, -7, 12, 25, true}, {25, 25, 25, 25, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.min << " max " << c.max);
        ScreenShareConfig config(QStringLiteral("r"), ScreenShareRole::receiver, nullptr);
        config.minFrameRate = c.min;
        config.maxFrameRate = c.max;
        EXPECT_EQ(config.effectiveMinFrameRate(), c.effectiveMin);
        EXPECT_EQ(config.effectiveMaxFrameRate(), c.effectiveMax);
        EXPECT_EQ(config.adaptiveFrameRateEnabled(), c.adaptive);
        EXPECT_EQ(config.minFrameRate, c.min); // nothing clamps the stored fields
        EXPECT_EQ(config.maxFrameRate, c.max);
    }
}

// A transport that implements only what it must.
class MinimalTransport final : public Quorvane::ScreenShareTransport {
public:
    void connect(const QString &, ScreenShareRole, const std::optional<QString> &, const std::optional<QString> &,
                 ConnectedCallback, ErrorCallback) override
    {}
    void sendFrame(const QByteArray &) override {}
    void sendSize(std::int64_t, std::int64_t) override {}
    BytesCallback onFrame() const override { return {}; }
    void setOnFrame(BytesCallback) override {}
    ResizeCallback onResize() const override { return {}; }
    void setOnResize(ResizeCallback) override {}
    DisconnectedCallback onDisconnected() const override { return {}; }
    void setOnDisconnected(DisconnectedCallback) override {}
    ShareCallback onShareStarted() const override { return {}; }
    void setOnShareStarted(ShareCallback) override {}
    ShareCallback onShareEnded() const override { return {}; }
    void setOnShareEnded(ShareCallback) override {}
    ShareReplacedCallback onShareReplaced() const override { return {}; }
    void setOnShareReplaced(ShareReplacedCallback) override {}
    void close() override {}
};

TEST(ScreenShareTransport, WhatATransportLeavesOutReadsAsNothing)
{
    MinimalTransport transport;
    // The callback written is not empty, so the empty one read back shows the base class's own
    // setter and getter at work; MinimalTransport overrides neither.
    transport.setOnAudio([](const QByteArray &) {});
    EXPECT_FALSE(transport.onAudio()); // a written value is dropped
    EXPECT_EQ(transport.sendQueueBytes(), 0);
    EXPECT_EQ(transport.sendQueueDelayMs(), 0);
    transport.sendAudio(QByteArray(4, '\0'));
    transport.requestResync();
}

TEST(ScreenShareConfig, KeepsItsTransportAliveAndCopiesAsAValue)
{
    auto transport = std::make_shared<MinimalTransport>();
    ScreenShareConfig config(QStringLiteral("r"), ScreenShareRole::sender, transport);
    // A weak pointer watches without owning. Once the local pointer is reset, the configuration is
    // the one owner left, so the transport survives only if the configuration shares ownership.
    const std::weak_ptr<MinimalTransport> watched = transport;
    transport.reset();
    EXPECT_FALSE(watched.expired());
    // Plain fields are copied by value, while the transport pointer in both copies names the same
    // object.
    ScreenShareConfig copy = config;
    copy.width = 99;
    EXPECT_EQ(config.width, 1536);
    EXPECT_EQ(copy.transport(), config.transport());
}

TEST(ScreenShareFactory, AnEngineThatHostsSharesGetsTheLiveKitService)
{
    qv::test::ScriptedShareEngine engine;
    const auto share = Quorvane::createScreenShare(&engine);
    // Must be an ASSERT: a null share also fails the cast, and the lines below dereference it.
    ASSERT_NE(std::dynamic_pointer_cast<LiveKitScreenShareService>(share), nullptr);
    EXPECT_EQ(share->delegate(), nullptr);
    // Bound to that engine as its host.
    share->clearRemoteShare();
    // Comparing the whole list also shows that creating the service and reading its delegate made
    // no recorded call on the host.
    EXPECT_EQ(engine.calls, QStringList {QStringLiteral("clearRemoteScreenShare")});
}

TEST(ScreenShareFactory, TheLiveKitAdapterHostsItsShares)
{
    QuorvaneLiveKitAdapter adapter(Quorvane::Config {}, Quorvane::QuorvaneLiveKitInfo {});
    EXPECT_NE(std::dynamic_pointer_cast<LiveKitScreenShareService>(Quorvane::createScreenShare(&adapter)), nullptr);
}

TEST(ScreenShareFactory, WithoutAHostingEngineTheH265ServiceIsMade)
{
    // Both services stay alive in the vector, so the address comparison at the end cannot be
    // fooled by a freed address being used again.
    const std::vector<std::shared_ptr<Quorvane::ScreenShare>> made {Quorvane::createScreenShare(nullptr),
                                                                    Quorvane::createScreenShare()};
    for (const auto &share : made) {
        ASSERT_NE(std::dynamic_pointer_cast<H265ScreenShareService>(share), nullptr);
        EXPECT_EQ(share->delegate(), nullptr);
    }
    // Each call makes its own service.
    EXPECT_NE(made[0], made[1]);
}

} // namespace
