/*
 * Checks the engine's screen share against a local hub: what gets published, how a start is
 * cancelled, which sources are refused, and how other members' shared sound is muted meanwhile.
 * The engine under test joins as one member, and a plain room joins as another where the outside
 * view matters. Synthetic displays stand in for the real screen and have to be installed before a
 * share starts. State inside the engine is checked right after a completed call, whereas anything
 * seen by the other member is waited for.
 */
#include "app/Meeting/MeetingNativeScreenShare.h"

#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "app/Meeting/MeetingNativeRoomShare.h"
#include "livekit/RemoteAudioTrack.h"
#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/Executor.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

namespace {

using Engine = MeetingNativeLiveKitEngine;
using Kind = livekit::ScreenCaptureSource::Kind;
using qv::test::awaitCompletion;
using qv::test::waitUntil;

// An upper limit for each wait; a condition that is met sooner ends it at once.
constexpr auto kWait = std::chrono::seconds(10);
// Id 7 is the second display in the list below, so picking the right one requires a search by id.
const MeetingScreenSource kDisplay {MeetingScreenSource::Kind::display, 7, QStringLiteral("整个屏幕(主显示器)")};

class MeetingNativeScreenShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts up through the tests of the process, so each one gets a hub name of its own:
        // share-1, share-2 and so on.
        static int next = 0;
        hub_ = livekit::Hub::create(QStringLiteral("share-%1").arg(++next)).value();
        devices_ = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        // The two differ in shape, so the published size tells which one was captured: 1280x1024
        // is 5:4 and 2560x1440 is 16:9.
        devices_->setDisplays({{Kind::Display, 3, QStringLiteral("side"), QRect(2560, 0, 1280, 1024), 0},
                               {Kind::Display, 7, QStringLiteral("main"), QRect(0, 0, 2560, 1440), 0}});
        // The devices are set for the whole library and not for one engine, which is why
        // `TearDown` has to take them out again.
        livekit::setCaptureDevices(devices_);
    }
    void TearDown() override { livekit::setCaptureDevices(nullptr); }

    // Returns false for a refused connection as well as for one that never answers.
    bool join(Engine &engine, const QString &identity)
    {
        const QString token = hub_->issueToken({identity, {}, {}, {}, {}}).value();
        const auto joined =
            awaitCompletion<qv::Result<void>>([&](auto done) { engine.connect(hub_->url(), token, done); }, kWait);
        return joined && joined->ok();
    }
    // Joins without the engine, so the tests can look at the hub's side of things independently.
    // Returns null if the connection fails or does not answer.
    std::shared_ptr<livekit::Room> joinRoom(const QString &identity)
    {
        auto room = livekit::Room::create();
        const QString token = hub_->issueToken({identity, {}, {}, {}, {}}).value();
        const auto joined = awaitCompletion<qv::Result<void>>(
            [&](auto done) { room->connect(hub_->url(), token, std::nullopt, done); }, kWait);
        return joined && joined->ok() ? room : nullptr;
    }
    // Starts a share and waits for its size. A missing answer becomes an ordinary error, so
    // callers can read the message without checking an optional first.
    static qv::Result<QSize> share(Engine &engine, const MeetingScreenSource &source,
                                   const MeetingNativeLogic::ShareProfile &profile)
    {
        const auto done =
            awaitCompletion<qv::Result<QSize>>([&](auto d) { engine.startScreenShare(source, profile, d); }, kWait);
        return done ? *done : qv::Result<QSize>(qv::Error {QStringLiteral("test"), 0, QStringLiteral("no answer")});
    }
    // Waits for the stop to complete, so that callers can check the engine's state on the next
    // line.
    static void stop(Engine &engine)
    {
        awaitCompletion<bool>([&](auto d) { engine.stopScreenShare([d] { d(true); }); }, kWait);
    }
    // The screen-share video publication `watcher` sees of `identity`, if any.
    static std::shared_ptr<livekit::RemoteTrackPublication> screenOf(const livekit::Room &watcher,
                                                                     const QString &identity)
    {
        // Searches by source and not by name, so the name can be checked separately. An unknown
        // participant gives null, just like one without a share.
        const auto participant = watcher.remoteParticipant(identity);
        if (participant)
            for (const auto &publication : participant->remoteTrackPublications())
                if (publication->source() == livekit::TrackSource::ScreenShareVideo)
                    return publication;
        return nullptr;
    }

    std::shared_ptr<livekit::Hub> hub_;
    // Shared with the library, so a test can swap the displays between two shares of the same
    // engine.
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices_;
};

TEST_F(MeetingNativeScreenShareTest, ADisplayIsPublishedAsScreenWithTheProfileOfTheMeetingsSize)
{
    Engine engine;
    ASSERT_TRUE(join(engine, "1001"));
    const auto watcher = joinRoom("1002");
    ASSERT_TRUE(watcher);
    struct Case {
        int online;
        QSize size; // the 16:9 display inside the profile's box
        int fps;
        std::int64_t bitrate;
    };
    // The profile depends on the number of people online. 8 and 9 lie on either side of a step:
    // the size stays, but the frame rate halves and the bitrate falls from 8 to 3 million. At 51
    // the box shrinks to 1280x720. The 2560x1440 display has the same shape as both boxes and
    // fills them exactly.
    for (const Case &c : {Case {8, {1920, 1080}, 30, 8000000}, Case {9, {1920, 1080}, 15, 3000000},
                          Case {51, {1280, 720}, 15, 1500000}}) {
        const auto profile = MeetingNativeRoomShare::profileFor(c.online);
        // Every successful share must raise this number, so that one share can be told from the
        // next.
        const std::uint64_t before = engine.screenShare().generation();
        const auto shared = share(engine, kDisplay, profile);
        ASSERT_TRUE(shared.ok()) << shared.error().message.toStdString();
        EXPECT_EQ(shared.value(), c.size) << c.online;
        EXPECT_GT(engine.screenShare().generation(), before);
        const auto publication = engine.localScreenPublication();
        ASSERT_TRUE(publication);
        EXPECT_EQ(publication->name(), "screen");
        EXPECT_EQ(publication->source(), livekit::TrackSource::ScreenShareVideo);
        const auto options = publication->videoPublishOptions();
        ASSERT_TRUE(options);
        // The limits belong in the encoding for screen shares; the general one stays empty, and
        // with simulcast off there is a single layer.
        EXPECT_EQ(options->screenShareEncoding, (livekit::VideoEncoding {c.bitrate, c.fps})) << c.online;
        EXPECT_FALSE(options->encoding);
        EXPECT_FALSE(options->simulcast);
        EXPECT_TRUE(options->simulcastLayers.empty() && options->screenShareSimulcastLayers.empty());
        EXPECT_EQ(options->preferredCodec, livekit::VideoCodec::H264);
        EXPECT_FALSE(options->backupCodec);
        // When bandwidth is short the frame rate gives way before the resolution, which keeps
        // shared text readable.
        EXPECT_EQ(options->degradationPreference, livekit::DegradationPreference::MaintainResolution);
        EXPECT_EQ(engine.localScreenTrack()->dimensions(),
                  (livekit::VideoDimensions {c.size.width(), c.size.height()}));
        ASSERT_TRUE(waitUntil([&] { return screenOf(*watcher, "1001") != nullptr; }, kWait));
        EXPECT_EQ(screenOf(*watcher, "1001")->name(), "screen");
        stop(engine);
        EXPECT_FALSE(engine.localScreenPublication());
        EXPECT_FALSE(engine.localScreenTrack());
        // The watcher has to see the share go before the next round, or that round could take the
        // old publication for the new one.
        ASSERT_TRUE(waitUntil([&] { return screenOf(*watcher, "1001") == nullptr; }, kWait));
    }
}

TEST_F(MeetingNativeScreenShareTest, AStopDuringTheStartCancelsItAndNothingGoesLive)
{
    Engine engine;
    ASSERT_TRUE(join(engine, "1001"));
    const auto watcher = joinRoom("1002");
    ASSERT_TRUE(watcher);
    // Right after the call, and once the track is on its way to the room.
    for (const bool whilePublishing : {false, true}) {
        const auto outcome = std::make_shared<std::optional<qv::Result<QSize>>>();
        engine.startScreenShare(kDisplay, MeetingNativeRoomShare::profileFor(2),
                                [outcome](qv::Result<QSize> done) { *outcome = done; });
        if (whilePublishing)
            qv::onMain([&] { engine.stopScreenShare(); });
        else
            engine.stopScreenShare();
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, kWait));
        ASSERT_FALSE((*outcome)->ok());
        EXPECT_EQ((*outcome)->error().message, "屏幕共享已取消") << whilePublishing;
        EXPECT_FALSE(engine.localScreenPublication());
        EXPECT_FALSE(engine.localScreenTrack());
    }
    // Something published after the cancelled shares reaches the watcher; no share is left there.
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>([&](auto d) { engine.setCamera(true, d); }, kWait)->ok());
    // That nothing arrives cannot be waited for directly. The camera is published later on the
    // same connection, so once it is visible a leftover share would be visible too.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto p = watcher->remoteParticipant("1001");
            return p && std::ranges::any_of(p->remoteTrackPublications(), [](const auto &publication) {
                       return publication->source() == livekit::TrackSource::Camera;
                   });
        },
        kWait));
    EXPECT_FALSE(screenOf(*watcher, "1001"));
}

TEST_F(MeetingNativeScreenShareTest, SourcesThatCannotBeSharedFailWithTheirText)
{
    Engine engine;
    const auto profile = MeetingNativeRoomShare::profileFor(2);
    // The engine has not joined yet, and this refusal has to come as an answer to the caller and
    // not as a start that hangs.
    EXPECT_EQ(share(engine, kDisplay, profile).error().message, "会议连接已断开,正在重连,请稍后再共享屏幕");
    ASSERT_TRUE(join(engine, "1001"));

    // A display no longer listed gives way to the first one (1280x1024 fits 1350x1080).
    const auto fallback = share(engine, {MeetingScreenSource::Kind::display, 99, {}}, profile);
    ASSERT_TRUE(fallback.ok());
    // The size shows that display 3, the first in the list, was chosen and not display 7, whose
    // shape would have given 1920x1080.
    EXPECT_EQ(fallback.value(), QSize(1350, 1080));
    stop(engine);

    // A window that is gone has no substitute, unlike a display: showing some other window could
    // reveal something the user did not choose.
    EXPECT_EQ(share(engine, {MeetingScreenSource::Kind::window, 424242, {}}, profile).error().message,
              "共享窗口已关闭,请重新选择");
    devices_->setDisplays({});
    // Without any display the fallback has nothing to turn to either, so even a display source
    // fails.
    EXPECT_EQ(share(engine, kDisplay, profile).error().message, "没有可共享的显示器");
    EXPECT_FALSE(engine.localScreenPublication());
}

TEST_F(MeetingNativeScreenShareTest, OtherSharedSoundIsSilentWhileTheLocalShareRuns)
{
    Engine engine;
    ASSERT_TRUE(join(engine, "1001"));
    const auto other = joinRoom("1002");
    ASSERT_TRUE(other);
    const auto publishSound = [&](const QString &name) {
        // The source marks this as sound belonging to a shared screen and not as a microphone.
        const auto track = livekit::LocalAudioTrack::create(name, livekit::TrackSource::ScreenShareAudio);
        return awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
                   [&](auto d) { other->localParticipant()->publishAudioTrack(track, std::nullopt, d); }, kWait)
            ->ok();
    };
    // The volume of each of the other's screen sounds as the engine plays it; -1 before it arrives.
    const auto volumes = [&] {
        // A publication whose audio track has not arrived adds no entry, so the length of the list
        // also tells how many sounds are there.
        std::vector<double> found;
        if (const auto participant = engine.room()->remoteParticipant("1002"))
            for (const auto &publication : participant->remoteTrackPublications())
                if (const auto audio = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(publication->track()))
                    found.push_back(audio->volume());
        return found;
    };
    ASSERT_TRUE(publishSound("screen-audio"));
    // Full volume before the share is the starting point; without it the later 0.0 would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return volumes() == std::vector<double> {1.0}; }, kWait));

    ASSERT_TRUE(share(engine, kDisplay, MeetingNativeRoomShare::profileFor(2)).ok());
    // Checked without waiting, because the sound must already be silent when the start reports
    // success.
    EXPECT_EQ(volumes(), std::vector<double> {0.0});
    ASSERT_TRUE(publishSound("screen-audio-2"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return volumes() == std::vector<double>({0.0, 0.0});
        },
        kWait))
        << "a sound that arrives during the share is silent too";
    stop(engine);
    // The stop restores both sounds, including the second one, which arrived during the share and
    // had been silent from the beginning.
    EXPECT_EQ(volumes(), std::vector<double>({1.0, 1.0}));
}

} // namespace
