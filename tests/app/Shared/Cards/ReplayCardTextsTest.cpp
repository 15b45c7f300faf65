/*
 * Checks the functions that turn replay, lesson and rating data into the texts, chips and ordering
 * shown on cards. They are called with plain values, and the time-dependent ones also take a time
 * zone and, where today matters, a fixed current time, so results do not depend on the machine.
 * Most tests run a table of inputs with expected outputs. Blank strings, zero and negative times,
 * and duplicates appear throughout because each has its own fallback.
 */
#include "app/Shared/Cards/ReplayCardTexts.h"

#include "app/Replay/ReplayListEntry.h"

#include <gtest/gtest.h>

namespace {

using MeetingNative::PortalReplay;

const QTimeZone shanghai("Asia/Shanghai");

// Turns a Shanghai wall-clock time into epoch seconds, the unit of the replay time fields.
std::int64_t at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), shanghai).toSecsSinceEpoch();
}

// A time of 0 stands for a missing one: an item with both times 0 sorts as untimed.
ReplayItem classroom(const char *roomId, std::int64_t lastJoinAt, std::int64_t startAt = 0, const char *role = "")
{
    ReplayItem item;
    item.roomId = QString::fromUtf8(roomId);
    item.lastJoinAt = lastJoinAt;
    item.startAt = startAt;
    item.role = QString::fromUtf8(role);
    return item;
}

PortalReplay meeting(const char *number, std::int64_t endedAt, std::int64_t startedAt = 0, std::int64_t scheduled = 0)
{
    PortalReplay replay;
    replay.meetingNo = QString::fromUtf8(number);
    replay.endedAt = endedAt;
    replay.startedAt = startedAt;
    replay.scheduledStart = scheduled;
    return replay;
}

// Reduces entries to their merge IDs, so a whole ordering can be compared as one list.
QStringList ids(const std::vector<ReplayListEntry> &entries)
{
    QStringList result;
    for (const ReplayListEntry &entry : entries)
        result.append(entry.mergeID());
    return result;
}

TEST(ReplayListEntryTest, MergeOrder)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(at(2026, 11, 4, 12, 0), shanghai);
    // Given out of order on purpose. An entry without a last join time is placed by its start, so
    // by-start counts as 10:00.
    const std::vector<ReplayItem> rooms = {
        classroom("untimed-b", 0),
        classroom("untimed-a", 0),
        classroom("tie", at(2026, 11, 4, 9, 0)),
        classroom("by-start", 0, at(2026, 11, 4, 10, 0), "host"),
        classroom("yesterday", at(2026, 11, 3, 23, 59, 59)),
    };
    // A meeting falls back from its end to its start and then to its scheduled start; zero and -1
    // both count as missing.
    const std::vector<PortalReplay> meetings = {
        meeting(" 77 ", 0),
        meeting("tie", at(2026, 11, 4, 9, 0)),
        meeting("scheduled", 0, 0, at(2026, 11, 4, 11, 0)),
        meeting("started", -1, at(2026, 11, 4, 8, 0)),
    };
    // Newest first, then the untimed entries by ID. At the same time a classroom comes before a
    // meeting, as the two ties show. The IDs also show the upper-cased role and the trimmed
    // number: " 77 " becomes m:77.
    EXPECT_EQ(ids(replayMergedEntries(rooms, meetings, false, now, shanghai)),
              (QStringList {"m:scheduled", "c:by-start||HOST", "c:tie||", "m:tie", "m:started", "c:yesterday||",
                            "c:untimed-a||", "c:untimed-b||", "m:77"}));
    // With the flag set, only entries of the current calendar day stay. The one from 23:59:59 the
    // day before is dropped although it is about twelve hours old, and so are the untimed ones.
    EXPECT_EQ(ids(replayMergedEntries(rooms, meetings, true, now, shanghai)),
              (QStringList {"m:scheduled", "c:by-start||HOST", "c:tie||", "m:tie", "m:started"}));
    // Equal in every key: input order.
    const auto twins = replayMergedEntries({classroom("x", 5), classroom("x", 5)}, {}, false, now, shanghai);
    // Identical items are both kept, not merged into one.
    EXPECT_EQ(twins.size(), 2u);
    // é composed and decomposed compare as the same letter.
    ReplayItem composed = classroom("\u00e9", 0);
    composed.lessonId = QStringLiteral("0");
    ReplayItem decomposed = classroom("e\u0301", 0);
    decomposed.lessonId = QStringLiteral("1");
    // The decomposed form goes in first and, compared by code units, would also sort first, since
    // plain e comes before é. Lesson 0 can lead only if both spellings are treated as equal.
    const auto accents = replayMergedEntries({decomposed, composed}, {}, false, now, shanghai);
    EXPECT_EQ(accents[0].classroom()->lessonId, QStringLiteral("0")) << "é|0 before é|1 once normalised";
}

TEST(ReplayCardTextsTest, TodoTexts)
{
    // A star text that is not blank replaces the state's wording, trimmed. Two rows show the
    // limits: state 2 with canRate true keeps 待评价 in spite of 3星, and state 0 ignores the star.
    const struct {
        int state;
        bool canRate;
        const char *star;
        HomeCardChip chip;
    } chips[] = {
        {1, false, "", {"待上课", HomeCardChipStyle::live}},
        {3, false, " 4.5星 ", {"4.5星", HomeCardChipStyle::done}},
        {3, true, " ", {"已完成", HomeCardChipStyle::done}},
        {2, false, "3星", {"3星", HomeCardChipStyle::normal}},
        {2, true, "3星", {"待评价", HomeCardChipStyle::normal}},
        {2, false, "", {"待评价", HomeCardChipStyle::normal}},
        {0, false, "x", {"未知", HomeCardChipStyle::normal}},
    };
    for (const auto &c : chips)
        EXPECT_EQ(todoCardChip(c.state, c.canRate, QString::fromUtf8(c.star)), c.chip) << c.state << c.star;
    EXPECT_EQ(todoCardWaitingText(2, QStringLiteral("host"), QStringLiteral(" ")), QStringLiteral("等待学生评价"));
    // The waiting text needs state 2, the host role and a blank star. This call and the next two
    // each break one of these conditions.
    EXPECT_EQ(todoCardWaitingText(2, QStringLiteral("host"), QStringLiteral("3星")), std::nullopt);
    EXPECT_EQ(todoCardWaitingText(2, QStringLiteral("PARTICIPANT"), QString()), std::nullopt);
    EXPECT_EQ(todoCardWaitingText(3, QStringLiteral("HOST"), QString()), std::nullopt);
}

TEST(ReplayCardTextsTest, TimeTexts)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(at(2026, 11, 4, 12, 0), shanghai);
    const struct {
        std::int64_t seconds;
        HomeCardTimeText text;
    } blocks[] = {
        {0, {"—", ""}},
        {at(2026, 11, 4, 0, 0), {"00:00", "今天"}},
        {at(2026, 11, 5, 23, 59), {"23:59", "明天"}},
        {at(2026, 11, 6, 8, 5), {"08:05", "11/6"}},
        {at(2026, 11, 3, 23, 59), {"23:59", "11/3"}},
    };
    for (const auto &c : blocks)
        EXPECT_EQ(homeCardTimeText(c.seconds, now, shanghai), c.text) << c.seconds;
    EXPECT_EQ(homeCardHourMinute(-3, shanghai), QStringLiteral("—"));
    // Unlike the hour texts, which show a dash for zero or less, this one formats 0 as a real
    // moment: the epoch, which is 08:00 in Shanghai.
    EXPECT_EQ(replayDateText(0, shanghai), QStringLiteral("1970-01-01 08:00"));
    EXPECT_EQ(replayDateText(at(2026, 1, 2, 3, 4), shanghai), QStringLiteral("2026-01-02 03:04"));

    // Milliseconds are cut, not rounded, so 59999 stays at 00:59, and negative values show as
    // zero. Hours appear from 3600000 on, unpadded: 36061000 is 36061 seconds, or 10:01:01.
    const std::pair<std::int64_t, const char *> clocks[] = {
        {-5, "00:00"},        {0, "00:00"},           {59999, "00:59"}, {3599999, "59:59"},
        {3600000, "1:00:00"}, {36061000, "10:01:01"}, {90500, "01:30"},
    };
    for (const auto &[ms, text] : clocks)
        EXPECT_EQ(replayFmtClock(ms), QString::fromUtf8(text)) << ms;
}

TEST(ReplayCardTextsTest, ItemTexts)
{
    // Status words are matched by exact case: "OK" lands in the same fallback as "error" and the
    // empty string. The number of tiles is added to the ok text when it is above 0.
    const struct {
        const char *status;
        std::int64_t tiles;
        const char *statusText;
        HomeCardChip chip;
    } statuses[] = {
        {"ok", 2, "可回放 · 2 路", {"可回放", HomeCardChipStyle::live}},
        {"ok", 0, "可回放", {"可回放", HomeCardChipStyle::live}},
        {"pending", 0, "录课上传中", {"处理中", HomeCardChipStyle::normal}},
        {"none", 0, "录课已清理", {"已清理", HomeCardChipStyle::done}},
        {"upcoming", 0, "待上课", {"待上课", HomeCardChipStyle::normal}},
        {"missed", 0, "未上课", {"未上课", HomeCardChipStyle::done}},
        {"denied", 0, "本机无入室记录", {"无权限", HomeCardChipStyle::done}},
        {"checking", 0, "检查中…", {"检查中", HomeCardChipStyle::normal}},
        {"error", 0, "暂时查不到", {"暂不可用", HomeCardChipStyle::done}},
        {"", 0, "暂时查不到", {"暂不可用", HomeCardChipStyle::done}},
        {"OK", 0, "暂时查不到", {"暂不可用", HomeCardChipStyle::done}},
    };
    for (const auto &c : statuses) {
        ReplayItem item;
        item.status = QString::fromUtf8(c.status);
        item.playableTiles = c.tiles;
        EXPECT_EQ(replayItemStatusText(item), QString::fromUtf8(c.statusText)) << c.status;
        EXPECT_EQ(replayCardChip(item), c.chip) << c.status;
    }

    // The last join time is 0, so the date shown comes from the start. The duration of 3725000 ms
    // is 3600 + 120 + 5 seconds, hence 1:02:05.
    ReplayItem item = classroom("r", 0, at(2026, 11, 4, 9, 30), "host");
    item.status = QStringLiteral("ok");
    item.playableTiles = 3;
    item.durationMs = 3725000;
    EXPECT_EQ(replayItemMetaText(item, shanghai), QStringLiteral("主持人 · 2026-11-04 09:30 · 时长 1:02:05"));
    // The card parts use a short date without the year and add the tile count, which the meta text
    // leaves out.
    EXPECT_EQ(replayCardMetaParts(item, shanghai),
              (QStringList {"主持人", "11月4日 09:30", "时长 1:02:05", "3 路可回放"}));
    EXPECT_EQ(replayCardTitle(item, shanghai), QStringLiteral("课堂 · 11月4日 09:30"));
    item.skuName = QStringLiteral(" 数学 \n");
    // A name replaces the title built from the date, once its surrounding whitespace is trimmed.
    EXPECT_EQ(replayCardTitle(item, shanghai), QStringLiteral("数学"));

    // Nearly everything is missing here: a blank name counts as none, a duration of -1 adds no
    // part, and without a time the title is just 课堂. The role still yields a text until it is
    // cleared.
    ReplayItem bare;
    bare.role = QStringLiteral("student");
    bare.skuName = QStringLiteral("  ");
    bare.durationMs = -1;
    EXPECT_EQ(replayItemMetaText(bare, shanghai), QStringLiteral("参会者"));
    EXPECT_EQ(replayCardMetaParts(bare, shanghai), QStringList {"参会者"});
    EXPECT_EQ(replayCardTitle(bare, shanghai), QStringLiteral("课堂"));
    bare.role.clear();
    EXPECT_EQ(replayItemMetaText(bare, shanghai), QString());
}

TEST(ReplayCardTextsTest, RatingTexts)
{
    // Spans in seconds, rounded to half hours with halves going up: 45 minutes is 1.5 half hours,
    // which becomes 2, so 1小时. One minute is raised to the smallest step, 0.5, while zero and
    // negative spans give no text.
    const std::pair<std::int64_t, const char *> durations[] = {
        {45 * 60, "1小时"}, {15 * 60, "0.5小时"}, {90 * 60, "1.5小时"}, {60, "0.5小时"}, {0, ""}, {-60, ""},
    };
    const std::int64_t start = at(2026, 11, 4, 9, 0);
    for (const auto &[span, text] : durations)
        EXPECT_EQ(lessonRatingDurationText(start, start + span), QString::fromUtf8(text)) << span;
    // A start of 0 counts as missing, so there is no text although the difference is a full hour.
    EXPECT_EQ(lessonRatingDurationText(0, 3600), QString());
    EXPECT_EQ(lessonRatingInfoLine(QStringLiteral(" 王老师 "), QStringLiteral(""), QStringLiteral("数学"), start,
                                   start + 3600),
              QStringLiteral("王老师 / 数学 / 1小时"));
    // Blank parts are left out together with their separators, so nothing but blanks gives an
    // empty line.
    EXPECT_EQ(lessonRatingInfoLine(QStringLiteral(" "), QStringLiteral("\n"), QString(), 0, 0), QString());

    // The leading space and the repeated tag are deliberate; the two calls below treat them
    // differently.
    const QStringList options = {"认真", " 耐心", "有趣", "认真"};
    // The result is the options list filtered by the first argument. That argument is trimmed but
    // the options are not, so " 耐心" finds no match, and the repeated 认真 is kept twice.
    EXPECT_EQ(lessonRatingAllowedTags({" 认真\n", "耐心", "有趣"}, options), (QStringList {"认真", "有趣", "认真"}));
    // The chosen tags come back in the order of the options. Here they are compared untrimmed, so
    // " 耐心" matches.
    EXPECT_EQ(lessonRatingOrderedTags({"有趣", " 耐心"}, options), (QStringList {" 耐心", "有趣"}));
}

TEST(ReplayCardTextsTest, ShareTexts)
{
    using namespace ReplayShareLogic;
    // Title and address are trimmed, and the scheme is accepted in upper case but left as written.
    EXPECT_EQ(shareText(QStringLiteral(" 数学 "), QStringLiteral(" HTTPS://r.example/1 ")),
              QStringLiteral("数学 · 课程回放\nHTTPS://r.example/1"));
    EXPECT_EQ(shareText(QString(), QStringLiteral("http://r")), QStringLiteral("课程回放 · 课程回放\nhttp://r"));
    EXPECT_EQ(shareText(QStringLiteral("t"), QStringLiteral("ftp://r")), std::nullopt);
    EXPECT_EQ(shareText(QStringLiteral("t"), QString()), std::nullopt);
    // With three arguments the first is a ready-made text: if not blank it is returned unchanged,
    // spaces included, even when the address is empty. A blank one falls back to the composed
    // text, as the next call shows.
    EXPECT_EQ(shareText(QStringLiteral(" 服务器 "), QStringLiteral("t"), QString()), QStringLiteral(" 服务器 "));
    EXPECT_EQ(shareText(QStringLiteral(" "), QStringLiteral("t"), QStringLiteral("https://r")),
              QStringLiteral("t · 课程回放\nhttps://r"));
    EXPECT_EQ(listShareText(QStringLiteral(" s "), QStringLiteral("https://r")), QStringLiteral(" s "));
    // Without a ready-made text the list version shares the bare trimmed address, with no title
    // line.
    EXPECT_EQ(listShareText(QString(), QStringLiteral(" https://r ")), QStringLiteral("https://r"));
    EXPECT_EQ(listShareText(QString(), QString()), QString());
}

} // namespace
