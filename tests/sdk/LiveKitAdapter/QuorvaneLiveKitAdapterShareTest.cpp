// The adapter's screen share on a real desktop (Xvfb with openbox, a window of a child process)
// through the local room server: a livekit-client page and a second adapter receive it.
#include "livekit/CaptureDevices.h"
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoCapturer.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "sdk/ScreenShare/ScreenFrameView.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/ShareSinkLog.h"

#include <QDir>

namespace {

using namespace Quorvane;
using qv::test::drainMainThread;
using qv::test::JsPeer;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::ShareSinkLog;
using qv::test::waitUntil;

// The colour the child process paints its window with. It comes back through scaling and lossy
// video, so it is matched with looksLike and not by equality.
const QColor kOrange(0xF0, 0x90, 0x20);

// Compares channel by channel and accepts a difference of up to 47. For kOrange (240, 144, 32)
// that takes red from 193, green from 97 to 191 and blue up to 79, so a black or a white pixel
// fails.
bool looksLike(const QColor &seen, const QColor &expected)
{
    return std::abs(seen.red() - expected.red()) < 48 && std::abs(seen.green() - expected.green()) < 48 &&
           std::abs(seen.blue() - expected.blue()) < 48;
}

// Puts a private X display with one orange window in front of the adapters. The members are built
// before SetUp runs, which then points the library's screen devices at that display, so a share
// started in a test body captures this desktop.
class QuorvaneLiveKitAdapterShareTest : public qv::test::AdapterRoomFixture {
protected:
    void SetUp() override
    {
        AdapterRoomFixture::SetUp();
        ASSERT_TRUE(display_.running());
        ASSERT_TRUE(windows_.ready()) << windows_.output().toStdString();
        // Opened by the fixture's own display name, so the capture does not depend on which
        // display the test process was started on.
        auto opened = qv::capture::X11ScreenCapturer::open(display_.name().toUtf8());
        ASSERT_TRUE(opened.ok());
        livekit::setCaptureDevices(
            std::make_shared<livekit::DesktopScreenDevices>(opened.value(), qv::QtScheduler::shared()));
    }
    // The starting point for the configurations here: no display or window id is set, and the size
    // is exactly half the screen in each direction. Tests that want a window, a bad id or sound
    // change their copy.
    static ScreenShareConfig displayShare()
    {
        ScreenShareConfig config(QStringLiteral("class"), ScreenShareRole::sender, nullptr);
        config.width = 1920;
        config.height = 1080;
        config.maxFrameRate = 25;
        config.shareAudio = false;
        return config;
    }

    // Must stay declared before windows_, which is built from it and has to be gone before the
    // display goes.
    qv::test::XDisplay display_ {QSize(3840, 2160)};
    // Frameless, so that no decoration shifts the content and the followed rectangle reads exactly
    // 200,150 500x500. The 440 is the tone the sound test later measures.
    qv::test::ColorWindows windows_ {display_,
                                     {{QStringLiteral("Slides"), kOrange, QRect(200, 150, 500, 500)}},
                                     440.0,
                                     qv::test::ColorWindows::Frames::frameless};
};

TEST_F(QuorvaneLiveKitAdapterShareTest, ADisplayShareReachesAPageAndAnotherAdapterAndEndsWithTheTearDown)
{
    const auto watcher = page(QStringLiteral("participant-1003"));
    ASSERT_TRUE(watcher);
    RecordingDelegate hostLog;
    const auto host = adapter(kHost, hostLog);
    ASSERT_TRUE(join(*host, hostLog, kHostUid, Role::host));
    RecordingDelegate studentLog;
    const auto student = adapter(kStudent, studentLog);
    ASSERT_TRUE(join(*student, studentLog, kStudentUid, Role::participant));
    ShareSinkLog heard;
    // Set before the host starts, so that the whole course of the remote share lands in one log.
    student->setScreenShareSink(heard.sink());
    auto *view = static_cast<ScreenFrameView *>(student->createScreenShareView());
    EXPECT_EQ(student->createScreenShareView(), view) << "one view for the adapter's life";
    view->resize(640, 360);

    ShareSinkLog sent;
    host->startScreenShare(displayShare(), sent.sink());
    ASSERT_TRUE(waitUntil([&] { return sent.lines.size() >= 2; }, kWait)) << sent.lines.join('|').toStdString();
    // The wait above ends at two or more lines; the exact comparison also catches an unexpected
    // third one.
    EXPECT_EQ(sent.lines, (QStringList {"connected", "started"}));
    EXPECT_TRUE(watcher->waitForVideo("host-1001", "screen_share", 10, 1920, 1080))
        << watcher->diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return heard.lines.contains("resize 1920x1080"); }, kWait))
        << heard.lines.join('|').toStdString();
    // The orange window, at 200,150 of the 3840x2160 screen, is at a tenth of the picture.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The 3840x2160 screen is halved, so the window at 200,150 with 500x500 covers 100 to
            // 350 across and 75 to 325 down, and 225,200 is its centre. The size is checked first
            // because no pixel can be read before a picture has arrived.
            const QImage picture = view->picture();
            return picture.size() == QSize(1920, 1080) && looksLike(picture.pixelColor(225, 200), kOrange);
        },
        kWait));
    EXPECT_TRUE(
        view->grab().save(QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath("adapter-screen-frame-view.png")))
        << "for a reviewer";

    // Tearing the sharer down stops its share and leaves the room; nothing more reaches it.
    const std::size_t told = hostLog.events.size();
    host->destroy();
    // Read without waiting: the sharer's sink has to be told within destroy() itself. value(2)
    // gives an empty string when the line is absent, so a failure is reported and does not crash.
    EXPECT_EQ(sent.lines.value(2), "stopped");
    ASSERT_TRUE(watcher->waitFor(JsPeer::is("participantDisconnected", {{"identity", "host-1001"}})));
    ASSERT_TRUE(waitUntil([&] { return !heard.starting("remoteEnded").isEmpty(); }, kWait))
        << heard.lines.join('|').toStdString();
    // Lets reports still queued for the main thread arrive, since the exact counts below would
    // otherwise miss a late duplicate.
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(heard.starting("remoteStarted").size(), 1);
    EXPECT_EQ(heard.starting("remoteEnded").size(), 1);
    EXPECT_EQ(heard.starting("resize"), QStringList {"resize 1920x1080"}) << "one resize for one size";
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(hostLog.events.size(), told) << lines(hostLog, {}, told).join('\n').toStdString();
    EXPECT_EQ(sent.lines.size(), 3);
}

// A window share is followed every half second and a display share never; an unlisted display,
// a closed window and a stop during the start each end as they should, leaving nothing published.
TEST_F(QuorvaneLiveKitAdapterShareTest, WindowsAreFollowedAndBadStartsEndInTheirOutcomes)
{
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
    // Counts the screen video publications of the local participant by adding the comparison's
    // true as 1. It asks the room and not the adapter, so it shows what is really published.
    const auto screens = [&] {
        int count = 0;
        for (const auto &publication : host->room()->localParticipant()->localTrackPublications())
            count += publication->source() == livekit::TrackSource::ScreenShareVideo;
        return count;
    };

    ShareSinkLog window;
    ScreenShareConfig config = displayShare();
    config.shareWindowId = windows_.id(QStringLiteral("Slides"));
    host->startScreenShare(config, window.sink());
    // One windowFrame line could come from the start alone; a second proves that the window is
    // looked at repeatedly.
    ASSERT_TRUE(waitUntil([&] { return window.starting("windowFrame").size() >= 2; }, kWait))
        << window.lines.join('|').toStdString();
    // Just the first three lines are compared, because how many windowFrame lines follow depends
    // on timing.
    EXPECT_EQ(window.lines.mid(0, 3), (QStringList {"connected", "started", "windowFrame 200,150 500x500"}));
    const auto capture =
        std::static_pointer_cast<livekit::ScreenCapturer>(host->screenShare().localTrack()->capturer());
    // The bounds are 1920x1080 and the window is 500x500. The factors are 3.84 and 2.16, and the
    // smaller one gives 1080x1080, so a small window is enlarged with its shape kept.
    EXPECT_EQ(capture->options().dimensions, (livekit::VideoDimensions {1080, 1080})) << "500x500 fitted up";
    // A window no longer on the screen is followed with no rectangle.
    ASSERT_TRUE(display_.run(QStringLiteral("xdotool"), {QStringLiteral("windowunmap"), QStringLiteral("--sync"),
                                                         QString::number(*config.shareWindowId)}));
    // last() needs a non-empty list, which the earlier wait for two windowFrame lines has ensured.
    ASSERT_TRUE(waitUntil([&] { return window.lines.last() == "windowFrame none"; }, kWait))
        << window.lines.join('|').toStdString();
    host->stopScreenShare();

    ShareSinkLog display;
    host->startScreenShare(displayShare(), display.sink());
    ASSERT_TRUE(waitUntil([&] { return display.lines.size() >= 2; }, kWait));
    bool later = false;
    // 1200 ms spans two of the half-second looks, so a display share that was wrongly followed
    // would have logged a windowFrame line by then.
    qv::QtScheduler::shared().after(std::chrono::milliseconds(1200), qv::mainExecutor(), [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, kWait));
    EXPECT_EQ(display.lines, (QStringList {"connected", "started"})) << "no window to follow";
    host->stopScreenShare();

    struct Case {
        const char *what;
        std::optional<std::uint64_t> displayId;
        std::optional<std::uint64_t> windowId;
        bool stopAtOnce;
        QStringList heard;
    };
    // The first two rows name an id that the desktop does not have, and expect one error line and
    // no "connected". The third keeps the plain display share and is stopped before it gets going,
    // which must give "stopped" alone.
    const Case cases[] = {
        {"unlisted display", 999, std::nullopt, false, {"error -1 屏幕共享启动失败:共享显示器不存在"}},
        {"closed window", std::nullopt, 0x7fffff0, false, {"error -1 屏幕共享启动失败:共享窗口不存在或已关闭"}},
        {"stop during the start", std::nullopt, std::nullopt, true, {"stopped"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ShareSinkLog sink;
        ScreenShareConfig bad = displayShare();
        bad.shareDisplayId = c.displayId;
        bad.shareWindowId = c.windowId;
        host->startScreenShare(bad, sink.sink());
        // No events are processed between the two calls, so the stop meets a start that has not
        // finished.
        if (c.stopAtOnce)
            host->stopScreenShare();
        // The flag is shared by the rounds and still true from the one before; without the reset
        // the wait would end at once.
        later = false;
        // Gives a start that wrongly carried on time to publish or to log, before the log and the
        // publications are checked.
        qv::QtScheduler::shared().after(std::chrono::milliseconds(1500), qv::mainExecutor(), [&] { later = true; });
        ASSERT_TRUE(waitUntil([&] { return later; }, kWait));
        EXPECT_EQ(sink.lines, c.heard);
        EXPECT_EQ(screens(), 0) << "nothing left published";
        EXPECT_FALSE(host->screenShare().localTrack());
        host->setScreenShareSink({}); // the next start's stop tells nobody
    }
}

// The shared program's sound goes to everyone in the room, without what this process plays.
TEST_F(QuorvaneLiveKitAdapterShareTest, TheSharedSoundGoesToEveryoneWithoutOurOwn)
{
    const auto audio = qv::AudioSystem::create();
    ASSERT_TRUE(audio->isSupported()) << audio->error().message.toStdString();
    // Our own tone is at 1000 Hz and the window's program plays 440 Hz, so the measured pitch
    // tells which one was captured. The generator is declared before the playback because the
    // callback fills from it by reference.
    qv::test::ToneGenerator ours {1000, 0.9, 48000, 1};
    auto playback = audio->startPlayback({}, {48000, 1}, [&](auto chunk) { ours.fill(chunk); });
    ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();

    JsPeer listener;
    ASSERT_TRUE(listener.start()) << listener.diagnostics().toStdString();
    // Joined by hand and not through page(), so that the sound's topic can be named at the join,
    // ahead of the first bytes.
    ASSERT_TRUE(listener.joinAndWait(server().url(), server().joinToken(room_, QStringLiteral("participant-1003")),
                                     {QStringLiteral("qv-screen-audio")}))
        << listener.diagnostics().toStdString();
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
    ShareSinkLog sink;
    ScreenShareConfig config = displayShare();
    config.maxFrameRate = 5;
    config.shareAudio = true;
    host->startScreenShare(config, sink.sink());
    ASSERT_TRUE(waitUntil([&] { return host->screenShare().relay().running(); }, kWait))
        << sink.lines.join('|').toStdString();
    // The empty identity stands for no single receiver.
    EXPECT_EQ(host->screenShare().relay().identity(), QString()) << "to everyone";
    bool later = false;
    qv::QtScheduler::shared().after(std::chrono::milliseconds(1500), qv::mainExecutor(), [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, kWait));
    host->stopScreenShare();
    const auto bytes = listener.waitFor(JsPeer::is("bytes", {{"from", "host-1001"}, {"topic", "qv-screen-audio"}}));
    ASSERT_TRUE(bytes) << listener.diagnostics().toStdString();
    const QByteArray pcm = JsPeer::payloadOf(*bytes);
    // Half a second in 48000 bytes means 96000 bytes a second, which is 48 kHz mono with two bytes
    // a sample. The share ran for about 1.5 s after the relay was up, so there is room to spare.
    ASSERT_GE(pcm.size(), 48000) << "at least half a second, in capture order";
    const auto heard = qv::test::measureNewestHalfSecond(pcm);
    EXPECT_NEAR(heard.hz, 440, 10) << "the shared program's tone, without ours";
    // Rules out a pitch read from near silence.
    EXPECT_GT(heard.dbfs, -30);
    EXPECT_EQ(sink.lines, (QStringList {"connected", "started", "stopped"})) << "no event about the sound";
    // The playback handle is held until here, so the 1000 Hz tone was sounding during the whole
    // capture.
    playback.value().reset();
}

} // namespace
