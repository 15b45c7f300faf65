// A host's floating chat window and videos panel on a real X server with openbox, with and without
// xcompmgr: the bar's chat cell (a real click) opens the side panel in the chat window over the
// shared window, the videos panel shows at the shared window's right edge, and the panel's close
// (a real click) leaves no trace of the chat window on the screen (root-window pixels read back
// from outside the classroom's process); then the videos panel follows an xdotool drag of its
// header, collapses by its chevron into a capsule that keeps the panel's top-right corner, and a
// click on the capsule expands it. The classroom runs in a second copy of this test binary (the
// disabled serve test below).
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/WindowAlpha.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/app/Classroom/RootShot.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/XDisplay.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;

// Writes x, y, width and height separated by blanks, the order in which the driving test's
// patterns capture them.
QString rect(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Not run by itself: the host classroom that ClassroomShareChatDesktopTest drives.
TEST(ClassroomShareChatProbe, DISABLED_Serve)
{
    // The id of the window to share comes from the driving test, which creates that window first.
    // A missing or unreadable value gives 0.
    const std::uint64_t target = qEnvironmentVariable("QUORVANE_TEST_SHARE_TARGET").toULongLong();
    ClassroomHarness h;
    h.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    // The factory below returns this one object whenever the classroom asks for a screen share, so
    // the classroom and the probe refer to the same instance.
    auto share = std::make_shared<RecordingShare>();
    share->reportsStart = true;
    auto environment = h.environment();
    environment.makeScreenShare = [share](QuorvaneEngine &) { return share; };
    // The QPointer turns null if the controller is deleted, which the timer checks before each
    // look.
    QPointer<ClassroomViewController> c =
        ClassroomViewController::present(ClassroomHarness::launch(Quorvane::Role::host), h.window, environment);
    // The classroom window starts at x = 900, while the shared window spans 160 to 880, so it does
    // not cover the pattern whose pixels are read.
    h.window.setGeometry(900, 420, 360, 300);
    h.window.show();
    // Lets the driving test ask for a layout check over the child's standard input while the event
    // loop below is running.
    LayoutCheck::answerOnStandardInput();
    ClassroomSharing &sharing = c->sharing();
    ClassroomSharing::Gates gates = sharing.gates();
    // Only the picking gate is replaced: it completes at once with the given window, so no picker
    // has to be operated. The other gates are kept, because the whole set is read, changed and put
    // back.
    gates.pick = [target](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::window(target)); };
    sharing.setGates(gates);
    // Each state is told once, as it is reached.
    enum class Step { sharing, open, closed, videos } step = Step::sharing;
    // Empty until the first report, so the first look in the videos step prints a line whatever
    // the anchor and fold are.
    std::optional<std::pair<QPointF, bool>> told;
    QTimer watch;
    // The variable step names the state that is awaited next. Each branch prints its line and
    // moves on, so the lines come in the order sharing, open, closed, videos, and a state that
    // returns later is not told again.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!c)
            return;
        ClassroomShareChat &chat = c->shareChat();
        const ClassroomShareWindows &windows = sharing.windows();
        ShareChatPanelWindow *window = chat.window();
        // Gives -1 while there is no widget or no native window yet, a value that cannot be
        // mistaken for shown (1) or hidden (0).
        const auto alpha = [](QWidget *w) {
            return w && w->windowHandle() ? qv::window::windowAlpha(*w->windowHandle()) : -1;
        };
        // The chat cell is tested as well as the visibility, since its button is dereferenced in
        // the next step.
        if (step == Step::sharing && windows.visible() && windows.cells().chat) {
            QAbstractButton *cell = windows.cells().chat->button();
            say(QStringLiteral("probe sharing chat-cell ") + point(cell->mapToGlobal(cell->rect().center())) +
                QStringLiteral(" panel ") +
                rect(QRect(c->shareVideos().panel()->mapToGlobal(QPoint(0, 0)), c->shareVideos().panel()->size())));
            step = Step::open;
        } else if (step == Step::open && chat.hosted() && alpha(window) == 1) {
            // Being hosted is not enough: the window counts as open only at full alpha, so that a
            // click or a pixel comparison does not meet a half-shown window.
            QWidget *close = &c->rosterChat().sidePanel()->closeButton();
            say(QStringLiteral("probe open chat ") + rect(window->geometry()) + QStringLiteral(" close ") +
                point(close->mapToGlobal(close->rect().center())));
            step = Step::closed;
        } else if (step == Step::closed && !chat.hosted()) {
            // Alpha and mapping are printed apart because closing is expected to change only the
            // first: the window turns invisible but stays mapped.
            say(QStringLiteral("probe closed alpha %1 mapped %2").arg(alpha(window)).arg(window->isVisible() ? 1 : 0));
            step = Step::videos;
        }
        // Then the videos panel's handles: every new anchor and fold, with the toggle window's frame
        // and the chevron's middle.
        if (step != Step::videos)
            return;
        ClassroomShareVideos &videos = c->shareVideos();
        // Anchor and fold are compared as one value, so a change of either gives a new line.
        // During a drag several anchors may be printed, one for each position that a 50 ms look
        // happens to catch.
        const auto fold = std::make_pair(videos.anchor(), videos.collapsed());
        if (told && *told == fold)
            return;
        told = fold;
        // The chevron's position is printed anew each time, as it moves with the panel and an old
        // one would no longer hit it.
        QWidget *chevron = &videos.bar()->content().chevronButton();
        say(QStringLiteral("probe videos anchor %1 %2 collapsed %3 toggle ")
                .arg(fold.first.x())
                .arg(fold.first.y())
                .arg(fold.second ? 1 : 0) +
            rect(videos.toggleWindow()->geometry()) + QStringLiteral(" chevron ") +
            point(chevron->mapToGlobal(chevron->rect().center())));
    });
    watch.start(50);
    QTimer clock;
    // The harness has a clock of its own that stands still unless advanced. Moving it 20 ms on
    // every 20 ms tick lets whatever waits on it proceed at about real speed.
    QObject::connect(&clock, &QTimer::timeout, [&] { h.time.advance(20ms); });
    clock.start(20);
    // Sharing is started from within the event loop, a little after the windows were shown, and
    // not before exec() is running.
    QTimer::singleShot(300, [&] { sharing.onScreenShareToggled(); });
    QApplication::exec();
}

class ClassroomShareChatDesktopTest : public testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(ClassroomShareChatDesktopTest, TheChatWindowLeavesNoTraceWhenClosedAndTheVideosPanelFollowsRealInput)
{
    XDisplay display(QSize(1280, 800), GetParam());
    ASSERT_TRUE(display.running());
    // A plain root colour, unlike the pattern, gives the screen a known background for the pixel
    // comparisons.
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#402030")}));
    const QColor pattern(0, 170, 60);
    // This window must be up before the probe starts, because its id is handed over in the probe's
    // environment.
    ColorWindows shared(display, {{QStringLiteral("shared-pattern"), pattern, QRect(160, 120, 720, 460)}});
    ASSERT_TRUE(shared.ready()) << shared.output().toStdString();
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QUORVANE_TEST_SHARE_TARGET"),
                       QString::number(shared.id(QStringLiteral("shared-pattern"))));
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomShareChatProbe.DISABLED_Serve")), environment);
    // Groups 1 and 2 are the middle of the chat cell, groups 3 to 6 the frame of the videos panel.
    // Positions may be negative, sizes may not.
    const auto sharing = probe.waitForLine(QRegularExpression(
        QStringLiteral("^probe sharing chat-cell (-?\\d+) (-?\\d+) panel (-?\\d+) (-?\\d+) (\\d+) (\\d+)$")));
    ASSERT_TRUE(sharing) << probe.output().toStdString();

    // From here on this process captures the private display too, so DISPLAY has to be set before
    // the capturer is created.
    const ScopedEnvironment onDisplay("DISPLAY", display.name().toStdString());
    const auto capturer = qv::capture::ScreenCapturer::create();
    auto rootShot = [&] { return qv::test::rootShot(*capturer, display.screenSize()); };
    // The videos panel lies over the shared window's right edge: its middle is no pattern.
    const QRect panel(sharing->captured(3).toInt(), sharing->captured(4).toInt(), sharing->captured(5).toInt(),
                      sharing->captured(6).toInt());
    QImage shot;
    // The probe's line can come before the pixels are on the screen, so the shot is repeated for
    // up to five seconds; a failed grab counts as not there yet. The operands streamed after the
    // assertion are evaluated only on failure, which is when the last shot is saved.
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            return !shot.isNull() && !nearColour(shot.pixelColor(panel.center()), pattern);
        },
        5s))
        << "the videos panel shows at " << rect(panel).toStdString() << " "
        << (shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareChat-panel-failed.png")) ? "saved" : "")
        << probe.output().toStdString();
    // The screen with the videos panel but without the chat window. It serves twice: the spots
    // must differ from it while the chat is open and match it again once the chat is closed. Later
    // shots replace the variable shot and leave this image alone.
    const QImage before = shot;

    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), sharing->captured(1),
                                                        sharing->captured(2), QStringLiteral("click"), "1"}));
    const auto open = probe.waitForLine(QRegularExpression(
        QStringLiteral("^probe open chat (-?\\d+) (-?\\d+) (\\d+) (\\d+) close (-?\\d+) (-?\\d+)$")));
    ASSERT_TRUE(open) << probe.output().toStdString();
    const QRect chat(open->captured(1).toInt(), open->captured(2).toInt(), open->captured(3).toInt(),
                     open->captured(4).toInt());
    EXPECT_EQ(chat.size(), QSize(268, 480));
    // Spots of the chat window's inside away from the panel and the bar.
    const std::vector<QPoint> spots {chat.center(), chat.center() + QPoint(-90, 100),
                                     chat.bottomRight() - QPoint(40, 60)};
    // All three spots must have changed; a single one that still looks as before keeps the wait
    // going. In a window of 268 by 480 they lie at 133, 239, at 43, 339 and at 227, 419 from its
    // top-left corner.
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            if (shot.isNull())
                return false;
            for (const QPoint &p : spots)
                if (nearColour(shot.pixelColor(p), before.pixelColor(p)))
                    return false;
            return true;
        },
        5s))
        << "the chat window shows "
        << (shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareChat-open-failed.png")) ? "saved" : "");
    ASSERT_TRUE(shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareChat-open-%1.png")
                              .arg(GetParam() == XDisplay::Compositing::off ? "opaque" : "composited")));
    // The share mode with its chat window open, laid out.
    const auto findings = LayoutCheck::ask(probe, QStringLiteral("share-chat"));
    // No value means that the probe gave no answer, while an empty list means that it answered and
    // found nothing, so the two are checked apart.
    ASSERT_TRUE(findings) << probe.output().toStdString();
    EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();

    // Groups 5 and 6 hold the middle of the panel's close button, reported only once the window
    // had reached full alpha.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), open->captured(5),
                                                        open->captured(6), QStringLiteral("click"), "1"}));
    // Alpha is captured as any run of non-blanks, so a fractional value still matches here and
    // then fails the comparison with "0" where it can be read.
    const auto closed =
        probe.waitForLine(QRegularExpression(QStringLiteral("^probe closed alpha (\\S+) mapped (\\d)$")));
    ASSERT_TRUE(closed) << probe.output().toStdString();
    EXPECT_EQ(closed->captured(1), QStringLiteral("0"));
    EXPECT_EQ(closed->captured(2), QStringLiteral("1")) << "hidden by alpha, never unmapped";
    // The reverse of the wait for opening: every spot must be back to its earlier colour in one
    // and the same shot. This also catches a window that reports alpha 0 but is still drawn.
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            if (shot.isNull())
                return false;
            for (const QPoint &p : spots)
                if (!nearColour(shot.pixelColor(p), before.pixelColor(p)))
                    return false;
            return true;
        },
        5s))
        << "what lies under the closed chat window shows again " <<
        [&] {
            // Lists each spot with its present and its earlier colour, so a failure tells which
            // one kept a trace.
            QString seen;
            for (const QPoint &p : spots)
                seen += QStringLiteral("%1,%2 %3 was %4; ")
                            .arg(p.x())
                            .arg(p.y())
                            .arg(shot.pixelColor(p).name(), before.pixelColor(p).name());
            return seen.toStdString();
        }()
        << (shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareChat-closed-failed.png")) ? "saved" : "");

    // The videos panel follows a real drag of its header, collapses by the chevron keeping its
    // top-right corner, and a click on the capsule expands it again.
    const QRegularExpression videosLine(QStringLiteral("^probe videos anchor (\\S+) (\\S+) collapsed (\\d) toggle "
                                                       "(-?\\d+) (-?\\d+) (\\d+) (\\d+) chevron (-?\\d+) (-?\\d+)$"));
    const auto first = probe.waitForLine(videosLine);
    ASSERT_TRUE(first) << probe.output().toStdString();
    // While the panel is unfolded the toggle window covers just its header, 236 by 32; when
    // folded, the same window is the capsule.
    const QRect header(first->captured(4).toInt(), first->captured(5).toInt(), first->captured(6).toInt(),
                       first->captured(7).toInt());
    EXPECT_EQ(header.size(), QSize(236, 32));
    const QPointF anchor(first->captured(1).toDouble(), first->captured(2).toDouble());
    // Two fifths of 236 is 94, so the header is gripped 94 pixels from its left edge, at half its
    // height.
    const QPoint grip(header.x() + header.width() * 2 / 5, header.center().y());
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x()),
                                                        QString::number(grip.y()), QStringLiteral("mousedown"), "1"}));
    // The button stays down across these separate xdotool calls. Five steps of -40, 8 add up to
    // -200, 40, which is the shift expected of the anchor. Moving in steps gives the panel a
    // series of moves to follow instead of one jump.
    for (int step = 1; step <= 5; ++step)
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x() - 40 * step),
                                                QString::number(grip.y() + 8 * step)});
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), "1"}));
    const QPointF moved = anchor + QPointF(-200, 40);
    // Waits for the final anchor and so passes over those reported on the way. The numbers are put
    // into the pattern with the same default formatting the probe prints them with, which is why
    // they can be compared as text.
    const auto dragged = probe.waitForLine(QRegularExpression(
        QStringLiteral(
            "^probe videos anchor %1 %2 collapsed 0 toggle (-?\\d+) (-?\\d+) 236 32 chevron (-?\\d+) (-?\\d+)$")
            .arg(moved.x())
            .arg(moved.y())));
    ASSERT_TRUE(dragged) << probe.output().toStdString();
    // The header has to move by exactly as much as the anchor, so the panel neither lags behind
    // the pointer nor jumps at the grip.
    EXPECT_EQ(QPoint(dragged->captured(1).toInt(), dragged->captured(2).toInt()), header.topLeft() + QPoint(-200, 40));
    // The whole panel is 384 high with the header as its top 32, so its frame starts at the
    // reported corner of the header.
    const QRect panelAfterDrag(dragged->captured(1).toInt(), dragged->captured(2).toInt(), 236, 384);

    // Uses the chevron's position from after the drag; the one in the first line is off by 200
    // across and 40 down.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), dragged->captured(3),
                                                        dragged->captured(4), QStringLiteral("click"), "1"}));
    // The pattern stops at "chevron", since the position that follows is not needed.
    const auto collapsed = probe.waitForLine(QRegularExpression(
        QStringLiteral("^probe videos anchor \\S+ \\S+ collapsed 1 toggle (-?\\d+) (-?\\d+) (\\d+) (\\d+) chevron")));
    ASSERT_TRUE(collapsed) << probe.output().toStdString();
    const QRect capsule(collapsed->captured(1).toInt(), collapsed->captured(2).toInt(), collapsed->captured(3).toInt(),
                        collapsed->captured(4).toInt());
    EXPECT_EQ(capsule.width(), 58);
    // Adding the width gives the edge just past the last pixel on both sides; QRect::topRight()
    // would give one less. With a capsule of 58 and a panel of 236 the capsule begins 236 - 58 =
    // 178 pixels right of the panel's old left edge.
    EXPECT_EQ(capsule.topLeft() + QPoint(capsule.width(), 0), panelAfterDrag.topLeft() + QPoint(236, 0))
        << "the capsule keeps the panel's top-right corner";
    // The share UI window shows nothing of the folded panel.
    const QPoint panelSpot = panelAfterDrag.center() - QPoint(40, 0);
    // Both conditions are read from one shot: the pattern is back where the panel was, and the
    // capsule hides it at its own middle. The panel spot lies 117 - 40 = 77 pixels from the old
    // left edge, clear of the capsule that begins at 178.
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            return !shot.isNull() && nearColour(shot.pixelColor(panelSpot), pattern) &&
                   !nearColour(shot.pixelColor(capsule.center()), pattern);
        },
        5s))
        << "the capsule shows and the panel is gone "
        << (shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareVideos-collapsed-failed.png")) ? "saved"
                                                                                                             : "");
    ASSERT_TRUE(shot.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomShareVideos-collapsed-%1.png")
                              .arg(GetParam() == XDisplay::Compositing::off ? "opaque" : "composited")));
    // The capsule's height is not fixed by the test, so the click is measured from its top edge.
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(capsule.center().x()),
                                                QString::number(capsule.y() + 10), QStringLiteral("click"), "1"}));
    const auto expanded = probe.waitForLine(
        QRegularExpression(
            QStringLiteral("^probe videos anchor %1 %2 collapsed 0 toggle ").arg(moved.x()).arg(moved.y())),
        5s);
    ASSERT_TRUE(expanded) << probe.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomShareChatDesktopTest,
                         testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             // The returned text becomes part of the test's name, where googletest
                             // allows no blanks or punctuation.
                             return info.param == XDisplay::Compositing::off ? "Opaque" : "Composited";
                         });

} // namespace
