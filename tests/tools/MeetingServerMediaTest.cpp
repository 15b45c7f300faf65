#include "app/Meeting/Media/MeetingAudio.h"
#include "app/SocketMeeting/MeetingVideoArea.h"
#include "app/SocketMeeting/MeetingVideoTile.h"
#include "platform/capture/NullScreenCapturer.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/MeetingMember.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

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

namespace {

constexpr int kCodeBits = 12;

QRect codeCell(int bit)
{
    return QRect(20 + bit * 44, 20, 36, 36);
}

// A desktop that stays put but for its top bar, where a pointer moves and the picture's number is
// written in twelve black or white cells: what a screen share mostly carries. Its small changes
// make small slices, whose length prefixes begin 00 00 01 when they are 256 to 511 bytes long.
QImage desktop(int index)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(28, 52, 84));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 120, QColor(18, 22, 30));
    painter.fillRect(240, 200, 1400, 760, QColor(236, 238, 242));
    for (int line = 0; line < 24; ++line)
        painter.fillRect(280, 240 + line * 28, 600 + (line * 97) % 700, 10, QColor(60, 64, 72));
    for (int bit = 0; bit < kCodeBits; ++bit)
        painter.fillRect(codeCell(bit), (index >> bit) & 1 ? Qt::white : Qt::black);
    painter.fillRect(700 + (index * 37) % 1100, 40, 40, 40, QColor(250, 200, 40));
    return image;
}

// The number a desktop picture carries, read from the middle of its cells.
int codeOf(const QImage &picture)
{
    int code = 0;
    for (int bit = 0; bit < kCodeBits; ++bit)
        if (qGray(picture.pixel(codeCell(bit).center())) > 128)
            code |= 1 << bit;
    return code;
}

// Mean absolute difference of the grey levels of two pictures of one size, at every eighth pixel.
double difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height(); y += 8)
        for (int x = 0; x < a.width(); x += 8, ++count)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / count;
}

} // namespace

// A's desktop, shared at full size, is shown by B's video area picture for picture: each one
// reaches B's screen tile and reads as what A's screen held, from one decoder that needs no key
// frame beyond the first.
TEST_F(MeetingServerMediaTest, ASharedDesktopShowsAtTheOtherSidePictureForPicture)
{
    auto capturer = std::make_shared<qv::test::FakeScreenCapturer>();
    qv::capture::ShareableContent content;
    content.displays = {{1, QStringLiteral("Screen"), QRect(0, 0, 1920, 1080)}};
    content.mainDisplayId = 1;
    capturer->setContent(content);
    MeetingVideoArea area(b.client);
    area.resize(1280, 800);
    b.client.onScreenState = [&](std::optional<std::uint32_t> uid, int, int) {
        if (uid)
            area.showScreenTile(*uid);
        else
            area.removeScreenTile();
    };
    b.client.onVideo = [&](const MeetingProtocol::VideoHeader &h) { area.render(h); };
    // A key-frame request passes B's messages before it: once A has it, the server has B's
    // subscriptions.
    b.client.requestKeyframe(1001, QStringLiteral("camera"));
    ASSERT_TRUE(waitUntil([&] { return a.forcedKeys.size() == 1; }));

    a.client.setScreenCapturer(capturer);
    a.client.startScreenShare({MeetingScreenSource::Kind::display, 1, QStringLiteral("整个屏幕(主显示器)")});
    ASSERT_TRUE(a.client.isScreenOn()) << (a.errors.empty() ? "" : a.errors.front().toStdString());
    for (int index = 0; index < 60; ++index) {
        const QImage sent = desktop(index);
        capturer->deliver(0, qv::VideoFrame::fromImage(sent, index * 33'333));
        const bool shown = waitUntil([&] {
            return area.screenTile() && !area.screenTile()->picture().isNull() &&
                   codeOf(area.screenTile()->picture()) == index;
        });
        ASSERT_TRUE(shown) << "picture " << index << " not shown: "
                           << (area.screenTile() ? area.screenTile()->debugInfo().toStdString() : "no tile");
        const QImage &received = area.screenTile()->picture();
        ASSERT_EQ(received.size(), sent.size());
        EXPECT_LT(difference(received, sent), 4.0) << "picture " << index;
    }
    EXPECT_EQ(area.screenTile()->decoderOpens(), 1);
    EXPECT_EQ(a.forcedKeys, std::vector<bool> {false}) << "no key frame was asked for";
    a.client.stopScreenShare();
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
         QStringLiteral("(请在 X11(Xorg)桌面会话中投屏)")},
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

namespace {

// 440 Hz for 200 ms, then 300 ms of silence, over and over, while `on`.
class ToneBursts {
public:
    explicit ToneBursts(int sampleRate)
        : tone_(440, 0.5, sampleRate, 1)
        , rate_(sampleRate)
    {}
    void fill(std::span<std::int16_t> chunk)
    {
        const auto position = sample_ % (rate_ / 2);
        sample_ += std::int64_t(chunk.size());
        if (on && position < rate_ / 5)
            tone_.fill(chunk);
    }
    std::atomic<bool> on {true};

private:
    qv::test::ToneGenerator tone_;
    const int rate_;
    std::int64_t sample_ = 0;
};

// `seconds` of 660 Hz bursts (200 ms on, 300 ms off) as raw 16 kHz mono PCM, what another program plays.
QByteArray otherProgramBursts(int seconds)
{
    QByteArray pcm(seconds * 16000 * 2, '\0');
    qv::test::ToneGenerator tone(660, 0.5, 16000, 1);
    for (int start = 0; start < seconds * 16000; start += 8000)
        tone.fill(std::span(reinterpret_cast<std::int16_t *>(pcm.data()) + start, 3200));
    return pcm;
}

} // namespace

// B's speaker is also its microphone (the sink's monitor). A's tone bursts reach B, are played
// there and heard again by B's microphone: with voice processing on, what comes back to A is far
// weaker than with it off, while the sound another program plays into that speaker still reaches A.
TEST_F(MeetingServerMediaTest, VoiceProcessingKeepsTheEchoOfASpeakerFromComingBackWhileOtherSoundStillDoes)
{
    // Each side has its own sound server: A's microphone is fed by mic_feed, B's is speaker.monitor.
    qv::test::PulseServer pulseB;
    ASSERT_TRUE(pulseB.running()) << pulseB.log().toStdString();
    ASSERT_TRUE(pulseB.pactl({QStringLiteral("set-default-source"), QStringLiteral("speaker.monitor")}));
    const auto systemB = qv::AudioSystem::create();
    ASSERT_TRUE(systemB->isSupported()) << systemB->error().message.toStdString();
    qv::test::PulseServer pulseA;
    ASSERT_TRUE(pulseA.running()) << pulseA.log().toStdString();
    const auto systemA = qv::AudioSystem::create();
    ASSERT_TRUE(systemA->isSupported()) << systemA->error().message.toStdString();

    const qv::AudioFormat format {MeetingAudio::kSampleRate, 1};
    QTemporaryDir dir;
    QFile other(dir.filePath(QStringLiteral("bursts.raw")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(otherProgramBursts(4));
    other.close();

    a.client.setMuted(false);
    b.client.setMuted(false);
    struct Heard {
        double echo = 0, other = 0;
    };
    const auto run = [&](bool voiceProcessing) {
        Heard heard;
        ToneBursts bursts(format.sampleRate);
        auto feed = systemA->startPlayback(QStringLiteral("mic_feed"), format, [&](auto chunk) { bursts.fill(chunk); });
        EXPECT_TRUE(feed.ok()) << feed.error().message.toStdString();
        if (!feed.ok())
            return heard;
        MeetingAudio audioA(systemA);
        MeetingAudio audioB(
            systemB, MeetingAudio::grantMicrophone,
            voiceProcessing ? MeetingAudio::EchoCancellerFactory(MeetingAudio::roomEchoCanceller) : [] {
                return qv::Result<std::unique_ptr<livekit::EchoCanceller>>(
                    qv::Error {QStringLiteral("test"), 1, QStringLiteral("off")});
            });
        audioA.onPCM = [&](const QByteArray &pcm) { a.client.sendAudio(pcm); };
        audioB.onPCM = [&](const QByteArray &pcm) { b.client.sendAudio(pcm); };
        b.client.onAudio = [&](const QByteArray &pcm) { audioB.play(pcm); };
        audioA.start();
        audioB.start();
        EXPECT_TRUE(waitUntil([&] { return audioA.isStarted() && audioB.isStarted(); }));
        EXPECT_EQ(audioB.echoCancellationEnabled(), voiceProcessing);

        // The canceller settles in the first seconds; then A's bursts are listened for.
        waitUntil([] { return false; }, 4s);
        a.audio.clear();
        waitUntil([] { return false; }, 3s);
        heard.echo = power(a.audio);

        // A falls silent; another program plays its bursts into B's speaker.
        bursts.on = false;
        QProcess player;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), pulseB.address());
        player.setProcessEnvironment(environment);
        player.setStandardInputFile(other.fileName());
        player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--device=speaker"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                               QStringLiteral("--channels=1")});
        EXPECT_TRUE(player.waitForStarted());
        waitUntil([] { return false; }, 1s);
        a.audio.clear();
        waitUntil([] { return false; }, 2s);
        heard.other = power(a.audio);
        player.waitForFinished(10000);
        b.client.onAudio = nullptr;
        audioA.stop();
        audioB.stop();
        return heard;
    };

    const auto off = run(false);
    const auto on = run(true);
    const auto db = [](double p) { return 10 * std::log10(p / (32768.0 * 32768.0) + 1e-20); };
    std::printf("echo back at A: off %.1f dBFS, on %.1f dBFS; other program: off %.1f, on %.1f dBFS\n", db(off.echo),
                db(on.echo), db(off.other), db(on.other));
    EXPECT_GT(db(off.echo), -30); // A hears itself without voice processing
    EXPECT_LT(db(on.echo), db(off.echo) - 20);
    EXPECT_GT(db(on.other), -30); // the other program's sound is not taken for echo
    EXPECT_GT(db(on.other), db(on.echo) + 20);
}
