// A host's share of a program's window on a real X server with openbox, without xcompmgr on a
// 1280x800 screen and with it on a 1920x1080 one: the classroom window steps aside, the
// share-mode windows lie over the shared window and keep out of the way (root-window pixels read
// back from outside the classroom's process), a dragged bar keeps its offset when the window
// moves, a minimised shared window hides every share-mode window, and the bar's stop brings the
// classroom window back. The classroom runs in a second copy of this test binary (the disabled
// serve test below).
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/app/Classroom/RootShot.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/XDisplay.h"

#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

QString rect(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect rectFrom(const QRegularExpressionMatch &m, int first)
{
    return {m.captured(first).toInt(), m.captured(first + 1).toInt(), m.captured(first + 2).toInt(),
            m.captured(first + 3).toInt()};
}

// Not run by itself: the host classroom that ClassroomShareWindowsDesktopTest drives.
TEST(ClassroomShareWindowsProbe, DISABLED_Serve)
{
    const std::uint64_t target = qEnvironmentVariable("QUORVANE_TEST_SHARE_TARGET").toULongLong();
    ClassroomHarness h;
    h.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    auto share = std::make_shared<RecordingShare>();
    auto environment = h.environment();
    environment.makeScreenShare = [share](QuorvaneEngine &) { return share; };
    QPointer<ClassroomViewController> c =
        ClassroomViewController::present(ClassroomHarness::launch(Quorvane::Role::host), h.window, environment);
    h.window.setWindowTitle(QStringLiteral("classroom-probe"));
    h.window.setGeometry(900, 420, 360, 300);
    h.window.show();
    LayoutCheck::answerOnStandardInput();
    ClassroomSharing &sharing = c->sharing();
    ClassroomSharing::Gates gates = sharing.gates();
    gates.pick = [target](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::window(target)); };
    sharing.setGates(gates);
    ClassroomShareWindows &windows = sharing.windows();
    auto report = [&] {
        const QWidget *panel = c->shareVideos().panel();
        const QRect videos = panel ? panel->geometry().translated(windows.shareUi()->geometry().topLeft()) : QRect();
        say(QStringLiteral("probe windows overlay ") + rect(windows.overlay()->geometry()) + QStringLiteral(" bar ") +
            rect(windows.controlBar()->geometry()) + QStringLiteral(" toolbar ") + rect(windows.toolbar()->geometry()) +
            QStringLiteral(" missing %1").arg(windows.sharedWindowMissing()) + QStringLiteral(" videos ") +
            rect(videos));
    };
    share->onStop = [&] { say(QStringLiteral("event stopped")); };
    bool started = false;
    share->onStart = [&](const Quorvane::ScreenShareConfig &config) {
        started = true;
        QStringList excluded;
        for (auto id : config.excludeWindowIds)
            excluded << QString::number(id);
        say(QStringLiteral("probe excluded ") + excluded.join(QLatin1Char(',')));
        share->delegate()->onStart(*share);
        say(QStringLiteral("probe minimized %1").arg(h.window.isMinimized() ? 1 : 0));
        const ControlCell *stop = windows.cells().share;
        say(QStringLiteral("probe stop-cell ") + point(stop->button()->mapToGlobal(stop->button()->rect().center())) +
            QStringLiteral(" ") + stop->label()->text());
        report();
        const auto id = [](const QWidget *window) { return QString::number(window ? window->winId() : 0); };
        say(QStringLiteral("probe stacking ui ") + id(windows.shareUi()) + QStringLiteral(" handle ") +
            id(c->shareVideos().toggleWindow()) + QStringLiteral(" hud ") + id(c->toasts().hudWindow()));
        say(QStringLiteral("probe sharing"));
    };
    // The shared window's frame as a sender's tracking reports it: none while it cannot be seen.
    // A sender tracks only once it has started, when every share-mode window exists.
    const auto capturer = qv::capture::ScreenCapturer::create();
    std::optional<std::optional<QRect>> last;
    QTimer tracking;
    QObject::connect(&tracking, &QTimer::timeout, [&] {
        if (!started || !c || !c->sharing().shareSessionId())
            return;
        const auto content = capturer->content();
        if (!content)
            return;
        std::optional<QRect> frame;
        for (const auto &w : content.value().windows)
            if (w.id == target && w.onScreen)
                frame = w.frame;
        if (last && *last == frame)
            return;
        last = frame;
        share->delegate()->onTrackWindowFrame(*share, frame);
        report();
    });
    tracking.start(100);
    QTimer dragWatch;
    QObject::connect(&dragWatch, &QTimer::timeout, [&] {
        static std::optional<QPoint> said;
        if (windows.controlBarDragOffset() && windows.controlBarDragOffset() != said) {
            said = windows.controlBarDragOffset();
            say(QStringLiteral("probe dragged ") + point(*said));
        }
        static bool stopped = false;
        if (!stopped && c && !c->sharing().shareSessionId() && c->sharing().windows().overlay()) {
            stopped = true;
            say(QStringLiteral("probe restored %1 overlay %2")
                    .arg(h.window.isMinimized() ? 0 : 1)
                    .arg(windows.overlay()->isVisible() ? 1 : 0));
        }
    });
    dragWatch.start(50);
    // The classroom runs on virtual time; here it keeps pace with the real one.
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { h.time.advance(std::chrono::milliseconds(20)); });
    clock.start(20);
    QTimer::singleShot(300, [&] { sharing.onScreenShareToggled(); });
    QApplication::exec();
}

// Each way of drawing the screen on one of the two common screen sizes.
struct ShareDesktop {
    XDisplay::Compositing compositing;
    QSize screen;
};

class ClassroomShareWindowsDesktopTest : public testing::TestWithParam<ShareDesktop> {};

TEST_P(ClassroomShareWindowsDesktopTest, TheShareModeWindowsLieOverTheSharedWindowAndKeepOutOfTheWay)
{
    const bool composited = GetParam().compositing == XDisplay::Compositing::xcompmgr;
    XDisplay display(GetParam().screen, GetParam().compositing);
    ASSERT_TRUE(display.running());
    // A root background of its own, so that what a window leaves is painted over at once.
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#402030")}));
    const QColor pattern(0, 170, 60);
    ColorWindows shared(display, {{QStringLiteral("shared-pattern"), pattern, QRect(160, 120, 720, 460)}});
    ASSERT_TRUE(shared.ready()) << shared.output().toStdString();
    const QString target = QString::number(shared.id(QStringLiteral("shared-pattern")));
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QUORVANE_TEST_SHARE_TARGET"), target);
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomShareWindowsProbe.DISABLED_Serve")), environment);
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe sharing$"))))
        << probe.output().toStdString();
    const QString output = probe.output();
    EXPECT_TRUE(output.contains(QStringLiteral("probe minimized 1"))) << output.toStdString();
    const QRegularExpression windowsLine(
        QStringLiteral("^probe windows overlay (-?\\d+) (-?\\d+) (\\d+) (\\d+) bar (-?\\d+) (-?\\d+) (\\d+) (\\d+) "
                       "toolbar (-?\\d+) (-?\\d+) (\\d+) (\\d+) missing (\\d) videos (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"),
        QRegularExpression::MultilineOption);
    auto lastWindows = [&] {
        probe.waitForLine(QRegularExpression(QStringLiteral("(?!)")), std::chrono::milliseconds(1)); // reads what came
        QRegularExpressionMatch found;
        auto it = windowsLine.globalMatch(probe.output());
        while (it.hasNext())
            found = it.next();
        return found;
    };
    const auto first = lastWindows();
    ASSERT_TRUE(first.hasMatch()) << output.toStdString();
    const ScopedEnvironment onDisplay("DISPLAY", display.name().toStdString());
    const auto capturer = qv::capture::ScreenCapturer::create();
    std::optional<QRect> frame;
    if (const auto content = capturer->content())
        for (const auto &w : content.value().windows)
            if (QString::number(w.id) == target)
                frame = w.frame;
    ASSERT_TRUE(frame);
    const QRect overlay = rectFrom(first, 1), bar = rectFrom(first, 5), toolbar = rectFrom(first, 9);
    EXPECT_EQ(overlay, *frame) << "the overlay lies exactly on the shared window";
    EXPECT_EQ(bar.bottom() + 1, overlay.bottom() + 1 - 10);
    EXPECT_LE(std::abs(bar.center().x() - overlay.center().x()), 1);
    // The videos panel at the right edge keeps clear of the bar's cells, 更多 and 结束 among them.
    const QRect videos = rectFrom(first, 14);
    EXPECT_EQ(videos.size(), QSize(236, 384));
    EXPECT_EQ(videos.right() + 1, overlay.right() + 1 - 8);
    EXPECT_FALSE(videos.intersects(bar)) << "videos " << videos.y() << "+" << videos.height() << " bar " << bar.y();
    // Too low for the panel between the class-info HUD and the bar, the share has the panel at
    // the top: its handle stacks over the share UI and under the HUD, whose line reads whole.
    const auto stacking =
        probe.waitForLine(QRegularExpression(QStringLiteral("^probe stacking ui (\\d+) handle (\\d+) hud (\\d+)$")));
    ASSERT_TRUE(stacking);
    const auto ui = display.stackIndex(stacking->captured(1)), handle = display.stackIndex(stacking->captured(2)),
               hud = display.stackIndex(stacking->captured(3));
    ASSERT_TRUE(ui && handle && hud);
    EXPECT_LT(*ui, *handle);
    EXPECT_LT(*handle, *hud);

    // The screen as it shows: a plain grab of the root window, which the marks that this process's
    // earlier windows left would turn into one composed from window pixmaps.
    auto rootShot = [&] { return qv::test::rootShot(*capturer, display.screenSize()); };
    // Let the compositor or the server settle the new shapes and alphas.
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            return !shot.isNull() && nearColour(shot.pixelColor(overlay.center() - QPoint(0, 80)), pattern) &&
                   !nearColour(shot.pixelColor(bar.center() + QPoint(0, 20)), pattern);
        },
        std::chrono::seconds(5)))
        << "the shared window shows under the overlay, the bar over it: "
        << (shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareWindows-failed.png")) ? "saved" : "");
    EXPECT_TRUE(nearColour(shot.pixelColor(toolbar.center()), pattern))
        << "the toolbar is at alpha 0 while nobody annotates";
    // The share cell's circle: the bar's most distinctive pixel.
    const auto cell = probe.waitForLine(QRegularExpression(QStringLiteral("^probe stop-cell (-?\\d+) (-?\\d+) (.*)$")));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->captured(3), QStringLiteral("停止共享"));
    const QPoint stopCell(cell->captured(1).toInt(), cell->captured(2).toInt());
    const QColor cellColor = shot.pixelColor(stopCell);
    EXPECT_FALSE(nearColour(cellColor, pattern));
    ASSERT_TRUE(shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareWindows-%1.png")
                              .arg(composited ? QStringLiteral("composited") : QStringLiteral("opaque"))));
    // The share-mode windows as they show (bar, HUD, videos panel), laid out.
    const auto findings = LayoutCheck::ask(probe, QStringLiteral("share-mode"));
    ASSERT_TRUE(findings) << probe.output().toStdString();
    EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();

    // The user drags the bar by its background; the shared window then moves.
    const QPoint grip(bar.left() + 5, bar.center().y());
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                             QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 6; ++step)
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x() - 10 * step),
                                                QString::number(grip.y() - 8 * step)});
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}));
    const auto dragged = probe.waitForLine(QRegularExpression(QStringLiteral("^probe dragged (-?\\d+) (-?\\d+)$")));
    ASSERT_TRUE(dragged) << probe.output().toStdString();
    const QPoint offset(dragged->captured(1).toInt(), dragged->captured(2).toInt());
    EXPECT_LT(offset.y(), -10) << "the bar was dragged up";
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowmove"), target, QStringLiteral("260"), QStringLiteral("60")}));
    QRegularExpressionMatch moved;
    ASSERT_TRUE(waitUntil(
        [&] {
            moved = lastWindows();
            return moved.hasMatch() && rectFrom(moved, 1).topLeft() != overlay.topLeft();
        },
        std::chrono::seconds(5)))
        << probe.output().toStdString();
    const QRect movedOverlay = rectFrom(moved, 1), movedBar = rectFrom(moved, 5);
    EXPECT_EQ(movedBar.left() - movedOverlay.left(), offset.x());
    EXPECT_EQ(movedBar.bottom() - movedOverlay.bottom(), offset.y());

    // A minimised shared window: every share-mode window is absent from the root window.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), target}));
    ASSERT_TRUE(waitUntil([&] { return lastWindows().captured(13) == QStringLiteral("1"); }, std::chrono::seconds(5)));
    QImage hidden;
    ASSERT_TRUE(waitUntil(
        [&] {
            hidden = rootShot();
            return !hidden.isNull() &&
                   !nearColour(hidden.pixelColor(stopCell - bar.topLeft() + movedBar.topLeft()), cellColor);
        },
        std::chrono::seconds(5)))
        << "the bar is gone from the screen while the shared window is minimised "
        << (hidden.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareWindows-minimised-failed.png"))
                ? "saved"
                : "");
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), target}));
    ASSERT_TRUE(waitUntil([&] { return lastWindows().captured(13) == QStringLiteral("0"); }, std::chrono::seconds(5)));

    // The bar's "停止共享" stops the share and gives the classroom window back.
    const QRect lastBar = rectFrom(lastWindows(), 5);
    const QPoint stopAt = stopCell - bar.topLeft() + lastBar.topLeft();
    std::optional<QRegularExpressionMatch> restored;
    for (int attempt = 0; attempt < 5 && !restored; ++attempt) {
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(stopAt.x()),
                                                QString::number(stopAt.y()), QStringLiteral("click"), "1"});
        restored = probe.waitForLine(QRegularExpression(QStringLiteral("^probe restored (\\d) overlay (\\d)$")),
                                     std::chrono::seconds(2));
    }
    ASSERT_TRUE(restored) << probe.output().toStdString();
    EXPECT_EQ(restored->captured(1), QStringLiteral("1"));
    EXPECT_EQ(restored->captured(2), QStringLiteral("0"));
    EXPECT_TRUE(probe.output().contains(QStringLiteral("event stopped")));
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomShareWindowsDesktopTest,
                         testing::Values(ShareDesktop {XDisplay::Compositing::off, QSize(1280, 800)},
                                         ShareDesktop {XDisplay::Compositing::xcompmgr, QSize(1920, 1080)}),
                         [](const auto &info) {
                             return std::string(info.param.compositing == XDisplay::Compositing::off ? "Opaque"
                                                                                                     : "Composited") +
                                    std::to_string(info.param.screen.width()) + "x" +
                                    std::to_string(info.param.screen.height());
                         });

} // namespace
