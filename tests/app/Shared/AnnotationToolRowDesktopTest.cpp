// A host annotation row in a real window on a real X server with a window manager, driven by
// xdotool: the real menus and popovers, presses released elsewhere, the switch. The window runs in
// a second copy of this test binary (the disabled serve test below), which prints what the row
// reports and, whenever it changes, the row's state.
#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace qv::test;
using Tool = Quorvane::AnnotationTool;

// Both processes use this title: the probe puts it on its window and the driving test finds the
// window by it.
const QString probeTitle = QStringLiteral("annotation-row-probe");

// Reports each popover and menu as it shows: popovers by kind, menus with the screen point of
// each item.
class PopupReporter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false on each path, so watching never swallows an event and the popups behave as
    // they would without the reporter.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto *popover = qobject_cast<AnnotationPopover *>(object)) {
            // The kind is told from the content: a popover holding swatch buttons is the colour
            // one, and one without them is reported as width.
            const bool colour = popover->findChild<AnnotationSwatchButton *>() != nullptr;
            // One counter runs over both kinds, so the number gives the order of showing across
            // the whole run. Menus have a counter of their own.
            say(QStringLiteral("event popover %1 %2").arg(colour ? "colour" : "width").arg(++popovers_));
        } else if (auto *menu = qobject_cast<QMenu *>(object)) {
            const QString prefix = QStringLiteral("menu %1 ").arg(++menus_);
            // The item positions are read 100 ms after the show event, when the menu has had time
            // to be placed. Passing the menu as context drops the call if the menu is destroyed
            // first.
            QTimer::singleShot(100, menu, [menu, prefix] {
                for (QAction *action : menu->actions())
                    if (!action->isSeparator())
                        say(prefix + action->text() + QLatin1Char(' ') +
                            point(menu->mapToGlobal(menu->actionGeometry(action).center())));
                // Printed after the items, so whoever has seen this line can rely on the positions
                // of the whole menu being in the output.
                say(prefix + QStringLiteral("ready"));
            });
        }
        return false;
    }

private:
    int popovers_ = 0;
    int menus_ = 0;
};

// Not run by itself: the window that AnnotationToolRowDesktopTest drives.
TEST(AnnotationToolRowProbe, DISABLED_Serve)
{
    QWidget window;
    window.setWindowTitle(probeTitle);
    window.setFixedSize(1100, 420);
    // The row is a child of the window but lives on the stack. Declared after the window, it is
    // destroyed first and leaves its parent; in the reverse order the window would delete it as
    // its child.
    AnnotationToolRow row(
        true, Tool::pen, InClassTokens::TraySize::regular, [] { say(QStringLiteral("event undo")); },
        [] { say(QStringLiteral("event redo")); }, [] { say(QStringLiteral("event clear")); },
        [] { say(QStringLiteral("event delete")); }, annotationRow, &window);
    row.move(30, 300);
    row.resize(row.sizeHint());
    row.onToolChanged = [](Tool tool) { say(QStringLiteral("event tool %1").arg(int(tool))); };
    row.onAllowParticipantToggled = [](bool on) { say(QStringLiteral("event allow %1").arg(on ? "on" : "off")); };
    row.onColorChanged = [](const QColor &color) { say(QStringLiteral("event color ") + color.name()); };
    PopupReporter reporter;
    // Installed on the application, the filter sees the show events of popups that are not
    // children of the window and did not exist when the probe started.
    qApp->installEventFilter(&reporter);

    QString last;
    QTimer poll;
    // The state is polled every 20 ms and printed only when it differs from the last one printed.
    // A state that comes and goes between two polls can therefore leave no line.
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        // One digit for each tool chip in the order of toolChips, so 010000 means that the second
        // chip alone is lit.
        QString lit;
        for (AnnotationChipView *chip : row.toolChips())
            lit += chip->isSelected() ? QLatin1Char('1') : QLatin1Char('0');
        const auto open = [](QWidget *w) { return w && w->isVisible() ? 1 : 0; };
        int colour = 0, width = 0;
        // Adds up the visible popovers of each kind. One that has not been created yet counts as
        // closed, the same as one that is hidden.
        for (AnnotationPopover *popover : row.findChildren<AnnotationPopover *>())
            (popover->findChild<AnnotationSwatchButton *>() ? colour : width) += open(popover);
        // The field order and spelling are matched as a whole line by stateIs, so a change here
        // must be made in the expected strings of the driving test too.
        const QString state = QStringLiteral("state lit=%1 colour=%2 width=%3 allow=%4 undo=%5")
                                  .arg(lit)
                                  .arg(colour)
                                  .arg(width)
                                  .arg(row.allowToggle()->isOn() ? 1 : 0)
                                  .arg(row.undoChip()->look().fill.name(QColor::HexArgb));
        if (state != last)
            say(last = state);
    });
    poll.start(20);

    window.show();
    // The delay lets the window manager place the window before the points are turned into screen
    // coordinates. A window moved later would leave the printed points wrong.
    QTimer::singleShot(300, &window, [&] {
        const auto centre = [](QWidget *w) { return point(w->mapToGlobal(w->rect().center())); };
        // Index 3 is the shapes chip, the same place as the fourth digit of lit, which the driving
        // test expects to be set after a shape is picked.
        say(QStringLiteral("probe shapes ") + centre(row.toolChips()[3]));
        say(QStringLiteral("probe colour ") + centre(row.colorChip()));
        say(QStringLiteral("probe width ") + centre(row.widthChip()));
        say(QStringLiteral("probe undo ") + centre(row.undoChip()));
        say(QStringLiteral("probe more ") + centre(row.moreChip()));
        say(QStringLiteral("probe switch ") + centre(row.allowToggle()));
        say(QStringLiteral("probe outside ") + point(window.mapToGlobal(QPoint(550, 120))));
        say(QStringLiteral("probe below ") + point(window.mapToGlobal(QPoint(60, 400))));
        // Must stay the last of the probe lines: the driving test waits for it and then reads the
        // points.
        say(QStringLiteral("probe ready"));
    });
    // Blocks for as long as the window is served. The lambdas above hold the row and other locals
    // by reference, so this function must not return while they can still run.
    QApplication::exec();
}

class AnnotationToolRowDesktopTest : public DesktopSuite {
protected:
    static QPoint pointIn(ChildProcess &probe, const QString &pattern)
    {
        // Accepts only non-negative whole coordinates after the given words, as in "probe undo 412
        // 331". With no such line the result is (-1, -1).
        const auto match = probe.waitForLine(QRegularExpression(QStringLiteral("^%1 (\\d+) (\\d+)$").arg(pattern)));
        return match ? QPoint(match->captured(1).toInt(), match->captured(2).toInt()) : QPoint(-1, -1);
    }
    static QStringList moveTo(QPoint p)
    {
        return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    }
    static bool xdotool(const QStringList &arguments)
    {
        return display->run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // The move and the click go into one xdotool call, so the pointer is at the point when button
    // 1 goes down.
    static bool clickAt(QPoint p) { return xdotool(moveTo(p) + QStringList {QStringLiteral("click"), "1"}); }
    // Waits for the state line that follows the latest report.
    static bool stateIs(ChildProcess &probe, const QString &state)
    {
        // The text is escaped and anchored at both ends, so callers have to give all the fields of
        // the state and not only the one they care about.
        return probe
            .waitForLine(QRegularExpression(QStringLiteral("^state ") + QRegularExpression::escape(state) + "$"))
            .has_value();
    }
    static int count(const ChildProcess &probe, const QString &prefix)
    {
        // Counts what has been printed so far and does not wait. Call it after waiting for a line
        // that comes later than the reports in question.
        return int(linesStartingWith(probe.output(), prefix).size());
    }
    // Picks an item of the `menu`th menu shown, once it is open.
    static bool pick(ChildProcess &probe, const QString &title, int menu)
    {
        const QString prefix = QStringLiteral("menu %1 ").arg(menu);
        if (!probe.waitForLine(QRegularExpression(QStringLiteral("^") + prefix + "ready$")))
            return false;
        // The space after the title keeps an item from matching another whose title merely begins
        // the same way. No match, or more than one, fails the pick instead of clicking a doubtful
        // place.
        const QStringList items = linesStartingWith(probe.output(), prefix + title + " ");
        if (items.size() != 1)
            return false;
        // "menu 1 矩形 500 260" splits into five parts, with x at index 3 and y at index 4. A title
        // containing a space would shift them.
        const QStringList parts = items.first().split(QLatin1Char(' '));
        return clickAt(QPoint(parts[3].toInt(), parts[4].toInt()));
    }
};

TEST_F(AnnotationToolRowDesktopTest, MenusPopoversPressesAndTheSwitchUnderAWindowManager)
{
    // Starts this same binary again with arguments that select the disabled serve test, in an
    // environment that points it at the test's own display.
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("AnnotationToolRowProbe.DISABLED_Serve")),
                       display->environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe ready$")))) << probe.output().toStdString();
    const QPoint shapes = pointIn(probe, QStringLiteral("probe shapes"));
    const QPoint colour = pointIn(probe, QStringLiteral("probe colour"));
    const QPoint width = pointIn(probe, QStringLiteral("probe width"));
    const QPoint undo = pointIn(probe, QStringLiteral("probe undo"));
    const QPoint more = pointIn(probe, QStringLiteral("probe more"));
    const QPoint toggle = pointIn(probe, QStringLiteral("probe switch"));
    const QPoint outside = pointIn(probe, QStringLiteral("probe outside"));
    const QPoint below = pointIn(probe, QStringLiteral("probe below"));
    const QStringList windows = display->windowsTitled(probeTitle);
    ASSERT_EQ(windows.size(), 1);
    // With --sync xdotool returns once the window is active, so the clicks that follow do not
    // compete with the activation.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()}));
    const QString idle = QStringLiteral("colour=0 width=0 allow=0 undo=#00000000");
    // The probe builds its row with the pen selected, which lights the second chip.
    ASSERT_TRUE(stateIs(probe, QStringLiteral("lit=010000 ") + idle)) << probe.output().toStdString();

    // The shapes chip opens the real menu; "矩形" lights the shapes chip and reports rect.
    ASSERT_TRUE(clickAt(shapes));
    ASSERT_TRUE(pick(probe, QStringLiteral("矩形"), 1)) << probe.output().toStdString();
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event tool %1$").arg(int(Tool::rect)))));
    EXPECT_TRUE(stateIs(probe, QStringLiteral("lit=000100 ") + idle));

    // "选择" in the "more" menu leaves every chip unlit.
    ASSERT_TRUE(clickAt(more));
    // The probe numbers menus in the order they show, so this one is 2 after the shapes menu.
    // Opening another menu earlier in the test would shift the number.
    ASSERT_TRUE(pick(probe, QStringLiteral("选择"), 2)) << probe.output().toStdString();
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event tool %1$").arg(int(Tool::select)))));
    EXPECT_TRUE(stateIs(probe, QStringLiteral("lit=000000 ") + idle));

    // Each popover opens on its chip, closes on a second click and on a click outside, and opens
    // again afterwards; the closing click opens nothing.
    const struct {
        QPoint chip;
        const char *kind, *open;
    } popovers[] {{colour, "colour", "colour=1 width=0"}, {width, "width", "colour=0 width=1"}};
    const QString closed = QStringLiteral("lit=000000 colour=0 width=0 allow=0 undo=#00000000");
    // Mirrors the probe's popover counter over both turns of the loop. Each chip opens its popover
    // three times, so the colour turn expects 1 to 3 and the width turn 4 to 6.
    int shown = 0;
    for (const auto &p : popovers) {
        SCOPED_TRACE(p.kind);
        const QString open = QStringLiteral("lit=000000 %1 allow=0 undo=#00000000").arg(p.open);
        ASSERT_TRUE(clickAt(p.chip));
        EXPECT_TRUE(
            probe.waitForLine(QRegularExpression(QStringLiteral("^event popover %1 %2$").arg(p.kind).arg(++shown))));
        EXPECT_TRUE(stateIs(probe, open));
        ASSERT_TRUE(clickAt(p.chip));
        EXPECT_TRUE(stateIs(probe, closed));
        ASSERT_TRUE(clickAt(p.chip));
        EXPECT_TRUE(
            probe.waitForLine(QRegularExpression(QStringLiteral("^event popover %1 %2$").arg(p.kind).arg(++shown))));
        EXPECT_TRUE(stateIs(probe, open));
        ASSERT_TRUE(clickAt(outside));
        EXPECT_TRUE(stateIs(probe, closed));
        ASSERT_TRUE(clickAt(p.chip));
        EXPECT_TRUE(
            probe.waitForLine(QRegularExpression(QStringLiteral("^event popover %1 %2$").arg(p.kind).arg(++shown))));
        ASSERT_TRUE(clickAt(outside));
        EXPECT_TRUE(stateIs(probe, closed));
    }
    // A closing click that opened a popover again would add a report and push the total above the
    // six expected openings.
    EXPECT_EQ(count(probe, QStringLiteral("event popover ")), shown);

    // A press on a chip released outside it reports nothing and restores the look.
    ASSERT_TRUE(xdotool(moveTo(undo) + QStringList {QStringLiteral("mousedown"), "1"}));
    // The press look is black at an alpha of 0.05: 0.05 × 255 is 12.75, rounded to 13, or 0d in
    // hexadecimal. The button is held until this state is seen, so the polling cannot miss it.
    EXPECT_TRUE(stateIs(probe, QStringLiteral("lit=000000 colour=0 width=0 allow=0 undo=#0d000000")));
    ASSERT_TRUE(xdotool(moveTo(below) + QStringList {QStringLiteral("mouseup"), "1"}));
    EXPECT_TRUE(stateIs(probe, closed));
    EXPECT_EQ(count(probe, QStringLiteral("event undo")), 0);
    // The same chip pressed and released in place does report, which shows that the silence before
    // came from the release outside and not from a missed chip.
    ASSERT_TRUE(clickAt(undo));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event undo$"))));

    // The switch flips on each press.
    ASSERT_TRUE(clickAt(toggle));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event allow on$"))));
    EXPECT_TRUE(stateIs(probe, QStringLiteral("lit=000000 colour=0 width=0 allow=1 undo=#00000000")));
    ASSERT_TRUE(clickAt(toggle));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event allow off$"))));
    // The closing totals cover the whole run: one undo from the full click, and two tool reports
    // from the two menu picks. A popover or switch click that also changed the tool would show up
    // here.
    EXPECT_EQ(count(probe, QStringLiteral("event undo")), 1);
    EXPECT_EQ(count(probe, QStringLiteral("event tool ")), 2);
}

} // namespace
