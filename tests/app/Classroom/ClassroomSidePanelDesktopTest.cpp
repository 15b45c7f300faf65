// A classroom window on a real X server with openbox, 1280 x 800 and 1920 x 1080, the teacher's
// and the student's: the other party joins and writes while the chat is closed (a student also
// raises a hand), then the dock's chat cell is clicked. Every dock caption fits its cell once the
// teacher's hand cell has come, the closed chat shows its unread dot and tab badge, and the open
// side panel covers neither a video tile of the wall nor the dock (结束 or 离开), which then
// centres on the stage. The window runs in a second copy of this
// test binary (the disabled serve test below); its pictures are written next to the test binary.
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeMemberWallCellView.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeTabButton.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/PassThroughViews.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/XDisplay.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;

const QString probeTitle = QStringLiteral("classroom-panel-probe");

QString rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect rectFrom(const QString &text)
{
    const QStringList n = text.split(QLatin1Char(' '));
    return n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
}

// A widget's frame in the classroom window's content.
QRect inRoot(const QWidget &w, const QWidget &root)
{
    return QRect(w.mapTo(&root, QPoint(0, 0)), w.size());
}

// Not run by itself: the window that ClassroomSidePanelDesktopTest drives. The content size comes
// in QUORVANE_TEST_CONTENT ("W H"), the role in QUORVANE_TEST_ROLE ("HOST" or "PARTICIPANT").
TEST(ClassroomSidePanelProbe, DISABLED_Serve)
{
    const QStringList size = qEnvironmentVariable("QUORVANE_TEST_CONTENT").split(QLatin1Char(' '));
    ASSERT_EQ(size.size(), 2);
    const QSize content(size[0].toInt(), size[1].toInt());
    const QString shots = qEnvironmentVariable("QUORVANE_TEST_SHOTS");
    const Role role =
        qEnvironmentVariable("QUORVANE_TEST_ROLE") == QLatin1String("HOST") ? Role::host : Role::participant;
    const Role other = role == Role::host ? Role::participant : Role::host;
    ClassroomHarness h;
    auto classroom = h.open(role, false);
    h.window.setMinimumSize(0, 0);
    h.window.move(0, 0);
    h.window.resize(content);
    h.window.show();
    h.window.setWindowTitle(probeTitle); // after the classroom named its window
    h.joined(*classroom);
    QuorvaneEngine &engine = *classroom->engine();
    classroom->engineEvents().onUserJoined(engine, {9, QStringLiteral("对方"), other, false});
    ClassroomStage &stage = classroom->stage();
    QWidget &root = *classroom->view();
    MeetingNativeSidePanelView &panel = *classroom->rosterChat().sidePanel();

    const auto shoot = [&](const QString &name) {
        if (!shots.isEmpty())
            root.window()->grab().save(QDir(shots).filePath(QStringLiteral("ClassroomSidePanel-%1-%2x%3-%4.png")
                                                                .arg(Quorvane::wireName(role).toLower())
                                                                .arg(content.width())
                                                                .arg(content.height())
                                                                .arg(name)));
    };
    // Each visible dock caption that its label cannot show whole.
    const auto clipped = [&] {
        QStringList cut;
        for (ControlCell *cell : {&stage.micCell(), &stage.cameraCell(), &stage.shareCell(), &stage.annotCell(),
                                  &stage.chatCell(), &stage.handCell(), &stage.membersCell(), &stage.endCell()}) {
            const QLabel &label = *cell->label();
            if (cell->isVisible() && label.width() < label.fontMetrics().horizontalAdvance(label.text()))
                cut << label.text();
        }
        return cut.isEmpty() ? QStringLiteral("none") : cut.join(u',');
    };
    const auto cellCentre = [&](const ControlCell &cell) {
        return point(cell.button()->mapTo(root.window(), cell.button()->rect().center()));
    };

    // The student raises a hand and writes while the chat is closed.
    QTimer::singleShot(300, &h.window, [&] {
        auto &events = classroom->engineEvents();
        if (role == Role::host)
            events.onHandSignal(engine, 9, Quorvane::HandSignal::raise);
        Quorvane::Message line;
        line.text = QStringLiteral("老师,第三题我没听懂");
        line.fromUid = 9;
        line.senderName = QStringLiteral("对方");
        line.senderRole = other;
        events.onMessageReceived(engine, line);
        QCoreApplication::processEvents();
        const MeetingNativeTabButton *chatTab = panel.tabButton(MeetingNativePanelTab::chat);
        say(QStringLiteral("probe closed hand %1 clipped %2 dot %3 badge %4")
                .arg(stage.handCell().isVisible() ? 1 : 0)
                .arg(clipped())
                .arg(stage.chatCell().unreadDot()->isVisible() ? 1 : 0)
                .arg(chatTab ? chatTab->badge : -1));
        shoot(QStringLiteral("hand-unread"));
        say(QStringLiteral("probe chat ") + cellCentre(stage.chatCell()));
    });
    // What the open panel leaves uncovered, once the teacher's click has opened it.
    QTimer poll;
    bool said = false;
    QObject::connect(&poll, &QTimer::timeout, &h.window, [&] {
        if (said || !classroom->rosterChat().panelVisible())
            return;
        said = true;
        QCoreApplication::processEvents();
        QStringList tiles;
        for (const MeetingNativeMemberWallCellView *cell : stage.classroomWall().cells())
            if (cell->isVisible())
                tiles << rectText(inRoot(*cell, root));
        QStringList controls;
        for (const QWidget *w : stage.controlDock().findChildren<QAbstractButton *>())
            if (w->isVisible())
                controls << rectText(inRoot(*w, root));
        say(QStringLiteral("probe open stage ") + rectText(stage.stageBox().geometry()) + QStringLiteral(" panel ") +
            rectText(stage.panelBox().geometry()) + QStringLiteral(" field ") + rectText(inRoot(panel.input(), root)) +
            QStringLiteral(" dock ") + rectText(stage.controlDock().geometry()) +
            QStringLiteral(" dot %1 badge %2")
                .arg(stage.chatCell().unreadDot()->isVisible() ? 1 : 0)
                .arg(panel.tabButton(MeetingNativePanelTab::chat)->badge));
        say(QStringLiteral("probe tiles ") + tiles.join(u'|'));
        say(QStringLiteral("probe controls ") + controls.join(u'|'));
        shoot(QStringLiteral("chat-open"));
        say(QStringLiteral("probe done"));
    });
    poll.start(30);
    QApplication::exec();
}

class ClassroomSidePanelDesktopTest : public testing::TestWithParam<std::tuple<QSize, Role>> {};

TEST_P(ClassroomSidePanelDesktopTest, TheHandCaptionsTheUnreadMarkAndTheOpenPanelCoverNothing)
{
    const QSize content = std::get<0>(GetParam());
    XDisplay display(QSize(content.width() + 200, content.height() + 200));
    ASSERT_TRUE(display.running());
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QUORVANE_TEST_CONTENT"),
                       QStringLiteral("%1 %2").arg(content.width()).arg(content.height()));
    environment.insert(QStringLiteral("QUORVANE_TEST_SHOTS"), QStringLiteral(QUORVANE_TEST_OUTPUT_DIR));
    environment.insert(QStringLiteral("QUORVANE_TEST_ROLE"), Quorvane::wireName(std::get<1>(GetParam())));
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomSidePanelProbe.DISABLED_Serve")), environment);

    // The hand cell has come: every caption shows whole; the closed chat has its dot and badge.
    const auto closed = probe.waitForLine(
        QRegularExpression(QStringLiteral("^probe closed hand (\\d) clipped (\\S+) dot (\\d) badge (-?\\d+)$")));
    ASSERT_TRUE(closed) << probe.output().toStdString();
    EXPECT_EQ(closed->captured(1), QStringLiteral("1"));
    EXPECT_EQ(closed->captured(2).toStdString(), "none") << "captions cut";
    EXPECT_EQ(closed->captured(3), QStringLiteral("1")) << "the closed chat's unread dot";
    EXPECT_EQ(closed->captured(4), QStringLiteral("1")) << "the chat tab's badge";

    // The teacher clicks the chat cell.
    const auto chat = probe.waitForLine(QRegularExpression(QStringLiteral("^probe chat (\\d+) (\\d+)$")));
    ASSERT_TRUE(chat);
    const QString window = display.onlyWindowTitled(probeTitle, std::chrono::seconds(10));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(display.click(window, QPoint(chat->captured(1).toInt(), chat->captured(2).toInt())));
    const auto open = probe.waitForLine(
        QRegularExpression(QStringLiteral("^probe open stage ([-\\d ]+) panel ([-\\d ]+) field ([-\\d ]+) dock "
                                          "([-\\d ]+) dot (\\d) badge (\\d+)$")));
    ASSERT_TRUE(open) << probe.output().toStdString();
    const QRect stage = rectFrom(open->captured(1)), panel = rectFrom(open->captured(2));
    const QRect field = rectFrom(open->captured(3)), dock = rectFrom(open->captured(4));
    EXPECT_EQ(stage.right() + 1, panel.left() - 14) << "the stage ends 14 before the panel";
    EXPECT_FALSE(dock.intersects(panel));
    EXPECT_FALSE(dock.intersects(field));
    EXPECT_LE(std::abs(dock.center().x() - stage.center().x()), 1) << "the dock centres on the stage";
    EXPECT_EQ(open->captured(5), QStringLiteral("0")) << "read once the chat shows";
    EXPECT_EQ(open->captured(6), QStringLiteral("0"));
    const auto tiles = probe.waitForLine(QRegularExpression(QStringLiteral("^probe tiles (.+)$")));
    ASSERT_TRUE(tiles);
    const QStringList frames = tiles->captured(1).split(u'|');
    EXPECT_EQ(frames.size(), 2) << "the teacher's and the student's tiles";
    for (const QString &frame : frames) {
        EXPECT_FALSE(rectFrom(frame).intersects(panel)) << frame.toStdString();
        EXPECT_TRUE(stage.contains(rectFrom(frame))) << frame.toStdString();
    }
    const auto controls = probe.waitForLine(QRegularExpression(QStringLiteral("^probe controls (.+)$")));
    ASSERT_TRUE(controls);
    for (const QString &frame : controls->captured(1).split(u'|'))
        EXPECT_FALSE(rectFrom(frame).intersects(panel)) << frame.toStdString();
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe done$"))));
}

INSTANTIATE_TEST_SUITE_P(SizesAndRoles, ClassroomSidePanelDesktopTest,
                         testing::Combine(testing::Values(QSize(1280, 800), QSize(1920, 1080)),
                                          testing::Values(Role::host, Role::participant)),
                         [](const auto &info) {
                             const QSize size = std::get<0>(info.param);
                             return QStringLiteral("%1x%2%3")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(std::get<1>(info.param) == Role::host ? "Teacher" : "Student")
                                 .toStdString();
                         });

} // namespace
