// The classroom engine's screen share on a real desktop (Xvfb with openbox, windows of a child
// process) through the local room server: a second engine and livekit-client in Chromium receive
// it, and a shared window is followed as it moves.
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "livekit/CaptureDevices.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/VideoCapturer.h"
#include "livekit/VideoView.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "sdk/ScreenShare/LiveKitScreenShareService.h"
#include "sdk/ScreenShare/ScreenFrameView.h"
#include "tests/app/Classroom/ShareSinkLog.h"
#include "tests/app/Classroom/StandardErrorTail.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/RecordingDelegate.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using qv::test::JsPeer;
using qv::test::ShareSinkLog;
using qv::test::waitUntil;
using namespace Quorvane;

constexpr auto kWait = std::chrono::seconds(30);
const QString kRoom = QStringLiteral("class-share");
const QColor kOrange(0xF0, 0x90, 0x20);

bool looksLike(const QColor &seen, const QColor &expected)
{
    return std::abs(seen.red() - expected.red()) < 48 && std::abs(seen.green() - expected.green()) < 48 &&
           std::abs(seen.blue() - expected.blue()) < 48;
}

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
        ASSERT_TRUE(display_.running());
        ASSERT_TRUE(windows_.ready()) << windows_.output().toStdString();
        auto opened = qv::capture::X11ScreenCapturer::open(display_.name().toUtf8());
        ASSERT_TRUE(opened.ok());
        livekit::setCaptureDevices(
            std::make_shared<livekit::DesktopScreenDevices>(opened.value(), qv::QtScheduler::shared()));
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
    }
    void TearDown() override
    {
        engines_.clear();
        qv::test::drainMainThread();
        livekit::setCaptureDevices(nullptr);
    }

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
    QString windowId() const { return QString::number(windows_.id(QStringLiteral("Slides"))); }

    qv::test::XDisplay display_ {QSize(3840, 2160)};
    // Frameless, so the shared window's frame is its 500x500 content.
    qv::test::ColorWindows windows_ {display_,
                                     {{QStringLiteral("Slides"), kOrange, QRect(200, 150, 500, 500)}},
                                     std::nullopt,
                                     qv::test::ColorWindows::Frames::frameless};
    qv::test::RoomServerProcess server_;
    qv::test::RecordingDelegate delegate_;
    std::vector<std::unique_ptr<MeetingBackedQuorvaneEngine>> engines_;
};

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
    sending->start(config);
    ASSERT_TRUE(waitUntil([&] { return sent->lines.size() >= 2; }, kWait)) << sent->lines.join('|').toStdString();
    EXPECT_EQ(sent->lines, (QStringList {"connected", "started"}));

    EXPECT_TRUE(js.waitForVideo("77", "screen_share", 10, 1920, 1080)) << js.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return heard->lines.contains("resize 1920x1080"); }, kWait))
        << heard->lines.join('|').toStdString();
    // The orange window, at 200,150 of the 3840x2160 screen, is at a tenth of the picture.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage picture = view->picture();
            return picture.size() == QSize(1920, 1080) && looksLike(picture.pixelColor(225, 200), kOrange);
        },
        kWait));
    EXPECT_TRUE(QDir().mkpath(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)));
    EXPECT_TRUE(
        view->grab().save(QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath("screen-frame-view-desktop.png")))
        << "for a reviewer";

    qv::test::StandardErrorTail systemLog;
    sending->stop();
    ASSERT_TRUE(waitUntil([&] { return heard->lines.contains("remoteEnded"); }, kWait));
    EXPECT_EQ(heard->lines, (QStringList {"remoteStarted", "resize 1920x1080", "remoteEnded"}))
        << "one resize for one size";
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(systemLog.lines("meetingBacked: 远端投屏已不存在,收掉接收态(").size(), 1);
    EXPECT_TRUE(js.waitFor(JsPeer::is("trackUnpublished", {{"from", "77"}, {"source", "screen_share"}})))
        << js.diagnostics().toStdString();
}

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
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() >= 2; }, kWait)) << sink.lines.join('|').toStdString();
    ASSERT_EQ(sink.lines.mid(0, 2), (QStringList {"connected", "started"}));
    const auto &capture =
        std::static_pointer_cast<livekit::ScreenCapturer>(teacher->screenShare().localTrack()->capturer());
    EXPECT_EQ(capture->options().dimensions, (livekit::VideoDimensions {1080, 1080})) << "the window's size fitted";

    const auto frames = [&] { return sink.starting("windowFrame"); };
    QElapsedTimer clock;
    clock.start();
    const qsizetype first = frames().size();
    ASSERT_TRUE(waitUntil([&] { return frames().size() >= first + 4; }, kWait));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GT(elapsed, 1400) << "about twice a second";
    EXPECT_LT(elapsed, 3000) << "about twice a second";
    const auto framed = display_.contentGeometry(windowId());
    ASSERT_TRUE(framed);
    EXPECT_EQ(*framed, QRect(200, 150, 500, 500));
    EXPECT_EQ(frames().last(), ShareSinkLog::text(ScreenShareAdapterEvents::WindowFrame {*framed}))
        << "top-left screen coordinates, as listed";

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
    const qsizetype hidden = frames().size();
    ASSERT_TRUE(waitUntil([&] { return frames().size() >= hidden + 2; }, kWait));
    for (const QString &line : frames().mid(hidden))
        EXPECT_EQ(line, "windowFrame none") << "none while it is unmapped";

    teacher->stopScreenShare();
    const qsizetype stopped = sink.lines.size();
    EXPECT_EQ(sink.lines.last(), "stopped");
    // Two intervals later nothing more came.
    bool later = false;
    qv::QtScheduler::shared().after(std::chrono::milliseconds(1200), qv::mainExecutor(), [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, kWait));
    EXPECT_EQ(sink.lines.size(), stopped);
}

} // namespace
