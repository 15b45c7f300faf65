/*
 * Checks the side column as a whole and then its rows on their own. The column tests share a
 * fixture that fills a column of fixed size through update(), reads the resulting stack back with
 * describe() or rowsOf(), and records every callback as a line of text. The row tests build single
 * rows and look at accessible names, at text cut to a width and at the painted pixels. Whether the
 * column rebuilt its rows is told by guarded pointers to old rows, which turn null only after the
 * pending deletions have been flushed.
 */
#include "app/Home/HomeSideColumnView.h"

#include "app/Home/HomeRecentRowView.h"
#include "app/Home/HomeScheduleRowView.h"
#include "app/Home/HomeSideDayLabel.h"
#include "app/Home/HomeSideEmptyLabel.h"
#include "app/Home/HomeSideHeadRow.h"
#include "app/Home/HomeSideRowStyles.h"
#include "app/Home/HomeSideStatusRow.h"
#include "app/Home/HomeTodoRowView.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeTestSupport.h"
#include "tests/app/PixelProbe.h"

#include <QAccessible>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::test;
using Content = HomeSideColumnView::Content;

// What each view of the stack is, in order, as short names.
QStringList describe(const HomeSideColumnView &column)
{
    QStringList names;
    for (QWidget *view : column.rows()) {
        // The date and weekday labels are recognised by identity and the other views by their
        // class. Whatever matches nothing is called a spacer, so a new kind of row would turn up
        // under that name until it gets a branch here.
        if (view == column.dateLabel())
            names << "date:" + column.dateLabel()->text();
        else if (view == column.weekdayLabel())
            names << "weekday:" + column.weekdayLabel()->text();
        else if (auto *s = qobject_cast<HomeSideStatusRow *>(view))
            names << "status:" + s->text();
        else if (auto *d = qobject_cast<HomeSideDayLabel *>(view))
            names << "day:" + d->title() + "/" + d->detail();
        else if (auto *e = qobject_cast<HomeSideEmptyLabel *>(view))
            names << "empty:" + e->text();
        else if (auto *h = qobject_cast<HomeSideHeadRow *>(view))
            names << "head:" + h->title() + "/" + h->linkTitle();
        else if (auto *r = qobject_cast<HomeScheduleRowView *>(view))
            names << "schedule:" + r->row().title;
        else if (auto *r = qobject_cast<HomeRecentRowView *>(view))
            names << "recent:" + r->row().title;
        else if (auto *r = qobject_cast<HomeTodoRowView *>(view))
            names << "todo:" + r->row().title;
        else
            names << "spacer";
    }
    return names;
}

// Every list is filled, and today mixes a live meeting that has a number with a class that has
// none. Tests that need less start from this and clear parts of it.
Content full()
{
    Content c;
    c.date = "3月5日";
    c.weekday = "星期四";
    c.tomorrowDetail = "3月6日";
    c.status = "今日 2 项安排 · 1 项进行中";
    // In order: whether it is a meeting, the title, the time, the detail, whether it is live, and
    // the meeting number. The class's empty number is what makes its row inert.
    c.today = {{true, "周会", "09:30", "", true, "123456789"}, {false, "数学", "14:00", "王老师", false, ""}};
    c.tomorrow = {{true, "评审", "10:00", "", false, "987654321"}};
    c.recent = {{"回放一", "3月1日", "45分钟"}, {"回放二", "3月2日", "1小时"}};
    c.todo = {{"语文", "明天 09:00", "进入"}};
    c.footer = "隐私政策  版本 1.0 · 安全退出";
    return c;
}

// Each callback appends one line to calls, so a test can compare both what was called and in which
// order. The size is fixed because the footer and border checks use absolute positions.
struct HomeSideColumn : ::testing::Test {
    HomeSideColumn()
    {
        column = std::make_unique<HomeSideColumnView>();
        column->resize(360, 900);
        column->onAllSchedule = [this] { calls << "allSchedule"; };
        column->onAllReplay = [this] { calls << "allReplay"; };
        column->onAllTodo = [this] { calls << "allTodo"; };
        column->onOpenRecent = [this](int i) { calls << QStringLiteral("recent %1").arg(i); };
        column->onOpenTodo = [this](int i) { calls << QStringLiteral("todo %1").arg(i); };
        column->onOpenScheduleMeeting = [this](const QString &no) { calls << "meeting " + no; };
        column->onPrivacy = [this] { calls << "privacy"; };
        column->show();
    }
    // Collects the rows of one class in stack order, across sections: schedule rows of today come
    // first, then those of tomorrow. The pointers are good only until the column rebuilds its
    // rows.
    template <typename T> std::vector<T *> rowsOf() const
    {
        std::vector<T *> found;
        for (QWidget *view : column->rows())
            if (auto *row = qobject_cast<T *>(view))
                found.push_back(row);
        return found;
    }
    void click(QWidget *view) { QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2, 10)); }

    // Held by pointer so that a test can destroy the column early while calls stays readable.
    std::unique_ptr<HomeSideColumnView> column;
    QStringList calls;
};

TEST_F(HomeSideColumn, BuildsEveryRowInOrder)
{
    column->update(full());
    EXPECT_EQ(describe(*column),
              (QStringList {"date:3月5日", "weekday:星期四", "status:今日 2 项安排 · 1 项进行中", "day:今天/3月5日",
                            "schedule:周会", "schedule:数学", "day:明天/3月6日", "schedule:评审", "head:最近/全部回放",
                            "recent:回放一", "recent:回放二", "head:待办课程/全部待办", "todo:语文", "spacer"}));
    EXPECT_EQ(column->footerButton()->footerText(), QStringLiteral("隐私政策  版本 1.0 · 安全退出"));
    EXPECT_EQ(column->footerButton()->accessibleName(), QStringLiteral("隐私政策  版本 1.0 · 安全退出"));
    // The footer hangs from the bottom edge: 22 in from each side leaves 360 - 44 = 316 of width,
    // and 8 below its 30 of height puts its top at 900 - 8 - 30 = 862.
    EXPECT_EQ(column->footerButton()->geometry(), QRect(22, 900 - 8 - 30, 360 - 44, 30));
}

TEST_F(HomeSideColumn, EmptyListsShowTheirTextsAndNoTomorrow)
{
    Content c = full();
    c.today.clear();
    c.tomorrow.clear();
    c.recent.clear();
    c.todo.clear();
    // The date and status lines are shown as given, so the status still speaks of two items
    // although the lists are empty. Tomorrow loses its day label too, while the other sections
    // keep their heading above a text.
    column->update(c);
    EXPECT_EQ(describe(*column),
              (QStringList {"date:3月5日", "weekday:星期四", "status:今日 2 项安排 · 1 项进行中", "day:今天/3月5日",
                            "empty:今天没有安排", "head:最近/全部回放", "empty:还没有回放", "head:待办课程/全部待办",
                            "empty:暂无待办课程", "spacer"}));
}

TEST_F(HomeSideColumn, EveryRowCallsItsCallbackWithItsIndex)
{
    column->update(full());
    // The rows are gathered once for all the clicks. That holds because the callbacks only record
    // and nothing here updates the column in between.
    const auto schedule = rowsOf<HomeScheduleRowView>();
    const auto recent = rowsOf<HomeRecentRowView>();
    const auto heads = rowsOf<HomeSideHeadRow>();
    click(rowsOf<HomeSideStatusRow>()[0]);
    click(schedule[0]);
    click(schedule[1]); // no meeting number: inert
    // Index 2 is tomorrow's meeting, so its callback is shown to carry its own number rather than
    // one from today's list.
    click(schedule[2]);
    click(heads[0]);
    click(recent[1]);
    click(heads[1]);
    click(rowsOf<HomeTodoRowView>()[0]);
    click(column->footerButton());
    // Nine clicks leave eight lines, because the class without a number adds none. The recent and
    // to-do indexes count from 0 within their own lists.
    EXPECT_EQ(calls, (QStringList {"allSchedule", "meeting 123456789", "meeting 987654321", "allReplay", "recent 1",
                                   "allTodo", "todo 0", "privacy"}));
}

TEST_F(HomeSideColumn, CallbacksHoldTheColumnWeakly)
{
    column->update(full());
    // The callbacks are copied out because the buttons holding them go away with the column.
    // Called afterwards they have to do nothing; reaching into the destroyed column would be
    // undefined behaviour.
    const std::function<void()> tap = rowsOf<HomeRecentRowView>()[0]->onTap;
    const std::function<void()> footer = column->footerButton()->onTap;
    column.reset();
    tap();
    footer();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HomeSideColumn, TheDateFontRebuildsOnlyWhenItChanges)
{
    column->setDateFontSize(40); // before any content: stored, nothing shown
    EXPECT_TRUE(column->rows().empty());
    column->update(full());
    // The size is given in pixels and the font is set in points, at 0.75 point to a pixel: 40
    // becomes 30 and, later, 32 becomes 24.
    EXPECT_DOUBLE_EQ(column->dateLabel()->font().pointSizeF(), 40 * 0.75);
    EXPECT_EQ(column->dateLabel()->font().weight(), QFont::Bold);
    // Any row from the first build serves as a witness: it survives as long as the column does not
    // rebuild.
    QPointer<QWidget> firstStatus = rowsOf<HomeSideStatusRow>()[0];
    column->setDateFontSize(40);
    // Rows dropped by a rebuild are deleted later, through the event queue. Flushing those
    // deletions makes the check below meaningful; without it the pointer would still be set even
    // after a rebuild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstStatus);
    column->setDateFontSize(32);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstStatus);
    EXPECT_DOUBLE_EQ(column->dateLabel()->font().pointSizeF(), 32 * 0.75);
}

TEST_F(HomeSideColumn, TheBorderMovesWithTheColumnsPlace)
{
    column->update(full());
    QImage beside = renderWidget(*column);
    // Two points tell the placements apart: (0, 450) is on the left edge halfway down and (180, 0)
    // on the top edge halfway across. The line is on the left beside the main area and on top
    // below it, and the other edge stays white.
    EXPECT_TRUE(closeTo(beside.pixelColor(0, 450), HomeTheme::lineStrong));
    EXPECT_TRUE(closeTo(beside.pixelColor(180, 0), Qt::white));
    QPointer<QWidget> row = rowsOf<HomeSideStatusRow>()[0];
    column->setTwoSection(true);
    QImage below = renderWidget(*column);
    EXPECT_TRUE(closeTo(below.pixelColor(180, 0), HomeTheme::lineStrong));
    EXPECT_TRUE(closeTo(below.pixelColor(0, 450), Qt::white));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row); // no rebuild
}

TEST(HomeSideRowsTest, ScheduleRowsSpeakOnlyWhenTheyOpenSomething)
{
    // The spoken name joins the title, the time and, while live, the marker with commas. The
    // meeting number is left out of it.
    HomeScheduleRowView live({true, "周会", "09:30", "", true, "123"});
    EXPECT_EQ(live.accessibleName(), QStringLiteral("周会,09:30,进行中"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&live)->role(), QAccessible::Button);
    HomeScheduleRowView plain({true, "周会", "09:30", "", false, "123"});
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("周会,09:30"));
    // Without a meeting number there is nothing to open, so the row takes no clicks and has no
    // accessible name.
    HomeScheduleRowView inert({false, "数学", "14:00", "王老师", false, ""});
    EXPECT_EQ(inert.accessibleName(), QString());
    EXPECT_FALSE(inert.clickable());
    // The detail follows the time after a middle dot. When it is empty the dot goes too, as the
    // live row shows with its bare time.
    EXPECT_EQ(HomeScheduleRowView::metaText(inert.row()), QStringLiteral("14:00 · 王老师"));
    EXPECT_EQ(HomeScheduleRowView::metaText(live.row()), QStringLiteral("09:30"));
}

TEST(HomeSideRowsTest, ScheduleRowsDrawTheirKindAndLiveMarker)
{
    HomeScheduleRowView meetingRow({true, "周会", "09:30", "", true, "123"});
    HomeScheduleRowView classRow({false, "数学", "14:00", "", false, ""});
    for (HomeScheduleRowView *row : {&meetingRow, &classRow})
        row->resize(300, 46);
    const QImage m = renderWidget(meetingRow);
    const QImage c = renderWidget(classRow);
    // Icon tiles at (0, 7, 32, 32): a surface fill with a line for meetings, brand soft for classes.
    EXPECT_TRUE(closeTo(m.pixelColor(3, 23), HomeTheme::surface2));
    EXPECT_TRUE(closeTo(m.pixelColor(0, 23), HomeTheme::lineStrong, 40));
    EXPECT_TRUE(closeTo(c.pixelColor(3, 23), HomeTheme::brandSoft2));
    // The live dot and text at the right edge, only while live.
    EXPECT_GT(countPixels(m, HomeTheme::successGreen, 30, QRect(200, 28, 100, 10)), 6);
    EXPECT_EQ(countPixels(c, HomeTheme::successGreen, 30, QRect(200, 28, 100, 10)), 0);
    // The row is 46 high, so y = 45 is its last line of pixels, where the hairline is drawn.
    EXPECT_TRUE(closeTo(m.pixelColor(150, 45), HomeTheme::hairline));
}

// A meta line that does not fit is cut before a number with "…", never inside one: "123 456" of
// 123 456 789 would read as another meeting.
TEST(HomeSideRowsTest, AScheduleMetaLineNeverShowsPartOfANumber)
{
    const QFont font = homeScheduleRowStyle.metaFont.font();
    const QString meta = QStringLiteral("09:30–10:30 · 123 456 789");
    // Measured with the same font that is passed to fittedMeta, so each width below sits exactly
    // on a boundary and one pixel less falls just under it.
    const auto width = [&](const QString &text) { return HomeSideRow::textWidth(text, font); };
    // Each case is a text, the width it gets and what should remain. One pixel short of the full
    // text drops the whole number together with its dot; one pixel short of that result leaves
    // only the ellipsis, and at a width of 1 not even that fits. The last case has no number at
    // the cut, so the name may be split between characters.
    const struct {
        QString text;
        double width;
        QString shown;
    } cases[] = {
        {meta, width(meta), meta},
        {meta, width(meta) - 1, QStringLiteral("09:30–10:30…")},
        {meta, width(QStringLiteral("09:30–10:30…")), QStringLiteral("09:30–10:30…")},
        {meta, width(QStringLiteral("09:30–10:30…")) - 1, QStringLiteral("…")},
        {meta, 1, QString()},
        {QStringLiteral("14:00 · 王老师和李老师"), width(QStringLiteral("14:00 · 王老…")),
         QStringLiteral("14:00 · 王老…")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(HomeScheduleRowView::fittedMeta(c.text, font, c.width), c.shown);
    }
}

// The meta line takes the row's width up to the live marker: a long meeting number is drawn whole
// where it fits, and a live row's meta stops before the marker.
TEST(HomeSideRowsTest, AScheduleMetaLineUsesTheRowsWidth)
{
    const HomeScheduleRowStyle &st = homeScheduleRowStyle;
    const QString detail = QStringLiteral("123 456 789");
    const HomeScheduleRow plainRow {true, "周会", "09:30–10:30", detail, false, "123456789"};
    const QString meta = HomeScheduleRowView::metaText(plainRow);
    // Where the meta line begins: the badge's left edge, its text with the inset on both sides,
    // then the gap after the badge.
    const double metaX = st.badgeOrigin.x() + HomeSideRow::textWidth(QStringLiteral("会议"), st.badgeFont.font()) +
                         2 * st.badgeTextInset.x() + st.metaGap;
    const double metaWidth = HomeSideRow::textWidth(meta, st.metaFont.font());
    ASSERT_GT(metaWidth, 180) << "the case needs a meta line wider than a fixed 180";
    // Renders a row of the given width, crops the strip holding the meta line and returns the
    // bounds of its muted text in the row's own coordinates. Transparent pixels are skipped, since
    // their colour means nothing.
    const auto metaBounds = [&](const HomeScheduleRow &row, int rowWidth) {
        HomeScheduleRowView view(row);
        view.resize(rowWidth, st.height);
        const QImage image = renderWidget(view);
        const QRect area(int(metaX), int(st.metaTop), rowWidth - int(metaX), 17);
        return paintedBounds(image.copy(area),
                             [](const QColor &c) {
                                 return c.alpha() > 0 &&
                                        closeTo(QColor(c.red(), c.green(), c.blue()), HomeTheme::mutedSoft, 60);
                             })
            .translated(area.topLeft());
    };
    // Just wide enough for the full line with 4 pixels to spare, so the live marker in the second
    // half of the test has to take its room from the meta text.
    const int wide = int(std::ceil(metaX + metaWidth)) + 4;
    EXPECT_GE(metaBounds(plainRow, wide).right(), metaX + metaWidth - 4) << "the whole number is drawn";

    HomeScheduleRow liveRow = plainRow;
    liveRow.isLive = true;
    // The marker is laid out from the right edge, so its left end depends on the width of its text
    // and the inset.
    const double dotLeft =
        wide - HomeSideRow::textWidth(QStringLiteral("进行中"), st.badgeFont.font()) - st.liveRightInset;
    const QRect live = metaBounds(liveRow, wide);
    EXPECT_LT(live.right(), dotLeft - st.metaLiveGap + 1) << "the meta line stops before the live marker";
    // The same width passed to the fitting function drops the entire number, which confirms that
    // the painted line ended early by being cut there and not by being overdrawn.
    EXPECT_EQ(HomeScheduleRowView::fittedMeta(meta, st.metaFont.font(), dotLeft - st.metaLiveGap - metaX),
              QStringLiteral("09:30–10:30…"));
}

TEST(HomeSideRowsTest, TodoActionTextIsHighlightedOnlyForEnter)
{
    // Addresses are compared, so the result has to be the theme's own colour object; another
    // colour of equal value would not pass. An empty action counts as an ordinary one.
    EXPECT_EQ(&HomeTodoRowView::actionColor("进入"), &HomeTheme::brandDeep);
    EXPECT_EQ(&HomeTodoRowView::actionColor("已结束"), &HomeTheme::mutedSoft);
    EXPECT_EQ(&HomeTodoRowView::actionColor(""), &HomeTheme::mutedSoft);
}

TEST(HomeSideRowsTest, LongTitlesStopBeforeTheRightBlock)
{
    // Forty and sixty wide characters are far more than 300 pixels can hold, so both lines have to
    // be shortened.
    const HomeRecentRow recent {QString(40, QChar(u'长')), QString(60, QChar(u'元')), "45分钟"};
    HomeRecentRowView row(recent);
    row.resize(300, 40);
    // The width kept free at the right for this row's data. The title has to end at least 6 pixels
    // before it.
    const double R = HomeRecentRowView::rightBlockWidth(recent);
    const QImage image = renderWidget(row);
    const QRect title = paintedBounds(image.copy(0, 4, 300, 16), [](const QColor &c) {
        return c.alpha() > 0 && closeTo(QColor(c.red(), c.green(), c.blue()), HomeTheme::navy, 30);
    });
    EXPECT_LE(title.right(), 300 - R - 6);
    // For the second line any ink darker than lightness 230 counts, whatever its colour, and it
    // has to end 4 pixels before the right edge.
    const QRect meta =
        paintedBounds(image.copy(0, 21, 300, 14), [](const QColor &c) { return c.alpha() > 0 && c.lightness() < 230; });
    EXPECT_LE(meta.right(), 300 - 4);
}

} // namespace
