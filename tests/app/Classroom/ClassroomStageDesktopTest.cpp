// The classroom window's stage on a real X server with openbox: the participant's window shown a
// decoded share picture, its zoom bar clicked, its videos card dragged with the pointer and the
// window shrunk by the window manager, each seen through the frames the window reports. The
// window runs in a second copy of this test binary (the disabled serve test below).
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomVideosPanel.h"
#include "app/Shared/DragHandleView.h"
#include "platform/capture/ScreenCapturer.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/XDisplay.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;

// Both processes run this binary, so this constant is where they meet: the child titles its window
// with it and the driving test looks that title up on the display.
const QString probeTitle = QStringLiteral("classroom-stage-probe");

// Writes x, y, width and height in the order in which the groups of stateLine and rectFrom read
// them back.
QString rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Not run by itself: the window that ClassroomStageDesktopTest drives.
TEST(ClassroomStageProbe, DISABLED_Serve)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant, false);
    h.window.resize(1120, 720);
    h.window.move(40, 40);
    h.window.show();
    h.window.setWindowTitle(probeTitle); // after the classroom named its window
    // A minimum size left in place could keep the window manager from granting the 700 x 480 that
    // the test asks for at the end.
    h.window.setMinimumSize(0, 0);
    h.joined(*classroom);
    ClassroomStage &stage = classroom->stage();
    auto *receive = new Quorvane::ShareReceiveView;
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 120));
    // The temporary painter ends with this statement, so painting is finished before setPicture
    // takes the picture.
    QPainter(&picture).fillRect(QRect(0, 0, 960, 540), QColor(200, 160, 40));
    receive->setPicture(picture);
    stage.presentRemoteShare(receive);

    QWidget &grip = stage.videosPanel().grip();
    QPushButton *actual = stage.shareZoom().actualButton();
    const auto inWindow = [&](const QWidget &w) { return w.mapTo(&h.window, w.rect().center()); };
    QString last;
    QTimer poll;
    // Prints a line just when the sampled state differs from the last one, so the output is a run
    // of changes that the test can wait on. The lambda refers to locals of this function, which
    // stay alive while exec() below runs.
    QObject::connect(&poll, &QTimer::timeout, &h.window, [&] {
        const QString now = QStringLiteral("state stage %1 grip %2 moved %3 zoom %4 contents %5 %6")
                                .arg(rectText(stage.stageBox().geometry()), rectText(grip.geometry()))
                                .arg(stage.videosPanel().userMoved() ? 1 : 0)
                                .arg(stage.shareZoom().percentLabel()->text())
                                .arg(receive->contentsRect().width(), 0, 'f', 3)
                                .arg(receive->contentsRect().height(), 0, 'f', 3);
        if (now != last) {
            last = now;
            say(now);
        }
    });
    poll.start(30);
    // The grip point lies half way across and 12 below the card's top, within the header by which
    // the card is dragged. "probe ready" goes out last, so whoever has seen it knows that both
    // points are printed.
    QTimer::singleShot(500, &h.window, [&] {
        say(QStringLiteral("probe grip ") + point(grip.mapTo(&h.window, QPoint(grip.width() / 2, 12))));
        say(QStringLiteral("probe actual ") + point(inWindow(*actual)));
        say(QStringLiteral("probe ready"));
    });
    QApplication::exec();
}

// Takes four captures in a row, x first: a state line has the stage from group 1 and the card's
// grip from group 5.
QRect rectFrom(const QRegularExpressionMatch &m, int first)
{
    return QRect(m.captured(first).toInt(), m.captured(first + 1).toInt(), m.captured(first + 2).toInt(),
                 m.captured(first + 3).toInt());
}

// Must match the format of the probe's state line. Groups 1 to 4 are the stage, 5 to 8 the grip, 9
// the moved flag, 10 the zoom with its percent sign, 11 and 12 the contents' width and height.
// Only the grip's x and y may be negative.
const QRegularExpression stateLine(
    QStringLiteral("^state stage (\\d+) (\\d+) (\\d+) (\\d+) grip (-?\\d+) (-?\\d+) (\\d+) (\\d+) moved (\\d) zoom "
                   "(\\d+%) contents ([\\d.]+) ([\\d.]+)$"));

std::optional<QRegularExpressionMatch> waitForState(ChildProcess &probe,
                                                    const std::function<bool(const QRegularExpressionMatch &)> &wanted)
{
    return waitForLastMatch(probe, stateLine, wanted);
}

TEST(ClassroomStageDesktopTest, ZoomBarClickCardDragAndWindowShrink)
{
    XDisplay display(QSize(1600, 1000));
    ASSERT_TRUE(display.running());
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomStageProbe.DISABLED_Serve")),
                       display.environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe ready$")))) << probe.output().toStdString();
    const QStringList windows = display.windowsTitled(probeTitle);
    ASSERT_EQ(windows.size(), 1);
    const auto content = display.contentGeometry(windows.first());
    ASSERT_TRUE(content);
    const QSize size = content->size();

    // The card at its default place: 8 in from the stage's right edge, vertically centred.
    const auto start = waitForState(probe, [](const auto &) { return true; });
    ASSERT_TRUE(start) << probe.output().toStdString();
    // A content of 1120 x 720 gives a stage of 1088 x 626 at 16, 78: 16 is kept free left, right
    // and below, and 78 above.
    const QRect stage = rectFrom(*start, 1);
    EXPECT_EQ(stage, QRect(16, 78, size.width() - 32, size.height() - 94));
    // The grip's frame is relative to the stage, so the stage's own 16 and 78 do not enter: for
    // 1088 x 626 the card stands at 844, 121.
    const QRect grip = rectFrom(*start, 5);
    EXPECT_EQ(grip, QRect(stage.width() - 236 - 8, qRound((stage.height() - 384) / 2.0), 236, 384));
    EXPECT_EQ(start->captured(10), QStringLiteral("100%"));

    // A click on "1:1" shows one source pixel per point: a crop of the picture.
    const auto actual = probe.waitForLine(QRegularExpression(QStringLiteral("^probe actual (\\d+) (\\d+)$")));
    ASSERT_TRUE(actual);
    ASSERT_TRUE(display.click(windows.first(), QPoint(actual->captured(1).toInt(), actual->captured(2).toInt())));
    const auto zoomed = waitForState(probe, [](const auto &m) { return m.captured(10) != QStringLiteral("100%"); });
    ASSERT_TRUE(zoomed) << probe.output().toStdString();
    // The label counts from the fitted picture as 100%. With a stage of 1088 x 626 the width
    // decides, 1088 / 1920 = 0.567, so one pixel per point reads 176%, and the contents' width is
    // the visible share of the picture, 0.567.
    const double fitScale = std::min(stage.width() / 1920.0, stage.height() / 1080.0);
    EXPECT_EQ(zoomed->captured(10), QString::number(std::llround(100 / fitScale)) + QLatin1Char('%'));
    EXPECT_NEAR(zoomed->captured(11).toDouble(), std::min(1.0, stage.width() / 1920.0), 0.001);

    // The pointer drags the card by its header 100 left and 40 down.
    const auto header = probe.waitForLine(QRegularExpression(QStringLiteral("^probe grip (\\d+) (\\d+)$")));
    ASSERT_TRUE(header);
    // xdotool moves the pointer in screen coordinates while the probe reports points within its
    // window, hence the content's top left is added. The click above passes the window along and
    // needs no such shift.
    const QPoint from = content->topLeft() + QPoint(header->captured(1).toInt(), header->captured(2).toInt());
    const QPoint to = from + QPoint(-100, 40);
    const auto at = [](QPoint p) { return std::vector<QString> {QString::number(p.x()), QString::number(p.y())}; };
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), at(from)[0],
                                                at(from)[1], QStringLiteral("mousedown"), QStringLiteral("1")}));
    // The button stays down through all three moves, and --sync holds each command until the
    // pointer has moved. Just the last offset, 100 left and 40 down, counts for the result.
    for (const QPoint step : {from + QPoint(-10, 0), from + QPoint(-50, 20), to})
        ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--sync"), at(step)[0], at(step)[1]}));
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}));
    // Asks for the exact end position besides the flag, since the states printed during the drag
    // have the flag set too. From 844, 121 the card comes to 744, 161.
    const auto dragged = waitForState(probe, [&](const auto &m) {
        return m.captured(9) == QStringLiteral("1") && rectFrom(m, 5).topLeft() == grip.topLeft() + QPoint(-100, 40);
    });
    EXPECT_TRUE(dragged) << probe.output().toStdString();

    // The window manager shrinks the window: the dragged card is pulled back inside the stage.
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), windows.first(),
                                                QStringLiteral("700"), QStringLiteral("480")}));
    // The stage was wider than 700 before, so a smaller width can only come from the resize. A
    // content of 700 x 480 leaves a stage of 668 x 386, which pulls the card from 744, 161 to 432,
    // 2.
    const auto shrunk = waitForState(probe, [](const auto &m) { return m.captured(3).toInt() < 700; });
    ASSERT_TRUE(shrunk) << probe.output().toStdString();
    const QRect small = rectFrom(*shrunk, 1);
    const QRect pulled = rectFrom(*shrunk, 5);
    EXPECT_EQ(pulled.x(), std::min(std::max(small.width() - 236, 0), grip.x() - 100));
    EXPECT_EQ(pulled.y(), std::min(std::max(small.height() - 384, 0), grip.y() + 40));

    // For a reviewer: the window as the screen shows it, captured from outside its process.
    const auto frame = display.contentGeometry(windows.first());
    ASSERT_TRUE(frame);
    // Has to stand before create(), so that the capturer opens the test's display and not the one
    // this process was started with.
    const ScopedEnvironment onDisplay("DISPLAY", display.name().toStdString());
    const auto capturer = qv::capture::ScreenCapturer::create();
    qv::capture::ContentFilter filter;
    filter.area = *frame;
    const auto shot = capturer->grab(filter, filter.area.size(), false);
    ASSERT_TRUE(shot);
    // QImage::save does not create missing directories.
    QDir().mkpath(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomStage"));
    EXPECT_TRUE(shot->toImage().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomStage/desktop-dragged.png")));
}

} // namespace
