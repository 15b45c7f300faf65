/*
 * Pins the wording, order and tap behaviour behind the meeting lists: home card times, the
 * schedule window and its side rows, list rows, and the choice, texts and links of replays. The
 * functions under test take the time zone as an argument, and the current time too where it
 * matters, so results do not hang on the clock or zone of the machine. Instants are built from
 * wall-clock times by the two helpers, then handed to the logic, and the returned text is compared
 * in full. The fixture checks the zone data before a test body runs, because wrong offsets would
 * otherwise show up as many puzzling text differences.
 */
#include "app/Meeting/HomeCardDateTimeText.h"
#include "app/Meeting/MeetingNativeLogic.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

using namespace MeetingNativeLogic;
using MeetingNative::PortalMeeting;
using MeetingNative::PortalReplay;
using MeetingNative::ScheduleItem;

// Shanghai stays at UTC+8 all year and serves the plain cases; New York supplies the days that are
// not 24 hours long.
const QTimeZone shanghai("Asia/Shanghai");
// Clocks go forward at 02:00 on 8 March 2026.
const QTimeZone newYork("America/New_York");

// Turns a 2026 wall-clock time in the given zone into epoch seconds, so 5 March 09:07 in Shanghai
// becomes 01:07 UTC that day. New York has no times from 02:00 up to 03:00 on 8 March, and the
// cases keep clear of that hour.
std::int64_t at(const QTimeZone &zone, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), zone).toSecsSinceEpoch();
}

// Gives the same moment as at(), but carried in UTC, so the code under test has to convert it
// before reading a date. Midnight on 5 March in Shanghai arrives here as 4 March 16:00, and
// skipping the conversion would give the wrong day.
QDateTime instant(const QTimeZone &zone, int month, int day, int hour, int minute)
{
    return QDateTime::fromSecsSinceEpoch(at(zone, month, day, hour, minute), QTimeZone::utc());
}

class MeetingListLogicTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so missing zone data is reported
    // once with its cause.
    void SetUp() override { ASSERT_TRUE(shanghai.isValid() && newYork.isValid()) << "time zone data missing"; }
};

TEST_F(MeetingListLogicTest, HomeCardTimeIsInTheCallersZone)
{
    const std::int64_t t = at(shanghai, 3, 5, 9, 7);
    // The month and day have no leading zero, while hours and minutes have two digits. The instant
    // is 01:07 UTC, and New York is still at UTC-5 on this date, which puts it at 20:07 on the day
    // before.
    EXPECT_EQ(homeCardDateTimeText(t, shanghai), QStringLiteral(u"3月5日 09:07"));
    EXPECT_EQ(homeCardDateTimeText(t, newYork), QStringLiteral(u"3月4日 20:07"));
    // These two times lie on either side of the skipped hour. 03:30 is at UTC-4 and 01:30 at
    // UTC-5, so they are one real hour apart and each needs the offset of its own instant.
    EXPECT_EQ(homeCardDateTimeText(at(newYork, 3, 8, 3, 30), newYork), QStringLiteral(u"3月8日 03:30"));
    EXPECT_EQ(homeCardDateTimeText(at(newYork, 3, 8, 1, 30), newYork), QStringLiteral(u"3月8日 01:30"));
    EXPECT_EQ(homeCardDateTimeText(at(shanghai, 12, 31, 23, 59), shanghai), QStringLiteral(u"12月31日 23:59"));
    // One second after the epoch is the smallest time that counts as set. Zero and negative values
    // mean no time and give an empty text, and so does a value too large for a date.
    EXPECT_EQ(homeCardDateTimeText(1, QTimeZone::utc()), QStringLiteral(u"1月1日 00:00"));
    EXPECT_EQ(homeCardDateTimeText(0, shanghai), QString());
    EXPECT_EQ(homeCardDateTimeText(-100, shanghai), QString());
    EXPECT_EQ(homeCardDateTimeText(INT64_MAX, shanghai), QString());
}

TEST_F(MeetingListLogicTest, ScheduleWindowSpansTwoCalendarDays)
{
    // The window runs from local midnight of the current day to local midnight two days later, so
    // any moment on 5 March gives 5 March 00:00 up to 7 March 00:00. The last and the first minute
    // of the day must yield the same start.
    const ScheduleWindow shanghaiDay = scheduleWindow(instant(shanghai, 3, 5, 23, 59), shanghai);
    EXPECT_EQ(shanghaiDay.from, at(shanghai, 3, 5, 0, 0));
    EXPECT_EQ(shanghaiDay.to, at(shanghai, 3, 7, 0, 0));
    EXPECT_EQ(scheduleWindow(instant(shanghai, 3, 5, 0, 0), shanghai).from, shanghaiDay.from);

    // Across the spring-forward night the two days hold 47 hours.
    const ScheduleWindow dst = scheduleWindow(instant(newYork, 3, 7, 12, 0), newYork);
    // Midnight on 7 March is at UTC-5 and midnight on 9 March at UTC-4. Adding 48 hours to the
    // start would end the window at 01:00 on 9 March, so the end has to come from the calendar
    // date.
    EXPECT_EQ(dst.from, at(newYork, 3, 7, 0, 0));
    EXPECT_EQ(dst.to, at(newYork, 3, 9, 0, 0));
    EXPECT_EQ(dst.to - dst.from, 47 * 3600);
}

TEST_F(MeetingListLogicTest, SideScheduleRowsSortAndDescribeEachItem)
{
    // The blank title must give way to the default meeting title, and the nine-digit room number
    // must come out in groups of three.
    ScheduleItem meeting {.kind = "meeting",
                          .title = "  ",
                          .startTs = at(shanghai, 3, 5, 9, 0),
                          .endTs = at(shanghai, 3, 5, 10, 30),
                          .live = true,
                          .roomNo = "123456789"};
    // Start and end are equal, so the time text shows the start alone and no range. The exact role
    // HOST makes the row name the participant, since the viewer is the host.
    ScheduleItem hostClass {.kind = "class",
                            .title = " 数学 ",
                            .startTs = at(shanghai, 3, 5, 8, 0),
                            .endTs = at(shanghai, 3, 5, 8, 0),
                            .roomNo = "r1",
                            .hostName = "王老师",
                            .participantName = "小明",
                            .role = "HOST"};
    // The copies keep the start time of the first class, which gives three rows tied at 08:00.
    // With another role the row names the host, and the empty title becomes the default class
    // title.
    ScheduleItem studentClass = hostClass;
    studentClass.role = "host"; // not the exact host role
    studentClass.title = "";
    // Without a host name the row falls back to the participant, even though the role is not the
    // host's.
    ScheduleItem noHostClass = studentClass;
    noHostClass.hostName = "";
    // A start of zero means the item has no place in the schedule, so it must be left out of the
    // rows.
    ScheduleItem unset = meeting;
    unset.startTs = 0;
    ScheduleItem otherKind = meeting;
    // The kind is compared with exact case, so this item is handled as a meeting. Its zero end
    // leaves just the start in the time text.
    otherKind.kind = "Class";
    otherKind.startTs = at(shanghai, 3, 5, 11, 0);
    otherKind.endTs = 0;

    const auto rows = sideScheduleRows({meeting, hostClass, unset, studentClass, noHostClass, otherKind}, shanghai);
    // Six items go in and five rows come out, ordered by start. The three rows at 08:00 keep their
    // input order, so the sort must not shuffle equal starts. The fourth field holds a person for
    // a class but the grouped number for a meeting, while the sixth keeps the number ungrouped.
    const std::vector<SideScheduleRow> expected {
        {false, u"数学"_s, "08:00", u"小明"_s, false, "r1", hostClass.startTs},
        {false, u"课程"_s, "08:00", u"王老师"_s, false, "r1", hostClass.startTs},
        {false, u"课程"_s, "08:00", u"小明"_s, false, "r1", hostClass.startTs},
        {true, u"会议"_s, u"09:00–10:30"_s, "123 456 789", true, "123456789", meeting.startTs},
        {true, u"会议"_s, "11:00", "123 456 789", true, "123456789", otherKind.startTs},
    };
    EXPECT_EQ(rows, expected);

    // The same instants read in New York on the night the clocks go forward.
    ScheduleItem night {
        .kind = "meeting", .title = "x", .startTs = at(newYork, 3, 8, 1, 30), .endTs = at(newYork, 3, 8, 3, 30)};
    // The range spans one real hour, yet both ends are shown as the wall clock reads them, each
    // with its own offset.
    EXPECT_EQ(sideScheduleRows({night}, newYork).at(0).timeText, QStringLiteral(u"01:30–03:30"));
}

TEST_F(MeetingListLogicTest, ListTimeNamesTodayAndTomorrowInTheCallersCalendar)
{
    // This is 00:00 UTC on 3 March. Midnight of the same Shanghai day still falls on 2 March in
    // UTC, so comparing UTC dates would miss that it is today.
    const QDateTime now = instant(shanghai, 3, 3, 8, 0);
    struct Case {
        std::int64_t ts;
        const char16_t *hourMinute;
        const char16_t *day;
    };
    // Unset times give a dash and no day. A time earlier today still counts as today, and
    // yesterday has no word of its own, so it shows its date like days further ahead.
    const Case shanghaiCases[] = {
        {0, u"—", u""},
        {-1, u"—", u""},
        {at(shanghai, 3, 3, 23, 59), u"23:59", u"今天"},
        {at(shanghai, 3, 3, 0, 0), u"00:00", u"今天"},
        {at(shanghai, 3, 4, 0, 0), u"00:00", u"明天"},
        {at(shanghai, 3, 5, 9, 5), u"09:05", u"3月5日"},
        {at(shanghai, 3, 2, 23, 59), u"23:59", u"3月2日"},
    };
    for (const Case &c : shanghaiCases)
        EXPECT_EQ(MeetingListLogic::timeText(c.ts, now, shanghai),
                  (MeetingListLogic::TimeText {QString::fromUtf16(c.hourMinute), QString::fromUtf16(c.day)}))
            << c.ts;

    // A 23-hour day: 23:30 on the next calendar day is only 23 hours away, and still tomorrow.
    const QDateTime beforeDst = instant(newYork, 3, 7, 23, 30);
    EXPECT_EQ(MeetingListLogic::timeText(at(newYork, 3, 8, 23, 30), beforeDst, newYork).day, QStringLiteral(u"明天"));
    // This is exactly 24 hours after 23:30 on 7 March, but two calendar days on, so it shows a
    // date. Counting elapsed hours would call it tomorrow.
    EXPECT_EQ(MeetingListLogic::timeText(at(newYork, 3, 9, 0, 30), beforeDst, newYork),
              (MeetingListLogic::TimeText {"00:30", u"3月9日"_s}));
    EXPECT_EQ(MeetingListLogic::timeText(at(newYork, 3, 8, 3, 0), beforeDst, newYork).hourMinute,
              QStringLiteral("03:00"));
}

TEST_F(MeetingListLogicTest, MeetingRowTextsAndTapTargets)
{
    // Known statuses match with exact case. Anything else is shown as it came, with surrounding
    // whitespace removed.
    const std::pair<const char *, const char16_t *> statuses[] = {{"scheduled", u"预约中"}, {"active", u"进行中"},
                                                                  {"ended", u"已结束"},     {"cancelled", u"已取消"},
                                                                  {"Active", u"Active"},    {" live\n", u"live"}};
    for (const auto &[status, text] : statuses)
        EXPECT_EQ(MeetingListLogic::statusText(status), QString::fromUtf16(text)) << status;

    PortalMeeting meeting {.meetingNo = "987654321",
                           .title = " \n",
                           .hostName = " 李雷 ",
                           .status = "ended",
                           .participantCount = 3,
                           .replayUrl = "   "};
    EXPECT_EQ(MeetingListLogic::title(meeting), QStringLiteral(u"视频会议"));
    EXPECT_EQ(MeetingListLogic::metaParts(meeting),
              QStringList({u"会议号 987 654 321"_s, u"主持人 李雷"_s, u"3 人在线"_s}));
    // A room number takes the place of the meeting number, and this short one is shown without
    // grouping. The blank host and the zero count drop their parts entirely, leaving no empty
    // entries in the list.
    meeting.roomNo = "r-7";
    meeting.hostName = "  ";
    meeting.participantCount = 0;
    EXPECT_EQ(MeetingListLogic::metaParts(meeting), QStringList({u"会议号 r-7"_s}));
    EXPECT_TRUE(MeetingListLogic::metaParts(PortalMeeting {}).isEmpty());

    using MeetingListLogic::TapTarget;
    // The replay link is still three spaces here, and for a tap that counts as no link, so an
    // ended meeting leads nowhere until a real one is set.
    EXPECT_EQ(MeetingListLogic::tapTarget(meeting), TapTarget::none);
    meeting.replayUrl = "/m/1/replay";
    EXPECT_EQ(MeetingListLogic::tapTarget(meeting), TapTarget::replay);
    // The replay link set above stays in place, which shows that a scheduled or active status
    // outranks it.
    for (const char *status : {"scheduled", "active"}) {
        meeting.status = status;
        EXPECT_EQ(MeetingListLogic::tapTarget(meeting), TapTarget::open);
    }
    // A link alone is not enough: the status must be exactly "ended" for a replay to open.
    for (const char *status : {"cancelled", "Ended", ""}) {
        meeting.status = status;
        EXPECT_EQ(MeetingListLogic::tapTarget(meeting), TapTarget::none) << status;
    }

    // The counts are the sizes of the three lists, in the order scheduled, hosted and attended,
    // and an empty list still shows as 0.
    EXPECT_EQ(MeetingListLogic::subtitle(std::vector<PortalMeeting>(2), {}, std::vector<PortalMeeting>(5)),
              QStringLiteral(u"预约中 2 场 · 我主持的 0 场 · 我参与过的 5 场"));
}

TEST_F(MeetingListLogicTest, PortalReplaysKeepOnePlayableEndedReplayPerMeeting)
{
    const auto r = [](const char *no, const char *status, std::int64_t count, const char *url, std::int64_t started,
                      std::int64_t ended) {
        return PortalReplay {.meetingNo = no,
                             .title = no,
                             .status = status,
                             .startedAt = started,
                             .endedAt = ended,
                             .recordingCount = count,
                             .replayUrl = url};
    };
    // The blank number is dropped although it is the newest, 111 and 555 for their status, and 222
    // because it has neither a recording nor a link. An empty status does not rule out 333. 666
    // stands before 444 in the input, so their tie cannot be settled by input order.
    const std::vector<PortalReplay> input {
        r("  ", "ended", 1, "", 900, 900),  r("111", "recording", 1, "", 800, 800), r("222", "ended", 0, "", 700, 700),
        r("333", "", 0, " ", 100, 0),      // blanks count as a URL; sorts by its start
        r("666", "ended", 1, "", 50, 500), // ties with 444 on its end: the smaller number first
        r("444", "ended", 2, "", 300, 500), r(" 444", "ended", 1, "", 999, 999), // same number once trimmed: the first
                                                                                 // one wins
        r("555", "Ended", 1, "", 999, 999), r("112", "ended", 1, "", 400, 0),
    };
    std::vector<QString> order;
    for (const PortalReplay &replay : portalReplays(input))
        order.push_back(replay.meetingNo);
    // The newest end comes first: 444 and 666 at 500, then 112 and 333, which have no end and use
    // their starts of 400 and 100.
    EXPECT_EQ(order, (std::vector<QString> {"444", "666", "112", "333"}));
    EXPECT_TRUE(portalReplays({}).empty());
}

TEST_F(MeetingListLogicTest, ReplayTitleAndMetaParts)
{
    // With no actual start the scheduled one is shown, and a zero participant count leaves its
    // part out. The 61500 ms are cut to 61 whole seconds, giving 01:01.
    PortalReplay replay {.meetingNo = "123456789",
                         .title = "",
                         .startedAt = 0,
                         .scheduledStart = at(shanghai, 3, 5, 14, 0),
                         .recordingCount = 2,
                         .recordingDurationMs = 61500,
                         .hostName = "韩梅梅",
                         .participantCount = 0};
    EXPECT_EQ(meetingReplayTitle(replay), QStringLiteral(u"会议回放"));
    EXPECT_EQ(meetingReplayMetaParts(replay, shanghai),
              QStringList({u"会议号 123 456 789"_s, u"开始于 3月5日 14:00"_s, u"主持人 韩梅梅"_s, u"回放 2 段"_s,
                           u"时长 01:01"_s}));
    // 14:00 in Shanghai is 06:00 UTC, which is 01:00 in New York at UTC-5.
    EXPECT_EQ(meetingReplayMetaParts(replay, newYork).at(1), QStringLiteral(u"开始于 3月5日 01:00"));

    replay.title = " 周会 ";
    // Once an actual start is known it takes precedence over the scheduled 14:00.
    replay.startedAt = at(shanghai, 3, 5, 15, 0);
    replay.participantCount = 4;
    // Zero recordings remove that part, but a duration of 999 ms keeps its own and rounds down to
    // 00:00.
    replay.recordingCount = 0;
    replay.recordingDurationMs = 999;
    EXPECT_EQ(meetingReplayTitle(replay), QStringLiteral(u"周会"));
    EXPECT_EQ(meetingReplayMetaParts(replay, shanghai),
              QStringList({u"会议号 123 456 789"_s, u"开始于 3月5日 15:00"_s, u"主持人 韩梅梅"_s, u"4 人在线"_s,
                           u"时长 00:00"_s}));
    EXPECT_TRUE(meetingReplayMetaParts(PortalReplay {}, shanghai).isEmpty());
}

TEST_F(MeetingListLogicTest, ReplayUrlJoinsPathsAndKeepsWebLinks)
{
    const QString fallback = "https://fallback.test/replay/1";
    struct Case {
        const char *from;
        const char *base;
        const char *url;
    };
    // A path that begins with a slash is joined to the base after both are trimmed and the base
    // loses its trailing slashes. Links with http or https in any case pass through unchanged,
    // query included. A path without the leading slash, another scheme or a blank value gives the
    // fallback.
    const Case cases[] = {
        {"/m/123456789/replay", "https://b.test/", "https://b.test/m/123456789/replay"},
        {" /m/123456789/replay ", " https://b.test/// ", "https://b.test/m/123456789/replay"},
        {"HTTPS://W.test/replay/1?token=x", "https://b.test", "HTTPS://W.test/replay/1?token=x"},
        {"http://w.test/r", "https://b.test", "http://w.test/r"},
        {"m/123456789/replay", "https://b.test", "https://fallback.test/replay/1"},
        {"ftp://w.test/r", "https://b.test", "https://fallback.test/replay/1"},
        {"  \n", "https://b.test", "https://fallback.test/replay/1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replayURL(c.from, fallback, c.base), QString::fromUtf8(c.url)) << c.from;
}

} // namespace
