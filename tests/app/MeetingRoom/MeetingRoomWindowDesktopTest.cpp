// The meeting room window on a real X server with openbox (and xcompmgr), from a program of its
// own over the in-process hub, with xdotool as the user: its size follows the screen, Escape closes
// the side panel and then leaves full screen, full screen squares the stage (pictures for a
// reviewer), closing the window sends one leave report, a subtitle over a wall of four keeps
// off the cards' name plates, a received share beside the open panel keeps its videos panel off
// the dock, the share button's menu of sources leaves the dock's captions in sight, and while the
// sharer annotates the chat panel stands over the annotation toolbar.
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/XDisplay.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using namespace std::chrono_literals;

struct Room {
    Room(const XDisplay &display, const QStringList &extra = {})
        : process(QStringLiteral(QUORVANE_MEETING_ROOM_HUB),
                  QStringList {QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)} + extra,
                  display.environment(QProcessEnvironment::systemEnvironment()))
    {
        if (const auto shown = process.waitForLine(QRegularExpression(QStringLiteral("^window (\\d+)$")), 30s))
            window = shown->captured(1);
    }
    // Waits for the state line of `panel` and `fullscreen`: the stage's frame in the room view.
    std::optional<QRect> state(bool panel, bool fullscreen)
    {
        const auto line = process.waitForLine(
            QRegularExpression(
                QStringLiteral(
                    "^state panel %1 fullscreen %2 stage (-?\\d+) (-?\\d+) (\\d+) (\\d+) room (\\d+) (\\d+)$")
                    .arg(int(panel))
                    .arg(int(fullscreen))),
            20s);
        if (!line)
            return std::nullopt;
        roomSize = QSize(line->captured(5).toInt(), line->captured(6).toInt());
        return QRect(line->captured(1).toInt(), line->captured(2).toInt(), line->captured(3).toInt(),
                     line->captured(4).toInt());
    }
    QSize roomSize;

    ChildProcess process;
    QString window;
};

TEST(MeetingRoomWindowSizeDesktopTest, TheWindowTakesItsSizeFromTheScreen)
{
    for (const QSize screen : {QSize(1000, 500), QSize(2560, 1440), QSize(1280, 720), QSize(1280, 800)}) {
        SCOPED_TRACE(screen.width());
        XDisplay display(screen);
        ASSERT_TRUE(display.running());
        Room room(display, {QStringLiteral("still")});
        ASSERT_FALSE(room.window.isEmpty()) << room.process.output().toStdString();
        const auto content = display.contentGeometry(room.window);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->size(), MeetingNativeRoomWindowController::sizesFor(screen).content);
        // Laid out at that size, also with a subtitle over the stage.
        for (const bool subtitle : {false, true}) {
            const QString where = QStringLiteral("room-%1x%2%3")
                                      .arg(screen.width())
                                      .arg(screen.height())
                                      .arg(subtitle ? QStringLiteral("-subtitle") : QString());
            if (subtitle) {
                ASSERT_TRUE(room.process.write(QStringLiteral("subtitle\n")));
                ASSERT_TRUE(room.process.waitForLine(QRegularExpression(QStringLiteral("^subtitle shown$"))));
            }
            const auto findings = LayoutCheck::ask(room.process, where);
            ASSERT_TRUE(findings) << room.process.output().toStdString();
            EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
        }
    }
}

// On each of the two common screens: the room started with `mode`, brought to a state by `steps`
// (a line written, if any, then the line that says the state is reached), laid out as a user
// reads it; with `only`, the findings that name it.
void expectLaidOutOnBothScreens(const QString &mode, const std::vector<std::pair<QString, QString>> &steps,
                                const QString &name, const QString &only = {})
{
    for (const QSize screen : {QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(screen.width());
        XDisplay display(screen);
        ASSERT_TRUE(display.running());
        Room room(display, {mode});
        ASSERT_FALSE(room.window.isEmpty()) << room.process.output().toStdString();
        for (const auto &[write, reached] : steps) {
            ASSERT_TRUE(write.isEmpty() || room.process.write(write + QLatin1Char('\n')));
            ASSERT_TRUE(room.process.waitForLine(QRegularExpression(reached), 20s))
                << room.process.output().toStdString();
        }
        const auto findings = LayoutCheck::ask(
            room.process, QStringLiteral("%1-%2x%3").arg(name).arg(screen.width()).arg(screen.height()));
        ASSERT_TRUE(findings) << room.process.output().toStdString();
        const QStringList found = only.isEmpty() ? *findings : findings->filter(only);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(MeetingRoomShareDesktopTest, AReceivedShareWithTheSidePanelOpenKeepsTheVideosPanelOffTheDock)
{
    // The stage beside the panel is narrow enough for the dock to reach the videos panel's corner.
    expectLaidOutOnBothScreens(QStringLiteral("share"), {{QString(), QStringLiteral("^share shown$")}},
                               QStringLiteral("room-share-panel"));
}

TEST(MeetingRoomShareDesktopTest, TheShareButtonsMenuOfSourcesLeavesTheDocksCaptionsInSight)
{
    expectLaidOutOnBothScreens(QStringLiteral("still"),
                               {{QStringLiteral("share-menu"), QStringLiteral("^share-menu shown$")}},
                               QStringLiteral("room-share-menu"));
}

TEST(MeetingRoomShareDesktopTest, WhileTheUserAnnotatesTheChatPanelStandsOverTheToolbar)
{
    // The screen shared from the room, its share bar's chat open, then annotation turned on.
    expectLaidOutOnBothScreens(QStringLiteral("still"),
                               {{QStringLiteral("share-menu"), QStringLiteral("^share-menu shown$")},
                                {QStringLiteral("share-first"), QStringLiteral("^annotating shown$")}},
                               QStringLiteral("room-annotating"), QStringLiteral(" lies under "));
}

class MeetingRoomWindowDesktopTest : public ::testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(MeetingRoomWindowDesktopTest, EscapeClosesThePanelThenLeavesFullScreenAndClosingLeavesOnce)
{
    XDisplay display(QSize(1920, 1080), GetParam());
    ASSERT_TRUE(display.running());
    Room room(display);
    ASSERT_FALSE(room.window.isEmpty()) << room.process.output().toStdString();
    const auto both = room.state(true, true);
    ASSERT_TRUE(both) << room.process.output().toStdString();
    EXPECT_EQ(room.roomSize, QSize(1920, 1080)) << "full screen";
    EXPECT_EQ(*both, QRect(0, 0, 1920 - 16 - 336 - 14, 1080)) << "the stage beside the panel";
    // Laid out with both members and the panel, then with a subtitle over the stage.
    const auto expectLaidOut = [&](const QString &where) {
        const auto findings = LayoutCheck::ask(room.process, where);
        ASSERT_TRUE(findings) << room.process.output().toStdString();
        EXPECT_TRUE(findings->isEmpty()) << findings->join(QLatin1Char('\n')).toStdString();
    };
    const auto expectSubtitleLaidOut = [&](const QString &where) {
        ASSERT_TRUE(room.process.write(QStringLiteral("subtitle\n")));
        ASSERT_TRUE(room.process.waitForLine(QRegularExpression(QStringLiteral("^subtitle shown$"))))
            << room.process.output().toStdString();
        expectLaidOut(where);
    };
    expectLaidOut(QStringLiteral("room-panel"));
    expectSubtitleLaidOut(QStringLiteral("room-panel-subtitle"));

    const auto key = [&](const QString &keys) {
        return display.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                       room.window, QStringLiteral("key"), keys});
    };
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    const auto full = room.state(false, true);
    ASSERT_TRUE(full) << "the first Escape closes the panel\n" << room.process.output().toStdString();
    EXPECT_EQ(*full, QRect(0, 0, 1920, 1080)) << "the stage fills the screen";

    ASSERT_TRUE(key(QStringLiteral("Escape")));
    const auto normal = room.state(false, false);
    ASSERT_TRUE(normal) << "the second leaves full screen\n" << room.process.output().toStdString();
    EXPECT_LT(room.roomSize.width(), 1920);
    EXPECT_EQ(*normal, QRect(16, 78, room.roomSize.width() - 32, room.roomSize.height() - 94))
        << "14 below the top bar, 16 from the other edges";
    expectLaidOut(QStringLiteral("room-window"));
    expectSubtitleLaidOut(QStringLiteral("room-window-subtitle"));

    ASSERT_TRUE(key(QStringLiteral("alt+F4")));
    EXPECT_TRUE(room.process.waitForLine(QRegularExpression(QStringLiteral("^closed leave-reports 1$")), 20s))
        << room.process.output().toStdString();
}

TEST(MeetingRoomSubtitleDesktopTest, TheSubtitleColumnKeepsOffTheCardsNamePlates)
{
    // Four people stand in two rows, whose lower name plates come down to where the column stands.
    XDisplay display(QSize(1920, 1080));
    ASSERT_TRUE(display.running());
    Room room(display, {QStringLiteral("subtitle")});
    ASSERT_FALSE(room.window.isEmpty()) << room.process.output().toStdString();
    const QRegularExpression rectangle(QStringLiteral("^(subtitle|plate) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"),
                                       QRegularExpression::MultilineOption);
    ASSERT_TRUE(room.process.waitForLine(QRegularExpression(QStringLiteral("^subtitle ")), 20s))
        << room.process.output().toStdString();
    QRect column;
    std::vector<QRect> plates;
    for (auto it = rectangle.globalMatch(room.process.output()); it.hasNext();) {
        const auto m = it.next();
        const QRect r(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
        if (m.captured(1) == QLatin1String("plate"))
            plates.push_back(r);
        else
            column = r;
    }
    ASSERT_FALSE(column.isEmpty()) << "the subtitle shows\n" << room.process.output().toStdString();
    ASSERT_EQ(plates.size(), 4u) << room.process.output().toStdString();
    for (const QRect &plate : plates)
        EXPECT_FALSE(column.intersects(plate))
            << "column " << column.y() << "+" << column.height() << ", plate " << plate.y() << "+" << plate.height();
}

INSTANTIATE_TEST_SUITE_P(Compositing, MeetingRoomWindowDesktopTest,
                         ::testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr));

} // namespace
