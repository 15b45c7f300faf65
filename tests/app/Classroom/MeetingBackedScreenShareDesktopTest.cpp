// The classroom engine's screen share on a real desktop (Xvfb with openbox, windows of a child
// process) through the local room server: a second engine and livekit-client in Chromium receive
// it, a shared window is followed as it moves, and the shared sound reaches the room's
// transcription participant.
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "livekit/ByteStream.h"
#include "livekit/CaptureDevices.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/VideoCapturer.h"
#include "livekit/VideoView.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "sdk/ScreenShare/LiveKitScreenShareService.h"
#include "sdk/ScreenShare/ScreenFrameView.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/StandardErrorTail.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/RecordingDelegate.h"
#include "tests/sdk/ShareSinkLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using qv::test::JsPeer;
using qv::test::ShareSinkLog;
using qv::test::waitUntil;
using namespace Quorvane;

// Upper bound for one wait, not a delay: a wait ends as soon as its condition holds, and the
// timing check of the window test depends on that.
constexpr auto kWait = std::chrono::seconds(30);
// The join tokens and the JoinOptions both carry this name; the engines, the browser and the
// recorder meet because they agree on it.
const QString kRoom = QStringLiteral("class-share");
const QColor kOrange(0xF0, 0x90, 0x20);

// Compares channel by channel with a tolerance, because a picture that went through a video
// encoder does not come back exact. For kOrange (240, 144, 32) it accepts red from 193, green from
// 97 to 191 and blue up to 79, so neither black nor white passes.
bool looksLike(const QColor &seen, const QColor &expected)
{
    return std::abs(seen.red() - expected.red()) < 48 && std::abs(seen.green() - expected.green()) < 48 &&
           std::abs(seen.blue() - expected.blue()) < 48;
}

// Turns each callback into one line of text, so a test can compare a whole sequence with its order
// and its duplicates. The share ids are dropped; the tests here have one remote share each.
class RecordingShareDelegate final : public ScreenShareDelegate {
public:
    QStringList lines;
    void onResize(ScreenShare &, std::int64_t width, std::int64_t height) override
    {
        lines << QStringLiteral("resize %1x%2").arg(width).arg(height);
    }
    void onStartRemoteShare(ScreenShare &, const QString &) override { lines << "remoteStarted"; }
    void onEndRemoteShare(ScreenShare &, const QString &) override { lines << "remoteEnded"; }
    void onConnect(ScreenShare &, const QString &) override { lines << "connected"; }
    void onStart(ScreenShare &) override { lines << "started"; }
    void onStop(ScreenShare &) override { lines << "stopped"; }
    void onError(ScreenShare &, const QuorvaneError &error) override { lines << "error " + error.reason; }
};

class MeetingBackedScreenShareDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixtures are checked in turn, so a missing sound server or display is reported as
        // such and not as a later timeout. A fatal failure here makes gtest skip the test body,
        // but TearDown still runs.
        ASSERT_TRUE(pulse_.running()) << pulse_.log().toStdString();
        ASSERT_TRUE(display_.running());
        ASSERT_TRUE(windows_.ready()) << windows_.output().toStdString();
        auto opened = qv::capture::X11ScreenCapturer::open(display_.name().toUtf8());
        ASSERT_TRUE(opened.ok());
        // The capture devices are global to the process, so they are set before an engine exists
        // and taken away again in TearDown.
        livekit::setCaptureDevices(
            std::make_shared<livekit::DesktopScreenDevices>(opened.value(), qv::QtScheduler::shared()));
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
    }
    void TearDown() override
    {
        // The engines go first, while the delegate and the room server they use still exist.
        // Draining then runs what they left queued for the main thread, and the capture devices
        // are removed when no engine is left to open one.
        engines_.clear();
        qv::test::drainMainThread();
        livekit::setCaptureDevices(nullptr);
    }

    // Joins as `identity` and waits until the meeting is connected. The fixture owns the engine
    // and the caller borrows it until TearDown. After a timeout the answer is nullptr and the
    // engine is destroyed on return, so callers must check it.
    MeetingBackedQuorvaneEngine *join(const QString &identity, std::uint64_t uid)
    {
        auto engine = std::make_unique<MeetingBackedQuorvaneEngine>(
            QuorvaneLiveKitInfo {server_.url(), kRoom, server_.joinToken(kRoom, identity)});
        engine->setDelegate(&delegate_);
        engine->joinRoom(JoinOptions(kRoom, uid));
        if (!waitUntil([&] { return engine->meeting().phase() == MeetingNativeLiveKitEngine::Phase::connected; },
                       kWait))
            return nullptr;
        engines_.push_back(std::move(engine));
        return engines_.back().get();
    }
    // Decimal text, as xdotool takes a window on its command line.
    QString windowId() const { return QString::number(windows_.id(QStringLiteral("Slides"))); }

    // A private sound server, in which the window's program plays 440 Hz.
    qv::test::PulseServer pulse_;
    // Exactly twice 1920x1080 in both directions, so fitting halves each coordinate without
    // rounding.
    qv::test::XDisplay display_ {QSize(3840, 2160)};
    // Frameless, so the shared window's frame is its 500x500 content.
    qv::test::ColorWindows windows_ {display_,
                                     {{QStringLiteral("Slides"), kOrange, QRect(200, 150, 500, 500)}},
                                     440.0,
                                     qv::test::ColorWindows::Frames::frameless};
    qv::test::RoomServerProcess server_;
    qv::test::RecordingDelegate delegate_;
    // Declared last, so that the engines are destroyed before the delegate and the servers even if
    // TearDown did not clear them.
    std::vector<std::unique_ptr<MeetingBackedQuorvaneEngine>> engines_;
};

// One sender and two receivers of different kinds: a second engine behind a
// LiveKitScreenShareService, and a browser. The receivers are set up before the share starts, so
// the recorded lines must begin with its start.
TEST_F(MeetingBackedScreenShareDesktopTest, ADisplayShareReachesAnotherEngineAndABrowserAtTheFittedSize)
{
    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    ASSERT_TRUE(js.joinAndWait(server_.url(), server_.joinToken(kRoom, QStringLiteral("js"))))
        << js.diagnostics().toStdString();
    auto *teacher = join(QStringLiteral("77"), 77);
    auto *student = join(QStringLiteral("88"), 88);
    ASSERT_TRUE(teacher && student);

    const auto receiving = std::make_shared<LiveKitScreenShareService>(student);
    const auto heard = std::make_shared<RecordingShareDelegate>();
    receiving->setDelegate(heard);
    receiving->start(ScreenShareConfig(kRoom, ScreenShareRole::receiver, nullptr));
    auto *view = static_cast<ScreenFrameView *>(receiving->createReceiveView());
    view->resize(640, 360);

    const auto sending = std::make_shared<LiveKitScreenShareService>(teacher);
    const auto sent = std::make_shared<RecordingShareDelegate>();
    sending->setDelegate(sent);
    ScreenShareConfig config(kRoom, ScreenShareRole::sender, nullptr);
    config.width = 1920;
    config.height = 1080;
    config.maxFrameRate = 25;
    config.shareAudio = false;
    // The service reports through its delegate, so the result of the start is read from `sent` and
    // not from a return value.
    sending->start(config);
    // Waits for a count and compares the lines afterwards, so a start that failed shows its error
    // text in the message.
    ASSERT_TRUE(waitUntil([&] { return sent->lines.size() >= 2; }, kWait)) << sent->lines.join('|').toStdString();
    EXPECT_EQ(sent->lines, (QStringList {"connected", "started"}));

    EXPECT_TRUE(js.waitForVideo("77", "screen_share", 10, 1920, 1080)) << js.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return heard->lines.contains("resize 1920x1080"); }, kWait))
        << heard->lines.join('|').toStdString();
    // The orange window, at 200,150 of the 3840x2160 screen, is at a tenth of the picture.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The size is tested before the pixel, since the view may have no picture yet or one
            // too small to hold the point. At half scale pixel 225,200 is screen point 450,400,
            // the centre of a window that spans 200 to 700 across and 150 to 650 down.
            const QImage picture = view->picture();
            return picture.size() == QSize(1920, 1080) && looksLike(picture.pixelColor(225, 200), kOrange);
        },
        kWait));
    EXPECT_TRUE(QDir().mkpath(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)));
    EXPECT_TRUE(
        view->grab().save(QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath("screen-frame-view-desktop.png")))
        << "for a reviewer";

    // Created just before the stop, so the count below covers the lines logged from here on.
    qv::test::StandardErrorTail systemLog;
    sending->stop();
    ASSERT_TRUE(waitUntil([&] { return heard->lines.contains("remoteEnded"); }, kWait));
    // The whole list is compared: many frames of one size arrived in the meantime, and they may
    // have caused no further resize line.
    EXPECT_EQ(heard->lines, (QStringList {"remoteStarted", "resize 1920x1080", "remoteEnded"}))
        << "one resize for one size";
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(systemLog.lines("meetingBacked: 远端投屏已不存在,收掉接收态(").size(), 1);
    // The browser learns of the end from the room server, independently of the receiving engine.
    EXPECT_TRUE(js.waitFor(JsPeer::is("trackUnpublished", {{"from", "77"}, {"source", "screen_share"}})))
        << js.diagnostics().toStdString();
}

// The opposite direction: the engine receives before the browser has joined, so the share is found
// through a room update and not through the state at joining.
TEST_F(MeetingBackedScreenShareDesktopTest, ABrowsersShareIsShownByTheEngine)
{
    auto *student = join(QStringLiteral("88"), 88);
    ASSERT_TRUE(student);
    const auto receiving = std::make_shared<LiveKitScreenShareService>(student);
    const auto heard = std::make_shared<RecordingShareDelegate>();
    receiving->setDelegate(heard);
    receiving->start(ScreenShareConfig(kRoom, ScreenShareRole::receiver, nullptr));
    auto *view = static_cast<ScreenFrameView *>(receiving->createReceiveView());

    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    ASSERT_TRUE(js.joinAndWait(server_.url(), server_.joinToken(kRoom, QStringLiteral("9"))))
        << js.diagnostics().toStdString();
    // The peer's camera call is used with the source "screen_share", so what the engine sees is a
    // screen track from another client library.
    const auto published = js.publishCameraAndWait({1280, 720, 25, "h264", false, "screen_share"});
    ASSERT_TRUE(published) << js.diagnostics().toStdString();
    EXPECT_EQ(published->value("name", ""), "screen");
    ASSERT_TRUE(waitUntil([&] { return heard->lines.contains("resize 1280x720"); }, kWait))
        << heard->lines.join('|').toStdString();
    EXPECT_EQ(heard->lines.value(0), "remoteStarted");
    // Read without a wait, so it also requires the picture to be in place by the time its resize
    // is seen.
    EXPECT_EQ(view->picture().size(), QSize(1280, 720));
    // The browser leaves without unpublishing first; the share has to end with its owner.
    js.leave();
    ASSERT_TRUE(waitUntil([&] { return heard->lines.contains("remoteEnded"); }, kWait));
    EXPECT_FALSE(view->hasPicture());
}

// Checks the reported window position against what the X server says, through a move, an unmapping
// and the stop. It uses the engine directly with a sink, without the service.
TEST_F(MeetingBackedScreenShareDesktopTest, AWindowShareFollowsItsWindowTwiceASecondAndNotWhileUnmapped)
{
    auto *teacher = join(QStringLiteral("77"), 77);
    ASSERT_TRUE(teacher);
    ShareSinkLog sink;
    ScreenShareConfig config(kRoom, ScreenShareRole::sender, nullptr);
    config.width = 1920;
    config.height = 1080;
    config.maxFrameRate = 10;
    config.shareAudio = false;
    config.shareWindowId = windows_.id(QStringLiteral("Slides"));
    teacher->startScreenShare(config, sink.sink());
    // At least two, not exactly two: window frames may already follow "started". The comparison
    // below therefore takes the first two lines.
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() >= 2; }, kWait)) << sink.lines.join('|').toStdString();
    ASSERT_EQ(sink.lines.mid(0, 2), (QStringList {"connected", "started"}));
    const auto &capture =
        std::static_pointer_cast<livekit::ScreenCapturer>(teacher->screenShare().localTrack()->capturer());
    // 500x500 in 1920x1080 may grow by 3.84 across but only by 2.16 down, and 500 times 2.16 is
    // 1080. A small window is scaled up, with its shape kept.
    EXPECT_EQ(capture->options().dimensions, (livekit::VideoDimensions {1080, 1080})) << "the window's size fitted";

    const auto frames = [&] { return sink.starting("windowFrame"); };
    QElapsedTimer clock;
    clock.start();
    // Counting starts somewhere inside an interval. At half a second each, four more lines take
    // between 1.5 and 2 seconds; the bounds of 1400 and 3500 ms leave room for a slow machine.
    const qsizetype first = frames().size();
    ASSERT_TRUE(waitUntil([&] { return frames().size() >= first + 4; }, kWait));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GT(elapsed, 1400) << "about twice a second";
    EXPECT_LT(elapsed, 3500) << "about twice a second";
    // Asked from the display itself, so the capturer's coordinates are compared with an
    // independent source.
    const auto framed = display_.contentGeometry(windowId());
    ASSERT_TRUE(framed);
    EXPECT_EQ(*framed, QRect(200, 150, 500, 500));
    EXPECT_EQ(frames().last(), ShareSinkLog::text(ScreenShareAdapterEvents::WindowFrame {*framed}))
        << "top-left screen coordinates, as listed";

    // With --sync xdotool returns once the window has moved. The new place is then read back
    // rather than taken to be 900,700, as the window manager has the last word on it.
    ASSERT_TRUE(display_.run(QStringLiteral("xdotool"),
                             {QStringLiteral("windowmove"), QStringLiteral("--sync"), windowId(), "900", "700"}));
    const auto moved = display_.contentGeometry(windowId());
    ASSERT_TRUE(moved);
    EXPECT_NE(*moved, *framed);
    ASSERT_TRUE(waitUntil(
        [&] { return frames().last() == ShareSinkLog::text(ScreenShareAdapterEvents::WindowFrame {*moved}); }, kWait))
        << frames().last().toStdString();

    ASSERT_TRUE(
        display_.run(QStringLiteral("xdotool"), {QStringLiteral("windowunmap"), QStringLiteral("--sync"), windowId()}));
    ASSERT_TRUE(waitUntil([&] { return frames().last() == "windowFrame none"; }, kWait));
    // Counted after the first "none", so the two or more lines that follow must come from later
    // looks at the unmapped window.
    const qsizetype hidden = frames().size();
    ASSERT_TRUE(waitUntil([&] { return frames().size() >= hidden + 2; }, kWait));
    for (const QString &line : frames().mid(hidden))
        EXPECT_EQ(line, "windowFrame none") << "none while it is unmapped";

    teacher->stopScreenShare();
    // Taken right after the call, without a wait: "stopped" has to be reported before
    // stopScreenShare returns.
    const qsizetype stopped = sink.lines.size();
    EXPECT_EQ(sink.lines.last(), "stopped");
    // Two intervals later nothing more came.
    bool later = false;
    // 1200 ms covers two intervals of 500 ms. Waiting on a task of the main executor keeps the
    // main thread working, so a late line would be delivered and counted.
    qv::QtScheduler::shared().after(std::chrono::milliseconds(1200), qv::mainExecutor(), [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, kWait));
    EXPECT_EQ(sink.lines.size(), stopped);
}

// Keeps what each "qv-screen-audio" stream to a C++ participant brought.
class StreamBytes final : public livekit::ByteStreamHandler {
public:
    // Stays set after the stream closes, so a stream that came and went is still noticed.
    void onByteStreamOpened(const livekit::ByteStreamInfo &, const QString &) override { opened_ = true; }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override
    {
        std::lock_guard guard(lock_);
        bytes_ += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &) override {}
    bool opened() const { return opened_; }
    qsizetype size() const
    {
        std::lock_guard guard(lock_);
        return bytes_.size();
    }

private:
    // Read by the test without the lock, so it is atomic in case the callbacks come on another
    // thread.
    std::atomic<bool> opened_ {false};
    mutable std::mutex lock_;
    QByteArray bytes_;
};

TEST_F(MeetingBackedScreenShareDesktopTest, TheSharedSoundGoesToTheTranscriptionParticipantWithoutOurOwn)
{
    // This process plays a louder 1000 Hz, as remote voices would: it must not be relayed.
    const auto audio = qv::AudioSystem::create();
    ASSERT_TRUE(audio->isSupported()) << audio->error().message.toStdString();
    // Declared before the playback that fills from it by reference, so it outlives that playback.
    qv::test::ToneGenerator ours {1000, 0.9, 48000, 1};
    auto playback = audio->startPlayback({}, {48000, 1}, [&](auto chunk) { ours.fill(chunk); });
    ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();

    JsPeer asr;
    ASSERT_TRUE(asr.start()) << asr.diagnostics().toStdString();
    ASSERT_TRUE(asr.joinAndWait(server_.url(), server_.joinToken(kRoom, QStringLiteral("asr-1")),
                                {QStringLiteral("qv-screen-audio")}))
        << asr.diagnostics().toStdString();
    const auto recorderBytes = std::make_shared<StreamBytes>();
    const auto recorder = livekit::Room::create();
    // Registered before connecting, so no stream to this participant could be missed.
    ASSERT_TRUE(recorder->registerByteStreamHandler(QStringLiteral("qv-screen-audio"), recorderBytes).ok());
    const auto joined = qv::test::awaitCompletion<qv::Result<void>>(
        [&](auto done) {
            recorder->connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("recorder-1")), std::nullopt,
                              done);
        },
        kWait);
    ASSERT_TRUE(joined && joined->ok());

    auto *teacher = join(QStringLiteral("77"), 77);
    ASSERT_TRUE(teacher);
    // The sharer must know both participants before it starts. Otherwise the recorder might be
    // chosen for a moment, and the check that it received no stream would fail.
    ASSERT_TRUE(waitUntil([&] { return teacher->meeting().room()->remoteParticipants().size() == 2; }, kWait));
    ShareSinkLog sink;
    ScreenShareConfig config(kRoom, ScreenShareRole::sender, nullptr);
    // No window id is set, so the display is shared, and with it the sound of other programs.
    config.maxFrameRate = 5;
    config.shareAudio = true;
    teacher->startScreenShare(config, sink.sink());
    ASSERT_TRUE(waitUntil([&] { return teacher->screenShare().relay().identity() == "asr-1"; }, kWait))
        << sink.lines.join('|').toStdString();
    // A second of sound, then the stream ends with the share.
    bool later = false;
    qv::QtScheduler::shared().after(std::chrono::milliseconds(1500), qv::mainExecutor(), [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, kWait));
    teacher->stopScreenShare();
    const auto bytes = asr.waitFor(JsPeer::is("bytes", {{"from", "77"}, {"topic", "qv-screen-audio"}}));
    ASSERT_TRUE(bytes) << asr.diagnostics().toStdString();
    const QByteArray pcm = JsPeer::payloadOf(*bytes);
    // 48000 samples a second of 16 bits in one channel are 96000 bytes a second, so 48000 bytes
    // are half a second, as much as the measurement below needs.
    ASSERT_GE(pcm.size(), 48000) << "at least half a second";
    const auto heard = qv::test::measureNewestHalfSecond(pcm);
    EXPECT_NEAR(heard.hz, 440, 10) << "the shared program's tone, without ours";
    EXPECT_GT(heard.dbfs, -30);
    EXPECT_FALSE(recorderBytes->opened()) << "the transcription participant is preferred";
    // Ends the playback before the tone generator it refers to goes out of scope.
    playback.value().reset();
    recorder->disconnect();
}

} // namespace
