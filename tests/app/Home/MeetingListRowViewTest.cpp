/*
 * Checks how a meeting record becomes the text of a list row, and when that row answers a click.
 * The time block and the meta items come from static functions, so they are compared as values
 * without a window; the click test builds real rows and sends mouse events. The reference time is
 * fixed at 08:00 on 5 March 2026 in Shanghai, so "today" and "tomorrow" do not depend on the
 * machine's date or zone.
 */
#include "app/Home/MeetingListRowView.h"

#include "tests/app/Home/HomeTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using MeetingNative::PortalMeeting;

// Must stay above now: objects at namespace scope are initialised from top to bottom, and now is
// computed through at(), which reads this zone.
const QTimeZone shanghai("Asia/Shanghai");

std::int64_t at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), shanghai).toSecsSinceEpoch();
}

const QDateTime now = QDateTime::fromSecsSinceEpoch(at(5, 8, 0), shanghai);

// Leaves the stamps and the replay address at their defaults, so a test sets just the ones it is
// about.
PortalMeeting meeting(const QString &status)
{
    PortalMeeting m;
    m.title = QStringLiteral("产品周会");
    m.roomNo = QStringLiteral("123456789");
    m.hostName = QStringLiteral("王小明");
    m.status = status;
    return m;
}

TEST(MeetingListRowViewTest, TheTimeBlockTakesTheFirstStampThatIsSet)
{
    PortalMeeting m = meeting(QStringLiteral("scheduled"));
    // Zero means not set, so the choice falls through to startedAt: 09:30 on the 5th, the same day
    // as now.
    m.scheduledStart = 0;
    m.startedAt = at(5, 9, 30);
    m.endedAt = at(5, 11, 0);
    m.scheduledEnd = at(6, 10, 0); // never used
    EXPECT_EQ(MeetingListRowView::lead(m, now, shanghai).time, (HomeCardTimeText {"09:30", "今天"}));
    // scheduledStart wins over the stamps still set below it, and the 6th is one day after now.
    m.scheduledStart = at(6, 14, 5);
    EXPECT_EQ(MeetingListRowView::lead(m, now, shanghai).time, (HomeCardTimeText {"14:05", "明天"}));
    // scheduledEnd still holds 6 March, 10:00, yet the dash appears, which shows that it is no
    // fallback.
    m.scheduledStart = m.startedAt = m.endedAt = 0;
    EXPECT_EQ(MeetingListRowView::lead(m, now, shanghai).time, (HomeCardTimeText {"—", ""}));
}

TEST(MeetingListRowViewTest, StatusChipsFollowTheRawStatus)
{
    struct Case {
        QString status;
        std::optional<HomeCardChip> chip;
    };
    // An unknown status is shown as its own trimmed text in the normal style; one made of blanks
    // gives no chip at all.
    const Case cases[] = {
        {"active", HomeCardChip {"进行中", HomeCardChipStyle::live}},
        {"ended", HomeCardChip {"已结束", HomeCardChipStyle::done}},
        {"cancelled", HomeCardChip {"已取消", HomeCardChipStyle::done}},
        {"scheduled", HomeCardChip {"预约中", HomeCardChipStyle::normal}},
        {"  paused ", HomeCardChip {"paused", HomeCardChipStyle::normal}},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto items = MeetingListRowView::metaItems(meeting(c.status));
        // An assertion, since the next lines index the first two items.
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items[0], HomeCardMetaItem::text("会议号 123 456 789")) << c.status.toStdString();
        EXPECT_EQ(items[1], HomeCardMetaItem::text("主持人 王小明"));
        if (c.chip) {
            ASSERT_EQ(items.size(), 3u) << c.status.toStdString();
            EXPECT_EQ(items[2], HomeCardMetaItem::makeChip(*c.chip)) << c.status.toStdString();
        } else {
            EXPECT_EQ(items.size(), 2u) << c.status.toStdString();
        }
    }
}

TEST(MeetingListRowViewTest, ARowThatOpensNothingIsInert)
{
    PortalMeeting ended = meeting(QStringLiteral("ended"));
    MeetingListRowView inert(ended, now, shanghai);
    inert.resize(640, 80);
    inert.show();
    int taps = 0;
    inert.onTap = [&] { ++taps; };
    QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(300, 30));
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(inert.clickable());
    EXPECT_EQ(inert.cursor().shape(), Qt::ArrowCursor);

    // The replay address alone makes the same ended meeting open something. Both rows share the
    // counter, so a value of 1 comes from this click.
    ended.replayUrl = QStringLiteral("https://example.invalid/replay/1");
    MeetingListRowView replay(ended, now, shanghai);
    replay.resize(640, 80);
    replay.show();
    replay.onTap = [&] { ++taps; };
    QTest::mouseClick(&replay, Qt::LeftButton, {}, QPoint(300, 30));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(replay.actionButtons().empty());
    // Title, meta items and chip label are joined with full-width commas into what a screen reader
    // announces.
    EXPECT_EQ(replay.accessibleName(), QStringLiteral("产品周会，会议号 123 456 789，主持人 王小明，已结束"));
    EXPECT_EQ(replay.titleLabel()->text(), QStringLiteral("产品周会"));
}

} // namespace
