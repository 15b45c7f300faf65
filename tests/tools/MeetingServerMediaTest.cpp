#include "app/Meeting/Media/MeetingAudio.h"
#include "app/SocketMeeting/MeetingVideoTile.h"
#include "platform/capture/NullScreenCapturer.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/MeetingMember.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using qv::meetingserver::MeetingServer;
using qv::test::waitUntil;
using namespace qv::test::meeting;

namespace {

// Two members of one meeting on the meeting server; B shows what it receives of `kind` in a tile.
class MeetingServerMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        a.join(server, 1001, QStringLiteral("甲"));
        b.join(server, 1002, QStringLiteral("乙"));
        ASSERT_TRUE(waitUntil(
            [&] { return a.joined && b.joined && a.client.roster().size() == 2 && b.client.roster().size() == 2; }));
    }

    void showAtB(MeetingVideoTile &tile, const QString &kind)
    {
        tile.onNeedsKeyframe = [this, kind] { b.client.requestKeyframe(1001, kind); };
        b.client.onVideo = [this, &tile, kind](const MeetingProtocol::VideoHeader &h) {
            const auto track = b.client.tracks().find(MeetingTrack::key(h.uid, kind));
            tile.push(h.payload, track == b.client.tracks().end() ? std::nullopt : track->second.descriptionData,
                      h.keyframe, h.timestampMs, h.width, h.height);
        };
    }

    MeetingServer server {kSecret};
    Member a, b;
};

} // namespace

TEST_F(MeetingServerMediaTest, ADisplayShareOfAnXServerArrivesAtTheOtherSideUntilItStops)
{
    qv::test::XDisplay display(QSize(1920, 1080));
    ASSERT_TRUE(display.running());
    auto capturer = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(capturer.ok()) << capturer.error().message.toStdString();
    const auto content = capturer.value()->content();
    ASSERT_TRUE(content.ok());
    const auto sources = MeetingScreenSource::fromContent(content.value(), MeetingScreenCapture::currentPid());
    ASSERT_FALSE(sources.empty());
    MeetingVideoTile tile;
    showAtB(tile, QStringLiteral("screen"));

    a.client.setScreenCapturer(capturer.value());
    a.client.startScreenShare(sources.front());
    ASSERT_TRUE(a.errors.empty()) << a.errors.front().toStdString();
    EXPECT_TRUE(a.client.isScreenOn());
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }, 15s));
    EXPECT_EQ(tile.picture().size(), QSize(1920, 1080));
    EXPECT_EQ(b.client.activeScreenUid(), std::optional<std::uint32_t>(1001));
    const auto track = b.client.tracks().find(MeetingTrack::key(1001, QStringLiteral("screen")));
    ASSERT_NE(track, b.client.tracks().end());
    EXPECT_EQ(track->second.width, 1920);
    EXPECT_EQ(track->second.height, 1080);

    a.client.stopScreenShare();
    EXPECT_FALSE(a.client.isScreenOn());
    ASSERT_TRUE(waitUntil([&] { return !b.client.activeScreenUid(); }));
    auto sent = a.client.sentScreenFrames.load();
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(a.client.sentScreenFrames.load(), sent);

    // Shared again, then left: the share ends with the session.
    a.client.startScreenShare(sources.front());
    ASSERT_TRUE(waitUntil([&] { return a.client.sentScreenFrames.load() > sent; }));
    a.client.leave();
    EXPECT_FALSE(a.client.isScreenOn());
    sent = a.client.sentScreenFrames.load();
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(a.client.sentScreenFrames.load(), sent);
    EXPECT_TRUE(a.errors.empty());
}

TEST_F(MeetingServerMediaTest, AShareThatCannotStartSaysWhyAndStaysOff)
{
    qv::test::XDisplay display(QSize(1280, 720));
    ASSERT_TRUE(display.running());
    auto x11 = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(x11.ok());
    const struct {
        std::shared_ptr<qv::capture::ScreenCapturer> capturer;
        MeetingScreenSource source;
        QString startsWith, endsWith;
    } cases[] = {
        {std::make_shared<qv::capture::NullScreenCapturer>(
             qv::Error {QStringLiteral("X11"), 1, QStringLiteral("no display")}),
         {},
         QStringLiteral("屏幕共享需要 X11 图形会话"),
         QStringLiteral("屏幕共享需要 X11 图形会话")},
        {x11.value(),
         {MeetingScreenSource::Kind::window, 0x7ffffff0, QStringLiteral("gone")},
         QStringLiteral("屏幕共享启动失败:"),
         QStringLiteral("(请在「设置 → 隐私 → 屏幕录制」中允许青岚书苑)")},
    };
    for (const auto &c : cases) {
        a.errors.clear();
        a.client.setScreenCapturer(c.capturer);
        a.client.startScreenShare(c.source);
        ASSERT_EQ(a.errors.size(), 1u) << c.startsWith.toStdString();
        EXPECT_TRUE(a.errors.front().startsWith(c.startsWith)) << a.errors.front().toStdString();
        EXPECT_TRUE(a.errors.front().endsWith(c.endsWith)) << a.errors.front().toStdString();
        EXPECT_FALSE(a.client.isScreenOn());
    }
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(b.client.activeScreenUid());
}

TEST_F(MeetingServerMediaTest, AToneIntoTheMicrophoneIsPlayedAtTheOtherSide)
{
    qv::test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    const auto system = qv::AudioSystem::create();
    ASSERT_TRUE(system->isSupported()) << system->error().message.toStdString();
    const qv::AudioFormat format {MeetingAudio::kSampleRate, 1};
    // What is played into mic_feed is what A's microphone hears; B plays into the default speaker.
    qv::test::ToneGenerator tone(440, 0.5, format.sampleRate, 1);
    auto feed = system->startPlayback(QStringLiteral("mic_feed"), format, [&](auto chunk) { tone.fill(chunk); });
    ASSERT_TRUE(feed.ok()) << feed.error().message.toStdString();
    qv::test::SoundCollector heard;
    auto speaker = system->startCapture(QStringLiteral("speaker.monitor"), format,
                                        [&](std::span<const std::int16_t> chunk) { heard.add(chunk); });
    ASSERT_TRUE(speaker.ok()) << speaker.error().message.toStdString();

    MeetingAudio audioA(system), audioB(system);
    audioA.onPCM = [&](const QByteArray &pcm) { a.client.sendAudio(pcm); };
    b.client.onAudio = [&](const QByteArray &pcm) { audioB.play(pcm); };
    a.client.setMuted(false);
    audioA.start();
    audioB.start();
    ASSERT_TRUE(waitUntil([&] { return a.client.sentAudioFrames.load() >= 25; }, 30s));
    EXPECT_TRUE(audioA.echoCancellationEnabled()); // voice processing on
    heard.clear();
    ASSERT_TRUE(waitUntil([&] { return heard.chunks() >= 50; }, 30s)); // half a second at B's speaker
    const auto measured = qv::test::measureTone(heard.samples(), format.sampleRate, 1);
    EXPECT_NEAR(measured.hz, 440, 10);
    EXPECT_GT(measured.dbfs, -30);
    audioA.stop();
    audioB.stop();
}
