// The settings window on a real X server with openbox, with and without xcompmgr: Esc and a pick
// driven by xdotool, the window left out of a display capture, see-through only with a compositor.
// The window runs in a second copy of this test binary (the disabled serve test below).
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"
#include "app/Shared/SharePermissionGate.h"
#include "livekit/VideoView.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/Translucency.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/XDisplay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace qv::test;

// The serving copy puts this title on its window and the driving test searches the X server for
// it, so both sides have to use the same constant.
const QString probeTitle = QStringLiteral("settings-window-probe");

// Not run by itself: the window that ClassroomSettingsWindowDesktopTest drives.
TEST(ClassroomSettingsWindowProbe, DISABLED_Serve)
{
    ClassroomSettingsWindow window;
    window.setWindowTitle(probeTitle);
    int closes = 0;
    // The callback only prints a running count and leaves the window open. The driving test waits
    // for "event close 1" after Escape and later counts these lines, so a second close request
    // would show as "event close 2".
    window.onClose = [&] { say(QStringLiteral("event close %1").arg(++closes)); };
    // The lists of the meeting-backed engine over a private sound server's null sinks.
    PulseServer pulse;
    // A sound server that does not run is reported but does not stop the probe. The line ends up
    // in the output that the driving test prints with its failures.
    if (!pulse.running())
        say(QStringLiteral("probe no sound server ") + pulse.log());
    // The server is declared before the engine, so it is destroyed after it and outlives every
    // call the engine makes here. The engine is used only to list devices and to choose one;
    // nothing in this body asks it to join the room.
    MeetingBackedQuorvaneEngine engine(
        {QStringLiteral("ws://127.0.0.1:1"), QStringLiteral("room"), QStringLiteral("token")});
    window.micDevices = engine.enumerateDevices(Quorvane::DeviceType::microphone);
    window.speakerDevices = engine.enumerateDevices(Quorvane::DeviceType::speaker);
    // The last field is the engine's answer to the choice, so one line tells both what the picker
    // reported and whether the engine took it.
    window.onRecordingPicked = [&](const QString &id, const QString &title) {
        say(QStringLiteral("event mic %1 %2 %3").arg(id, title).arg(engine.setRecordingDevice(id) ? 1 : 0));
    };
    ClassroomSettingsWindow::populate(*window.micPopup(), window.micDevices, std::nullopt);
    ClassroomSettingsWindow::populate(*window.speakerPopup(), window.speakerDevices, std::nullopt);
    say(QStringLiteral("probe mics %1 speakers %2")
            .arg(window.micPopup()->count())
            .arg(window.speakerPopup()->count()));
    // The two windows are asked for at separate places: this one starts at x = 200 and is 344
    // wide, so it ends at 544, well short of the chat panel at 700. A click meant for one should
    // not land on the other.
    window.move(200, 200);
    window.show();
    ShareChatPanelWindow chat;
    chat.setWindowTitle(QStringLiteral("chat-panel-probe"));
    chat.resize(240, 320);
    int chatCloses = 0;
    chat.onPerformClose = [&] { say(QStringLiteral("event chat close %1").arg(++chatCloses)); };
    chat.move(700, 200);
    chat.show();
    // The chat panel was shown last and may hold the focus, so activation is asked back for the
    // settings window.
    window.activateWindow();
    // The rows of the picker have a place on the screen only once its list is open, so a timer
    // looks for the open list every 50 ms and then prints where to click.
    QTimer listWatch;
    QObject::connect(&listWatch, &QTimer::timeout, &window, [&] {
        QAbstractItemView *view = window.micPopup()->view();
        // Being static, the flag lets the position be told once in the life of the process,
        // although the timer keeps firing while the list stays open.
        static bool reported = false;
        if (view->window()->isVisible() && !reported) {
            reported = true;
            // Row 1 is the second device. The point goes from view coordinates to global ones
            // because xdotool moves the pointer in screen coordinates.
            const QModelIndex second = view->model()->index(1, 0);
            say(QStringLiteral("list second ") +
                point(view->viewport()->mapToGlobal(view->visualRect(second).center())));
        }
    });
    listWatch.start(50);
    // The delay gives the window manager and the compositor time to settle the window before its
    // state and pixels are read.
    QTimer::singleShot(600, &window, [&] {
        say(QStringLiteral("probe see-through %1").arg(qv::window::seeThroughWindows() ? 1 : 0));
        say(QStringLiteral("probe translucent %1").arg(window.testAttribute(Qt::WA_TranslucentBackground) ? 1 : 0));
        // A capture of the whole display in this process leaves the window out.
        const auto capturer = qv::capture::ScreenCapturer::create();
        // The captured area starts at 0, 0 and is grabbed at its own size, so the window's global
        // centre is also the pixel to read in the frame.
        const QPoint centre = window.mapToGlobal(window.rect().center());
        qv::capture::ContentFilter filter;
        filter.area = QRect(QPoint(0, 0), window.screen()->geometry().size());
        const auto frame = capturer->grab(filter, filter.area.size(), false);
        say(QStringLiteral("probe captured ") +
            (frame ? frame->toImage().pixelColor(centre).name() : QStringLiteral("failed")));
        // Here the widget paints itself into an image without going through the screen. That gives
        // the colour the captured pixel would be compared with if the window had not been left
        // out.
        say(QStringLiteral("probe card ") + window.grab().toImage().pixelColor(window.rect().center()).name());
        // "probe ready" is printed inside the callback, after all the other probe lines, so
        // whoever has seen it can read the rest from the output at once.
        SharePermissionGate::screenCaptureUsable([&](bool usable) {
            say(QStringLiteral("probe usable %1").arg(usable ? 1 : 0));
            say(QStringLiteral("probe ready"));
        });
    });
    // Nothing in this body quits the loop. The callbacks above hold references to locals, which
    // stay alive for as long as the loop runs.
    QApplication::exec();
}

class ClassroomSettingsWindowDesktopTest : public testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(ClassroomSettingsWindowDesktopTest, EscPicksCaptureAndTranslucency)
{
    const bool composited = GetParam() == XDisplay::Compositing::xcompmgr;
    XDisplay display(QSize(1280, 800), GetParam());
    ASSERT_TRUE(display.running());
    // The child is this same executable, limited to the probe test, and gets the environment of
    // the private display so that its windows open there.
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomSettingsWindowProbe.DISABLED_Serve")),
                       display.environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe ready$")))) << probe.output().toStdString();
    const QString output = probe.output();
    // Only the microphone count is fixed; the text stops before the speaker count, so any number
    // passes.
    EXPECT_TRUE(output.contains(QStringLiteral("probe mics 2 speakers "))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("probe see-through %1").arg(composited ? 1 : 0)))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("probe translucent %1").arg(composited ? 1 : 0)));
    EXPECT_TRUE(output.contains(QStringLiteral("probe usable 1")));
    // Both patterns require a "#" colour. A grab that printed "failed" does not match, and the
    // assertion below stops the test before the empty result is dereferenced.
    const auto card = probe.waitForLine(QRegularExpression(QStringLiteral("^probe card (#\\w+)$")));
    const auto captured = probe.waitForLine(QRegularExpression(QStringLiteral("^probe captured (#\\w+)$")));
    ASSERT_TRUE(card && captured) << output.toStdString();
    EXPECT_NE(captured->captured(1), card->captured(1)); // the capture shows what lies beneath

    const QStringList windows = display.windowsTitled(probeTitle);
    ASSERT_EQ(windows.size(), 1);
    // With --sync xdotool returns only once the window is active, so the Escape that follows goes
    // to the settings window and not to the chat panel.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()}));
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event close 1$"))))
        << probe.output().toStdString();

    // The microphone picker's centre in the window (its frame is 16, 100, 312, 28); a click that
    // comes while the window manager is still settling the window is tried again.
    std::optional<QRegularExpressionMatch> item;
    // Up to five clicks, each given two seconds to open the list; the first reported position ends
    // the loop. The clicked point is 16 + 312 / 2 = 172 across and 100 + 28 / 2 = 114 down.
    for (int attempt = 0; attempt < 5 && !item; ++attempt) {
        ASSERT_TRUE(display.click(windows.first(), QPoint(172, 114)));
        item = probe.waitForLine(QRegularExpression(QStringLiteral("^list second (\\d+) (\\d+)$")),
                                 std::chrono::seconds(2));
    }
    ASSERT_TRUE(item) << probe.output().toStdString();
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), item->captured(1),
                                                        item->captured(2), QStringLiteral("click"), "1"}));
    // The line reads as id "line_in", title "Line In" and 1 for the engine having accepted the
    // device.
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event mic line_in Line In 1$"))))
        << probe.output().toStdString();
    // Counted again after the pick: opening the list and choosing from it must not have asked for
    // a close. "event chat close" lines do not share this prefix.
    EXPECT_EQ(linesStartingWith(probe.output(), QStringLiteral("event close")).size(), 1);

    // A chat panel closed by the window manager (openbox's Alt+F4) stays open and calls back once.
    const QStringList chats = display.windowsTitled(QStringLiteral("chat-panel-probe"));
    ASSERT_EQ(chats.size(), 1);
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), chats.first()}));
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")}));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event chat close 1$"))))
        << probe.output().toStdString();
    // The window must still be found on the X server, which shows that the close request was only
    // passed on to the callback.
    EXPECT_EQ(display.windowsTitled(QStringLiteral("chat-panel-probe")).size(), 1);
    EXPECT_EQ(linesStartingWith(probe.output(), QStringLiteral("event chat close")).size(), 1);

    // For a reviewer: the window as the screen shows it, captured from outside its process.
    const auto frame = display.contentGeometry(windows.first());
    ASSERT_TRUE(frame);
    // The capturer is created in this process, which does not run on the private display, so
    // DISPLAY has to name it before create() is called.
    const ScopedEnvironment onDisplay("DISPLAY", display.name().toStdString());
    const auto capturer = qv::capture::ScreenCapturer::create();
    qv::capture::ContentFilter filter;
    // A margin of 16 pixels on each side takes in the surroundings, which makes see-through edges
    // visible: a content of 344 by 262 is saved as 376 by 294.
    filter.area = frame->adjusted(-16, -16, 16, 16);
    const auto shot = capturer->grab(filter, filter.area.size(), false);
    ASSERT_TRUE(shot);
    // The mode is part of the name so that the second run does not overwrite the picture of the
    // first.
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomSettingsWindow-%1.png")
                             .arg(composited ? QStringLiteral("composited") : QStringLiteral("opaque"));
    ASSERT_TRUE(shot->toImage().save(path)) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomSettingsWindowDesktopTest,
                         testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::off ? "Opaque" : "Composited";
                         });

} // namespace
