// The meeting's LiveKit share road at 1920x1080 and 25 fps with the meeting share's real chrome
// up: the room window of a host in a meeting on the in-process LiveKit hub shares its display on
// a private Xvfb with xcompmgr, so that the share bar, the HUD, the side panel window, the videos
// panel, the live overlay and the annotation toolbar are on the screen, left out of the capture,
// and the annotation overlay with a few strokes stays in the picture. The grab then composites
// the windows' own pixmaps. Per picture, capture plus the room library's H.264 encoder at
// 3 Mbit/s, as a share of the 40 ms interval and against `ffmpeg -f x11grab` of the same display
// (which grabs the screen as it is, chrome included) with the same encoder options.

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeLiveKitOptions.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/Meeting/MeetingNativeRoomShare.h"
#include "app/Meeting/MeetingNativeScreenShare.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "bench/DesktopBench.h"
#include "bench/ShareRoad.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "platform/window/FloatingPanel.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/app/Meeting/BusinessTestSupport.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::test::waitUntil;

struct Options {
    int frames = 100;
    int rounds = 3;
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString pictures;  // a folder for one composited picture and one of the screen, as PNG
    int repaintMs = 5; // the moving desktop's repaint interval
};

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--frames"))
            options.frames = std::max(10, value.toInt());
        else if (name == QLatin1String("--rounds"))
            options.rounds = std::max(1, value.toInt());
        else if (name == QLatin1String("--ffmpeg"))
            options.ffmpeg = value;
        else if (name == QLatin1String("--pictures"))
            options.pictures = value;
        else if (name == QLatin1String("--repaint-ms"))
            options.repaintMs = std::clamp(value.toInt(), 1, 40);
    }
    return options;
}

bool fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// A pen stroke through `points` (in the overlay view's coordinates), as the mouse draws it.
void drawStroke(QWidget &view, const std::vector<QPoint> &points)
{
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(view.mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < points.size(); ++i) {
        // In steps of a few pixels, as a moving mouse reports.
        const QPoint from = points[i - 1], to = points[i];
        for (int step = 1; step <= 20; ++step)
            send(QEvent::MouseMove, from + (to - from) * step / 20, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// The windows the share has up, by title, and whether each is left out of the capture.
void listChrome()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowHandle())
            std::printf("  window \"%s\" %dx%d at %d,%d, %s\n", qPrintable(top->windowTitle()), top->width(),
                        top->height(), top->x(), top->y(),
                        top->isMinimized()                                   ? "minimised"
                        : qv::window::leftOutOfCapture(*top->windowHandle()) ? "left out of the capture"
                                                                             : "in the picture");
}

// The share of pixels that differ between two pictures of the same size.
double changed(const qv::VideoFrame &a, const qv::VideoFrame &b)
{
    std::int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const std::uint32_t *>(a.plane(0).data() + std::size_t(y) * a.stride(0));
        const auto *rowB = reinterpret_cast<const std::uint32_t *>(b.plane(0).data() + std::size_t(y) * b.stride(0));
        for (int x = 0; x < a.width(); ++x)
            differing += rowA[x] != rowB[x];
    }
    return double(differing) / (double(a.width()) * a.height());
}

// In the joined room: a colleague comes in, the display is shared with the chrome up, and the
// share road is measured.
bool measureInRoom(const Options &options, const qv::test::XDisplay &display, qv::capture::ScreenCapturer &screen,
                   const qv::capture::CaptureDisplay &shared, livekit::Hub &hub, MeetingNativeRoomViewController &room,
                   livekit::Room &colleague)
{
    if (!waitUntil([&] { return room.model().clock().timersRunning(); }, 30s))
        return fail("the room was not joined");

    // A colleague whose camera counts as on, so that the videos panel shows.
    bool joined = false;
    colleague.connect(
        hub.url(),
        hub.issueToken({QStringLiteral("1002"), QStringLiteral("同事"), QStringLiteral("{\"camOn\":true}")}).value(),
        std::nullopt, [&](qv::Result<void> outcome) { joined = outcome.ok(); });
    if (!waitUntil([&] { return joined && room.model().roster().cameraParticipants().size() == 1; }, 30s))
        return fail("the colleague did not come in");

    MeetingRoomSharePart &share = room.share();
    share.startShare({MeetingScreenSource::Kind::display, shared.id, QStringLiteral("整个屏幕(主显示器)")});
    if (!waitUntil(
            [&] { return share.shareBar() && share.shareVideosWindow() && share.shareVideosWindow()->isVisible(); },
            30s))
        return fail("the share bar or the videos panel did not come up");
    if (const auto &track = room.model().engine().screenShare().track())
        track->stop();
    share.onShareBarMessages(); // the side panel in its window above the bar
    share.startAnnotation();
    if (!share.annotating() || !share.annotService()->overlay())
        return fail("annotation did not start");
    QWidget &overlay = *share.annotService()->overlay();
    drawStroke(overlay, {{300, 250}, {700, 420}, {1100, 300}, {1500, 520}});
    drawStroke(overlay, {{400, 700}, {800, 640}, {1200, 760}});
    drawStroke(overlay, {{1600, 150}, {1650, 450}, {1580, 800}});
    // A bullet comment flies over the live overlay every 0.7 s while the main thread draws the
    // chrome; the measure runs on a thread of its own, as the share's capture does.
    if (!room.model().danmakuOn())
        room.model().chat().toggleDanmaku();
    QTimer comments;
    int sent = 0;
    comments.callOnTimeout([&] { room.model().chat().sendChat(QStringLiteral("第 %1 条弹幕").arg(++sent)); });
    comments.start(700);
    waitUntil([] { return false; }, 1500ms); // the windows are drawn and composited
    std::printf("The meeting share's windows on %s:\n", qPrintable(display.name()));
    listChrome();

    // The display share's filter as the room library builds it from the meeting's options.
    const auto profile = MeetingNativeRoomShare::profileFor(room.model().roster().onlineCount());
    const livekit::ScreenShareCaptureOptions capture =
        MeetingNativeLiveKitOptions::displayShareCaptureOptions(shared.frame.size(), profile);
    qv::capture::ContentFilter filter;
    filter.area = shared.frame;
    filter.excludeCurrentProcess = !capture.includeCurrentApplication;
    filter.excludedWindowIds = capture.excludedWindowIds;

    // The moving desktop shows in the composited picture.
    auto first = screen.grab(filter, shared.frame.size(), true);
    waitUntil([] { return false; }, 100ms);
    auto second = screen.grab(filter, shared.frame.size(), true);
    if (!first || !second)
        return fail("the composited grab failed");
    if (!options.pictures.isEmpty()) {
        const QImage image(second->plane(0).data(), second->width(), second->height(), second->stride(0),
                           QImage::Format_RGB32);
        const QString screenPicture = QDir(options.pictures).filePath(QStringLiteral("screen.png"));
        const QStringList grabOne {QStringLiteral("-loglevel"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-y"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("x11grab"),
                                   QStringLiteral("-video_size"),
                                   QStringLiteral("%1x%2").arg(shared.frame.width()).arg(shared.frame.height()),
                                   QStringLiteral("-i"),
                                   display.name() + QStringLiteral("+0,0"),
                                   QStringLiteral("-frames:v"),
                                   QStringLiteral("1"),
                                   screenPicture};
        if (!QDir().mkpath(options.pictures) ||
            !image.save(QDir(options.pictures).filePath(QStringLiteral("composited.png"))) ||
            QProcess::execute(options.ffmpeg, grabOne) != 0)
            return fail("the pictures could not be saved");
    }

    const double moved = changed(*first, *second);
    std::printf("Two composited pictures 100 ms apart differ in %.1f%% of their pixels\n", moved * 100);
    if (moved < 0.01)
        return fail("the composited picture does not move");

    std::printf(
        "\n%d pictures at %d fps, the desktop repainted every %d ms, %u threads, each side's mean of %d rounds\n",
        options.frames, bench::kShareFrameRate, options.repaintMs, std::thread::hardware_concurrency(), options.rounds);
    const bench::ShareRoad road {
        QStringLiteral("LiveKit road with the share chrome and the annotation overlay up, H.264 3 Mbit/s"),
        QSize(),
        false,
        nullptr,
        0.4,
        1.1};
    bool reported = false;
    // The windows take their events meanwhile in the main thread's event loop, which sleeps
    // between them: a thread waking every millisecond to look takes CPUs from both encoders.
    QEventLoop loop;
    QTimer::singleShot(30min, &loop, &QEventLoop::quit);
    std::thread measure([&] {
        // Ours and ffmpeg take turns, so that slow drift in the machine's speed meets both alike.
        reported = bench::reportShareRoad(road, screen, filter, nullptr, options.ffmpeg, display.name(),
                                          shared.frame.size(), options.frames, options.rounds);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    measure.join();
    comments.stop();
    std::printf("%d bullet comments were sent meanwhile\n", sent);
    return reported;
}

bool run(const Options &options, const qv::test::XDisplay &display)
{
    bench::MovingDesktop moving(display.name(), std::chrono::milliseconds(options.repaintMs),
                                bench::MovingDesktop::Surface::bottomWindow);
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    if (!opened)
        return fail(qPrintable(opened.error().message));
    const std::shared_ptr<qv::capture::ScreenCapturer> screen = std::move(opened).value();
    const auto content = screen->content();
    if (!content || content->displays.empty())
        return fail("no display listed");
    const qv::capture::CaptureDisplay shared = content->displays.front();

    // The room library's screen share draws synthetic pictures: the bench does the capture.
    auto hub = livekit::Hub::create(QStringLiteral("share-chrome-bench"));
    if (!hub)
        return fail(qPrintable(hub.error().message));
    auto devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
    devices->setDisplays({{livekit::ScreenCaptureSource::Kind::Display, shared.id, shared.name, shared.frame, 0}});
    livekit::setCaptureDevices(devices);

    // A business server that answers every call with an empty success.
    qv::test::HttpFixture business;
    business.setFallback([](const qv::net::HttpServerRequest &request) {
        const bool policy = request.path.endsWith("/role-policy");
        return qv::test::HttpFixture::Reply::json(
            200, qv::test::envelope(policy ? qv::json::Json() : qv::json::Json::object()));
    });
    qv::test::ErrorReporterHarness errors;
    errors.start();
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    MeetingNativeApi api(qv::Services::live(), business.baseUrl());

    MeetingNative::JoinData join;
    join.info.meetingNo = QStringLiteral("123456789");
    join.token = QStringLiteral("join-token");
    join.userId = 7;
    join.uid = 1001;
    join.role = QStringLiteral("host");
    join.livekit =
        MeetingNative::LiveKitJoin {(*hub)->url(), QStringLiteral("room"),
                                    (*hub)->issueToken({QStringLiteral("1001"), QStringLiteral("主持人")}).value()};
    MeetingNativeRoomWindowController window(
        qv::Services::live(), MeetingNativeRoomModel::Backends {api, *errors.reporter, defaults}, join,
        QStringLiteral("account-token"), QStringLiteral("主持人"), MeetingNativeVirtualBackground::off, false, false);
    window.showWindow();
    MeetingNativeRoomViewController &room = window.roomViewController();
    const auto colleague = livekit::Room::create();
    const bool measured = measureInRoom(options, display, *screen, shared, **hub, room, *colleague);
    // Whatever happened, the rooms are left before the application goes, so that no queued
    // completion holds the last reference to one.
    room.share().onShareBarStop();
    colleague->disconnect();
    window.windowWillClose();
    waitUntil([&] { return room.model().connectionText() == QStringLiteral("连接已断开"); }, 10s);
    waitUntil([] { return false; }, 200ms);
    livekit::setCaptureDevices(nullptr);
    return measured;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    qv::test::XDisplay display(QSize(1920, 1080), qv::test::XDisplay::Compositing::xcompmgr);
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // The application on the bench's own display.
    const QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM"})
        qputenv(name, environment.value(QString::fromLatin1(name)).toLocal8Bit());
    for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY"})
        qunsetenv(name);
    QApplication application(argc, argv);
    return run(options, display) ? 0 : 1;
}
