// A participant's share fullscreen on a real X server with openbox: the top bar's fullscreen
// control, clicked with the pointer, takes the window to the screen's full size with the stage
// filling it and the top bar gone; Esc from the keyboard brings both back. The window runs in a
// second copy of this test binary (the disabled serve test below).
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;

const QString probeTitle = QStringLiteral("classroom-fullscreen-probe");

// Not run by itself: the window that ClassroomShareFullscreenDesktopTest drives.
TEST(ClassroomShareFullscreenProbe, DISABLED_Serve)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant, false);
    h.window.resize(1120, 720);
    h.window.move(40, 40);
    h.window.show();
    h.window.setWindowTitle(probeTitle); // after the classroom named its window
    h.joined(*classroom);
    ClassroomStage &stage = classroom->stage();
    auto *receive = new Quorvane::ShareReceiveView;
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 120));
    receive->setPicture(picture);
    stage.presentRemoteShare(receive);

    QWidget &button = classroom->rosterChat().topBar()->fullscreenButton();
    QString last;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &h.window, [&] {
        const QSize s = stage.stageBox().size();
        const QString now = QStringLiteral("state stage %1 %2 window %3 %4 full %5 share %6 topbar %7")
                                .arg(s.width())
                                .arg(s.height())
                                .arg(h.window.width())
                                .arg(h.window.height())
                                .arg(h.window.isFullScreen() ? 1 : 0)
                                .arg(classroom->session().shareFullscreen ? 1 : 0)
                                .arg(stage.topBarBox().isVisible() ? 1 : 0);
        if (now != last) {
            last = now;
            say(now);
        }
    });
    poll.start(30);
    QTimer::singleShot(500, &h.window, [&] {
        say(QStringLiteral("probe fullscreen ") + point(button.mapTo(&h.window, button.rect().center())));
        say(QStringLiteral("probe ready"));
    });
    QApplication::exec();
}

const QRegularExpression
    stateLine(QStringLiteral("^state stage (\\d+) (\\d+) window (\\d+) (\\d+) full (\\d) share (\\d) topbar (\\d)$"));

std::optional<QRegularExpressionMatch> waitForState(ChildProcess &probe,
                                                    const std::function<bool(const QRegularExpressionMatch &)> &wanted)
{
    return waitForLastMatch(probe, stateLine, wanted);
}

TEST(ClassroomShareFullscreenDesktopTest, TheTopBarsControlFillsTheScreenAndEscBringsTheWindowBack)
{
    XDisplay display(QSize(1600, 1000));
    ASSERT_TRUE(display.running());
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomShareFullscreenProbe.DISABLED_Serve")),
                       display.environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe ready$")))) << probe.output().toStdString();
    const QStringList windows = display.windowsTitled(probeTitle);
    ASSERT_EQ(windows.size(), 1);
    const auto windowed = waitForState(probe, [](const auto &m) { return m.captured(5) == QStringLiteral("0"); });
    ASSERT_TRUE(windowed) << probe.output().toStdString();
    const QSize windowedStage(windowed->captured(1).toInt(), windowed->captured(2).toInt());
    EXPECT_EQ(windowed->captured(7), QStringLiteral("1"));

    const auto control = probe.waitForLine(QRegularExpression(QStringLiteral("^probe fullscreen (\\d+) (\\d+)$")));
    ASSERT_TRUE(control);
    ASSERT_TRUE(display.click(windows.first(), QPoint(control->captured(1).toInt(), control->captured(2).toInt())));
    const auto full = waitForState(probe, [](const auto &m) {
        return m.captured(5) == QStringLiteral("1") && m.captured(6) == QStringLiteral("1") &&
               m.captured(3).toInt() == 1600 && m.captured(1).toInt() == 1600;
    });
    ASSERT_TRUE(full) << probe.output().toStdString();
    EXPECT_EQ(QSize(full->captured(1).toInt(), full->captured(2).toInt()), QSize(1600, 1000))
        << "the stage fills the screen";
    EXPECT_EQ(full->captured(7), QStringLiteral("0")) << "the top bar steps aside";

    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    // Full screen ends before the window manager gives the window its old size back: the stage is
    // compared once the window has it, in a state after the full-screen one (the windowed states
    // before it look the same).
    const QSize windowedWindow(windowed->captured(3).toInt(), windowed->captured(4).toInt());
    std::optional<QRegularExpressionMatch> back;
    qv::test::waitUntil(
        [&] {
            const QString output = probe.output();
            for (const QString &line : output.mid(output.indexOf(full->captured(0))).split(QLatin1Char('\n'))) {
                const auto m = stateLine.match(line);
                if (m.hasMatch() && m.captured(5) == QStringLiteral("0") && m.captured(6) == QStringLiteral("0") &&
                    m.captured(7) == QStringLiteral("1") &&
                    QSize(m.captured(3).toInt(), m.captured(4).toInt()) == windowedWindow)
                    back = m;
            }
            return back.has_value();
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(back) << probe.output().toStdString();
    EXPECT_EQ(QSize(back->captured(1).toInt(), back->captured(2).toInt()), windowedStage);
}

} // namespace
