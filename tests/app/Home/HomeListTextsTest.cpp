// The texts and records of the home window's lists: lesson records, the side column's rows and
// day split, the to-do card, the booked meeting's alert lines and the invitation text.
#include "app/Home/HomeMeetingName.h"
#include "app/Home/HomeSideTexts.h"
#include "app/Home/TodoRowView.h"
#include "app/Home/ViewController/HomeMeetingCreatePart.h"
#include "sdk/KeyCenter.h"

#include <gtest/gtest.h>

namespace {

using qv::json::Json;
using Row = MeetingNativeLogic::SideScheduleRow;

// Explicit zones keep the expected clock texts apart from the machine's own zone. New York is here
// for its two clock changes, which move midnight against a plain 24 hour step.
const QTimeZone shanghai("Asia/Shanghai");
const QTimeZone newYork("America/New_York");

// Gives epoch seconds for a wall-clock time in the given zone, with the year fixed at 2026. Starts
// and ends in these tests are in seconds, while durations in the schedule and replay tests are in
// milliseconds.
std::int64_t at(const QTimeZone &zone, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), zone).toSecsSinceEpoch();
}

TEST(HomeListTextsTest, ALessonRecordReadsEachMemberByItsType)
{
    // An empty optional means parse must refuse the value, while an empty QString means a record
    // that merely has no id. The defaults for state and canRate are also what parse must leave
    // when the member is absent or of the wrong type. The large id is 2^53 + 1, which a double
    // cannot hold, so it would come out one off if it were read through one.
    struct Case {
        const char *name;
        Json value;
        std::optional<QString> lessonId; // nothing: no record
        std::int64_t state = 1;
        bool canRate = false;
    } cases[] = {
        {"a string", "x", std::nullopt},
        {"a number", 12, std::nullopt},
        {"an empty object", Json::object(), QString()},
        {"a numeric id", {{"id", 123}}, QStringLiteral("123")},
        {"a whole float id", {{"id", 123.0}}, QStringLiteral("123")},
        {"a fractional id", {{"id", 1.5}}, QStringLiteral("1.5")},
        {"a large id", {{"id", 9007199254740993LL}}, QStringLiteral("9007199254740993")},
        {"id wins", {{"id", "a"}, {"lessonId", "b"}}, QStringLiteral("a")},
        {"a null id counts as absent", {{"id", nullptr}, {"lessonId", "b"}}, QStringLiteral("b")},
        {"lessonId alone", {{"lessonId", 7}}, QStringLiteral("7")},
        {"both null", {{"id", nullptr}, {"lessonId", nullptr}}, QString()},
        {"state as text", {{"state", "2"}}, QString(), 1},
        {"state fractional", {{"state", 2.5}}, QString(), 1},
        {"state whole float", {{"state", 3.0}}, QString(), 3},
        {"canRate true", {{"canRate", true}, {"state", 2}}, QString(), 2, true},
        {"canRate 1", {{"canRate", 1}}, QString(), 1, true},
        {"canRate 0", {{"canRate", 0}}, QString(), 1, false},
        {"canRate text", {{"canRate", "true"}}, QString(), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = HomeLessonItem::parse(c.value);
        // Compares presence first and stops the test on a mismatch, so below the skip both
        // optionals are known to hold a value.
        ASSERT_EQ(item.has_value(), c.lessonId.has_value());
        if (!item)
            continue;
        EXPECT_EQ(item->lessonId, *c.lessonId);
        EXPECT_EQ(item->state, c.state);
        EXPECT_EQ(item->canRate, c.canRate);
    }
    // The timestamps are read more loosely than state: digits in a string count and a fraction is
    // cut off, so 1700002700.9 gives 1700002700. In the table above, state "2" and state 2.5 both
    // fall back to 1.
    const auto full = HomeLessonItem::parse({{"type", "class"},
                                             {"hostName", 5},
                                             {"startTs", "1700000000"},
                                             {"endTs", 1700002700.9},
                                             {"skuName", "诗词"},
                                             {"role", "host"}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->type, QStringLiteral("class"));
    EXPECT_EQ(full->hostName, QString()); // not a text
    EXPECT_EQ(full->startTs, 1700000000);
    EXPECT_EQ(full->endTs, 1700002700);
    EXPECT_EQ(full->skuName, QStringLiteral("诗词"));
}

TEST(HomeListTextsTest, AListReplyKeepsItsObjectsInOrderAndNeedsDataList)
{
    // The string and the number between the two objects are dropped without failing the reply, so
    // four entries give two records and b moves up to index 1.
    const auto list = HomeLessonItem::parseList(
        {{"code", 0}, {"data", {{"list", Json::array({{{"id", "a"}}, "skip", 3, {{"id", "b"}}})}}}});
    ASSERT_TRUE(list);
    // Must stop the test on a wrong size, because the next lines index the list without a check.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].lessonId, QStringLiteral("a"));
    EXPECT_EQ((*list)[1].lessonId, QStringLiteral("b"));
    // No data, data that is not an object, and a list that is not an array each give no list at
    // all, which a caller can tell apart from an empty one.
    for (const Json &reply : {Json {{"code", 0}}, Json {{"data", "x"}}, Json {{"data", {{"list", Json::object()}}}}})
        EXPECT_FALSE(HomeLessonItem::parseList(reply)) << reply.dump();
    // The arguments are the token, the state and the limit; page goes out as 1 with no argument to
    // change it.
    EXPECT_EQ(HomeLessonItem::listBody(QStringLiteral("tok"), 2, 20),
              (Json {{"meetingToken", "tok"}, {"state", 2}, {"page", 1}, {"limit", 20}}));
}

TEST(HomeListTextsTest, DurationTextsTruncate)
{
    // Input is in milliseconds and is cut to whole seconds: 61'999 is 61 s, so 01:01. Hours appear
    // from 3'600'000 on and are not padded; 37'230'500 is 10 x 3600 + 20 x 60 + 30 seconds.
    // Nothing, zero and negatives give the dash, but 999 is positive and gives 00:00.
    const std::pair<std::optional<std::int64_t>, const char *> cases[] = {
        {std::nullopt, "—"},
        {0, "—"},
        {-5, "—"},
        {999, "00:00"},
        {61'999, "01:01"},
        {3'599'999, "59:59"},
        {3'600'000, "1:00:00"},
        {37'230'500, "10:20:30"},
    };
    // The -1 only labels the case without a value in a failure message; the function itself gets
    // the empty optional.
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(HomeSideTexts::durationText(ms), QString::fromUtf8(text)) << ms.value_or(-1);
}

TEST(HomeListTextsTest, ScheduleRowsGoToTodayOrTheNextCalendarDay)
{
    // The expected names are positions in starts, so r2 is the third start. A row may belong to
    // neither day, as with 7 March and the 0 in the first case. In the second case now + 24 h is
    // 00:30 on 9 March, so a 24 hour window would wrongly reach r3. In the third it is 22:30 on 1
    // November and would miss r0 at 23:50.
    struct Case {
        const char *name;
        QTimeZone zone;
        QDateTime now;
        std::vector<std::int64_t> starts;
        std::vector<QString> today;
        std::vector<QString> tomorrow;
    } cases[] = {
        {"an ordinary day",
         shanghai,
         QDateTime(QDate(2026, 3, 5), QTime(8, 0), shanghai),
         {at(shanghai, 3, 5, 0, 0), at(shanghai, 3, 5, 23, 59), at(shanghai, 3, 6, 9, 0), at(shanghai, 3, 7, 0, 0), 0},
         {"r0", "r1"},
         {"r2"}},
        // The day the clocks go forward has 23 hours: now + 24 h is already the day after.
        {"before a clock change",
         newYork,
         QDateTime(QDate(2026, 3, 7), QTime(23, 30), newYork),
         {at(newYork, 3, 7, 23, 45), at(newYork, 3, 8, 10, 0), at(newYork, 3, 8, 23, 59), at(newYork, 3, 9, 0, 30)},
         {"r0"},
         {"r1", "r2"}},
        // The day the clocks go back has 25 hours: now + 24 h is still that day.
        {"before the clocks go back",
         newYork,
         QDateTime(QDate(2026, 10, 31), QTime(23, 30), newYork),
         {at(newYork, 11, 1, 23, 50), at(newYork, 11, 2, 0, 10)},
         {},
         {"r0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        // The title carries the row's index, which lets the split be checked by title alone. The
        // start comes last and is the only member that differs in meaning between rows.
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            rows.push_back({true, QStringLiteral("r%1").arg(i), QStringLiteral("t"), QString(), false,
                            QStringLiteral("n%1").arg(i), c.starts[i]});
        // The zone is passed beside now, so the calendar day is taken where the case says and not
        // where the test runs.
        const auto days = HomeSideTexts::splitByDay(rows, c.now, c.zone);
        std::vector<QString> today, tomorrow;
        for (const auto &row : days.today)
            today.push_back(row.title);
        for (const auto &row : days.tomorrow)
            tomorrow.push_back(row.title);
        // Comparing whole vectors also checks that rows keep their incoming order within each day.
        EXPECT_EQ(today, c.today);
        EXPECT_EQ(tomorrow, c.tomorrow);
    }
}

TEST(HomeListTextsTest, StatusFooterAndAllScheduleTexts)
{
    const HomeScheduleRow live {true, QStringLiteral("周会"), QStringLiteral("09:00"), QString(), true, QString()};
    const HomeScheduleRow idle {false, QStringLiteral("语文"), QStringLiteral("10:00"), QString(), false, QString()};
    // The first number counts all of today's rows, live ones included, and the live part is added
    // only when there is at least one: five rows with two live read as 5 and 2.
    EXPECT_EQ(HomeSideTexts::statusText({}), QStringLiteral("今天没有安排"));
    EXPECT_EQ(HomeSideTexts::statusText({idle, idle}), QStringLiteral("今日 2 项安排"));
    EXPECT_EQ(HomeSideTexts::statusText({live, idle, live, idle, idle}), QStringLiteral("今日 5 项安排 · 2 项进行中"));

    const QString tail = QStringLiteral(" · ") + QString::fromUtf8(HomeSideTexts::kCopyright);
    // The first argument wins, the second stands in when the first is empty, and the dash appears
    // when both are.
    EXPECT_EQ(HomeSideTexts::footerText(QStringLiteral("3"), QStringLiteral("2")), "隐私政策  版本 3" + tail);
    EXPECT_EQ(HomeSideTexts::footerText(QString(), QStringLiteral("2")), "隐私政策  版本 2" + tail);
    EXPECT_EQ(HomeSideTexts::footerText(QString(), QString()), "隐私政策  版本 —" + tail);

    // An empty today still gets its own line ahead of tomorrow's rows, whereas an empty tomorrow
    // adds nothing.
    EXPECT_EQ(HomeSideTexts::allScheduleLines({}, {idle}), (QStringList {"今天没有安排", "明天 10:00  语文"}));
    EXPECT_EQ(HomeSideTexts::allScheduleLines({live}, {}), (QStringList {"今天 09:00  周会"}));
}

TEST(HomeListTextsTest, RecentAndSideTodoRows)
{
    // An untouched record exercises every fallback at once: the default title, the participant
    // role, a general word in place of the date, and the dash for the duration.
    ReplayItem replay;
    EXPECT_EQ(HomeSideTexts::recentRow(replay, shanghai), (HomeRecentRow {"课程回放", "会议 · 参会者 · 课堂", "—"}));
    replay.skuName = QStringLiteral("诗词");
    replay.role = QStringLiteral("host");
    replay.startAt = at(shanghai, 3, 5, 9, 0);
    replay.durationMs = 65'000;
    EXPECT_EQ(HomeSideTexts::recentRow(replay, shanghai), (HomeRecentRow {"诗词", "会议 · 主持人 · 3月5日", "01:05"}));
    // Once a last join time is set, the row's date comes from it and no longer from startAt.
    replay.lastJoinAt = at(shanghai, 4, 1, 9, 0);
    EXPECT_EQ(HomeSideTexts::recentRow(replay, shanghai).meta, QStringLiteral("会议 · 主持人 · 4月1日"));

    // For state 2, canRate beats a star text already present; without canRate the trimmed star
    // text decides between rated and to be rated. State 3 does show its star text, and state 1
    // ignores both. The unknown state 7 reads like state 2 here, while the card in the next test
    // calls an unknown state unknown.
    struct Case {
        std::int64_t state;
        bool canRate;
        const char *star;
        HomeTodoRow row;
    } cases[] = {
        {3, false, " 满意\n", {"课程", "已评价 · 09:00", "满意"}},
        {3, true, "", {"课程", "已完成 · 09:00", ""}},
        {1, true, "满意", {"课程", "待上课 · 09:00", "进入"}},
        {2, true, "满意", {"课程", "待评价 · 09:00", "评价"}},
        {2, false, "满意", {"课程", "已评价 · 09:00", "满意"}},
        {2, false, "", {"课程", "待评价 · 09:00", ""}},
        {7, false, "", {"课程", "待评价 · 09:00", ""}},
    };
    for (const Case &c : cases) {
        HomeLessonItem item;
        item.state = c.state;
        item.canRate = c.canRate;
        item.starText = QString::fromUtf8(c.star);
        item.startTime = QStringLiteral("09:00");
        EXPECT_EQ(HomeSideTexts::todoRow(item), c.row) << c.state << c.canRate << c.star;
    }
    // The default state is 1, and with no start time the separator goes as well, not just the
    // time.
    HomeLessonItem bare;
    bare.skuName = QStringLiteral("诗词");
    EXPECT_EQ(HomeSideTexts::todoRow(bare), (HomeTodoRow {"诗词", "待上课", "进入"}));
}

TEST(HomeListTextsTest, TheToDoCardShowsPeopleTimeChipAndActionsByStateAndRole)
{
    const std::int64_t start = at(shanghai, 3, 5, 9, 0);
    // The expected meta runs people, time, state chip, then the teacher's waiting note. A host
    // sees the student and a participant the teacher, with the role matched in either letter case;
    // without a role both show. A startTs wins a clock text in the given zone, and start + 2700 is
    // 45 minutes later, so 09:45. Without timestamps the record's own display texts are used.
    struct Case {
        const char *name;
        HomeLessonItem item;
        QStringList meta;
        std::vector<TodoRowView::Action> actions;
    } cases[] = {
        {"empty record", {}, {"待上课"}, {TodoRowView::Action::enter}},
        {"teacher sees the student",
         {.participantName = "小明",
          .hostName = "王老师",
          .startTs = start,
          .endTs = start + 2700,
          .state = 2,
          .role = "host"},
         {"学生 小明", "09:00–09:45", "待评价", "等待学生评价"},
         {}},
        {"student sees the teacher, can rate",
         {.participantName = "小明",
          .hostName = "王老师",
          .startTs = start,
          .state = 2,
          .role = "PARTICIPANT",
          .canRate = true},
         {"老师 王老师", "09:00", "待评价"},
         {TodoRowView::Action::rate}},
        {"no role shows both",
         {.participantName = "小明", .hostName = "王老师", .startTime = "周四 9:00", .state = 3, .starText = " 满意 "},
         {"老师 王老师", "学生 小明", "周四 9:00", "满意"},
         {}},
        {"display texts with an end",
         {.startTime = "9:00", .endTime = "9:45", .state = 2, .starText = "满意"},
         {"9:00–9:45", "满意"},
         {}},
        {"an unknown state", {.state = 9}, {"未知"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList meta;
        for (const HomeCardMetaItem &item : TodoRowView::metaItems(c.item, shanghai))
            meta << item.displayText();
        EXPECT_EQ(meta, c.meta);
        EXPECT_EQ(TodoRowView::actions(c.item), c.actions);
    }
    // Blankness is judged on the trimmed name, but a name that is not blank comes back with its
    // spaces untouched.
    EXPECT_EQ(TodoRowView::title({.skuName = "  "}), QStringLiteral("课程"));
    EXPECT_EQ(TodoRowView::title({.skuName = " 诗词 "}), QStringLiteral(" 诗词 "));
}

TEST(HomeListTextsTest, ABookedMeetingsAlertLinesAndInvitation)
{
    MeetingApi::CreatedMeeting created;
    created.meetingNo = QStringLiteral("123456789");
    created.title = QStringLiteral("周会");
    // With neither start nor duration set, their lines are left out instead of being shown empty.
    EXPECT_EQ(HomeMeetingCreatePart::successLines(created, false), (QStringList {"会议号:123456789", "会议主题:周会"}));
    // No zone is given, so this is 09:30 in the machine's local time, and the expected text below
    // relies on the lines being formatted in local time too.
    created.scheduledStart = QDateTime(QDate(2026, 3, 5), QTime(9, 30)).toSecsSinceEpoch();
    created.durationMinutes = 45;
    EXPECT_EQ(HomeMeetingCreatePart::successLines(created, true),
              (QStringList {"会议号:123456789", "会议主题:周会", "开始时间:2026-03-05 09:30", "预计时长:45 分钟",
                            "邀请内容已复制到剪贴板"}));

    using Share = MeetingApi::Result<MeetingApi::ShareInfo>;
    const QString fallback = KeyCenter::MeetingWebURL() + QStringLiteral("/m/123456789");
    // The order of choice is the share text, then its link, then a link built from the meeting
    // number. A failed request takes the same last step as an empty answer, so there is an
    // invitation to copy either way.
    EXPECT_EQ(HomeMeetingCreatePart::inviteText(Share(MeetingApi::ShareInfo {"邀请", "u"}), created.meetingNo), "邀请");
    EXPECT_EQ(HomeMeetingCreatePart::inviteText(Share(MeetingApi::ShareInfo {"", "u"}), created.meetingNo), "u");
    EXPECT_EQ(HomeMeetingCreatePart::inviteText(Share(MeetingApi::ShareInfo {}), created.meetingNo), fallback);
    EXPECT_EQ(HomeMeetingCreatePart::inviteText(Share(MeetingApi::ApiError::network("x")), created.meetingNo),
              fallback);

    // Unlike the card title, the name is returned trimmed, and one made only of whitespace gives
    // the default.
    EXPECT_EQ(quorvaneDefaultMeetingName(QStringLiteral(" \t\n ")), QStringLiteral("参会人"));
    EXPECT_EQ(quorvaneDefaultMeetingName(QStringLiteral(" 王小明 ")), QStringLiteral("王小明"));
    // Only 1 to 3 have a text; 0 and 4 check that both neighbours of the range give an empty one.
    EXPECT_EQ(HomeLessonItem::starTextOfScore(3), QStringLiteral("非常满意"));
    EXPECT_EQ(HomeLessonItem::starTextOfScore(2), QStringLiteral("满意"));
    EXPECT_EQ(HomeLessonItem::starTextOfScore(1), QStringLiteral("不满意"));
    EXPECT_EQ(HomeLessonItem::starTextOfScore(0), QString());
    EXPECT_EQ(HomeLessonItem::starTextOfScore(4), QString());
}

} // namespace
