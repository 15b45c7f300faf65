/*
 * Checks the pure logic behind the replay side panel and the placement of the small
 * picture-in-picture tiles. Plain value structs are filled in by hand, passed to free functions,
 * and the returned texts, rows, states or rectangles are compared with fixed answers. There is no
 * widget, event loop or shared state, so the tests can run in any order. Clock texts are compared
 * through replayFmtClock itself, which pins the value handed to the formatter and not its format.
 */
#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include "app/Replay/Views/ReplayPipGeometry.h"
#include "app/Shared/Cards/ReplayCardTexts.h"

#include <gtest/gtest.h>

namespace {

using std::nullopt;
using std::optional;

// Fills the minutes text and the generation time, and leaves the third member at its default. The
// default for `at` is an empty time.
ReplayMinutes minutes(const char *content, const char *at = "")
{
    return {QString::fromUtf8(content), QString::fromUtf8(at), {}};
}

TEST(ReplaySidePanelLogicTest, tabsKeepTheirOrderNamesAndTitles)
{
    QStringList raws, titles;
    for (ReplayPanelTab tab : replayPanelTabs) {
        raws << rawValue(tab);
        titles << replayPanelTabTitle(tab);
        // Parsing each raw value must give back the same tab, so a renamed raw value has to change
        // in both directions.
        EXPECT_EQ(replayPanelTabFromRawValue(rawValue(tab)), tab);
    }
    EXPECT_EQ(raws, QStringList({"minutes", "timeline", "transcript", "info"}));
    EXPECT_EQ(titles, QStringList({"会议纪要", "时间轴", "逐字稿", "课程信息"}));
    // Raw values are matched with case: "minutes" parses and "Minutes" does not. This differs from
    // the minutes status below, where "FAILED" and "Generating" are accepted.
    EXPECT_EQ(replayPanelTabFromRawValue(QStringLiteral("Minutes")), nullopt);
}

TEST(ReplaySidePanelLogicTest, minutesStateAndKickerFollowContentThenStatus)
{
    struct Case {
        optional<ReplayMinutes> minutes;
        const char *status;
        ReplayMinutesState state;
        const char *kicker;
    };
    // Content is looked at before status, so "x" with status "failed" is still ready. Content of
    // only spaces and line breaks counts as none, and a "READY" status doesn't rescue it. The time
    // is trimmed as well: "  -  " comes down to a dash, which counts as no time and gives the
    // automatic wording.
    const std::vector<Case> cases = {
        {minutes("# 纪要", " 2026-01-02 10:00 "), "", ReplayMinutesState::ready, "AI 纪要 · 2026-01-02 10:00 生成"},
        {minutes("x", "  -  "), "failed", ReplayMinutesState::ready, "AI 纪要 · 自动生成"},
        {minutes(" \n \r\n"), "READY", ReplayMinutesState::none, "AI 纪要 · 暂无"},
        {nullopt, "Generating", ReplayMinutesState::pending, "AI 纪要 · 生成中"},
        {nullopt, "pending", ReplayMinutesState::pending, "AI 纪要 · 生成中"},
        {nullopt, "FAILED", ReplayMinutesState::failed, "AI 纪要 · 生成失败"},
        {nullopt, "skipped", ReplayMinutesState::skipped, "AI 纪要 · 暂无"},
        {nullopt, "", ReplayMinutesState::none, "AI 纪要 · 暂无"},
        {nullopt, " ready", ReplayMinutesState::none, "AI 纪要 · 暂无"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const ReplayMinutesState state = replayMinutesState(c.minutes, QString::fromUtf8(c.status));
        EXPECT_EQ(state, c.state);
        // The state picks the wording and the time matters only when it is ready, so missing
        // minutes can pass an empty time here.
        EXPECT_EQ(replayMinutesKicker(state, c.minutes ? c.minutes->generatedAtText : QString()),
                  QString::fromUtf8(c.kicker));
    }
}

TEST(ReplaySidePanelLogicTest, transcriptTextsFallBackToFixedWords)
{
    // An offset wins over the wall-clock text: this line has both, and its -5 is raised to 0
    // instead of falling back to "10:00:00".
    ReplayTranscriptLine negative;
    negative.offsetMs = -5;
    negative.atText = QStringLiteral("10:00:00");
    // With no offset and only blanks in the text, the time becomes the dashed placeholder. The
    // name is treated the same way and becomes the fixed word for a member.
    ReplayTranscriptLine blankAt;
    blankAt.atText = QStringLiteral("  ");
    blankAt.name = QStringLiteral(" \n");
    ReplayTranscriptLine at;
    at.atText = QStringLiteral(" 10:01:02 ");
    at.name = QStringLiteral(" 王老师 ");
    ReplayTranscriptLine later;
    later.offsetMs = 65'000;
    EXPECT_EQ(replayTranscriptTimeText(negative), replayFmtClock(0));
    EXPECT_EQ(replayTranscriptTimeText(blankAt), QStringLiteral("--:--:--"));
    EXPECT_EQ(replayTranscriptTimeText(at), QStringLiteral("10:01:02"));
    EXPECT_EQ(replayTranscriptTimeText(later), replayFmtClock(65'000));
    EXPECT_EQ(replayTranscriptName(blankAt), QStringLiteral("会议成员"));
    EXPECT_EQ(replayTranscriptName(at), QStringLiteral("王老师"));
    EXPECT_EQ(replayTranscriptKicker({}), QStringLiteral("逐字稿 · 暂无"));
    // The count is of lines and not of distinct ones: `at` is passed twice and the result is still
    // 3.
    EXPECT_EQ(replayTranscriptKicker({at, at, later}), QStringLiteral("逐字稿 · 3 句 · 点击跳到对应画面"));
}

TEST(ReplaySidePanelLogicTest, infoRowsAreSevenInOrderWithDashesForMissingValues)
{
    const QTimeZone utc = QTimeZone::utc();
    // The smallest useful payload: with no room name the course row falls back to skuName. The
    // segments are 3 on the first tile and 0 on the second, which gives "3 段".
    ReplayPayload bare;
    bare.skuName = QStringLiteral("数学课");
    bare.tiles.resize(2);
    bare.tiles[0].segments.resize(3);
    const std::vector<ReplayInfoRow> expected = {
        {"课程名称", "数学课"},
        {"房间号", "—"},
        {"课次", "—"},
        {"时间轴", "没有可用的时间基准，各路独立播放"},
        {"总时长", replayFmtClock(0)},
        {"录制段", "3 段"},
        {"链接有效期", "—"},
    };
    // A negative duration is shown as zero, so -10 gives the same text as replayFmtClock(0).
    EXPECT_EQ(replayInfoRows(bare, -10, utc), expected);

    // Copying `bare` keeps skuName set, so rows[0] below also proves that the room name is
    // preferred over it.
    ReplayPayload full = bare;
    full.roomName = QStringLiteral("数学 · 第三讲");
    full.roomId = QStringLiteral("r-1");
    full.lessonId = QStringLiteral("L9");
    // The expiry is in seconds since the epoch: 86'400 is one day, hence 1970-01-02 in rows[6].
    // The timeline zero below is in milliseconds.
    full.tokenExp = 86'400;
    full.timeline = ReplayTimeline {};
    // 1999 ms is cut down to second 1, not rounded up to 2.
    full.timeline->zeroAtMs = 1999;
    const std::vector<ReplayInfoRow> rows = replayInfoRows(full, 90'000, utc);
    // Stops the test on a wrong size, because the lines below index the rows directly.
    ASSERT_EQ(rows.size(), 7U);
    EXPECT_EQ(rows[0].value, QStringLiteral("数学 · 第三讲"));
    EXPECT_EQ(rows[1].value, QStringLiteral("r-1"));
    EXPECT_EQ(rows[2].value, QStringLiteral("L9"));
    EXPECT_EQ(rows[3].value, QStringLiteral("零时刻 = 1970-01-01 00:00:01"));
    EXPECT_EQ(rows[4].value, replayFmtClock(90'000));
    EXPECT_EQ(rows[6].value, QStringLiteral("1970-01-02 00:00:00"));
    EXPECT_EQ(replayInfoDateText(0, QTimeZone(8 * 3600)), QStringLiteral("1970-01-01 08:00:00"));
}

SegRuntime screenSegment(optional<std::int64_t> offset, optional<std::int64_t> end)
{
    ReplaySegment s;
    s.offsetMs = offset;
    s.endMs = end;
    return SegRuntime(s, 0);
}

TEST(ReplaySidePanelLogicTest, jumpTargetIsTheNextShareStartOnlyWhileNoneIsShown)
{
    std::vector<SegRuntime> none;
    EXPECT_EQ(replayScreenJumpTarget(none, 0), nullopt);
    std::vector<SegRuntime> segs = {screenSegment(5000, 8000), screenSegment(20'000, 30'000)};
    struct Case {
        std::int64_t after;
        optional<std::int64_t> target;
    };
    // The shares run 5000 to 8000 and 20'000 to 30'000. At 4998 the first start is still ahead,
    // but at 4999, 1 ms before it, the share already counts as shown and there is no target. The
    // end is exclusive: at 8000 nothing is shown, so the answer is 20'000. After the last share
    // there is nowhere to jump.
    for (const Case &c : std::vector<Case> {{-100, 5000},
                                            {0, 5000},
                                            {4998, 5000},
                                            {4999, nullopt},
                                            {6000, nullopt},
                                            {8000, 20'000},
                                            {25'000, nullopt},
                                            {31'000, nullopt}}) {
        SCOPED_TRACE(c.after);
        EXPECT_EQ(replayScreenJumpTarget(segs, c.after), c.target);
    }
    // A head-aligned segment is entered at its aligned start.
    segs[1].startMs = 19'500;
    // The segment keeps its offset of 20'000, so getting 19'500 shows that startMs is what decides
    // here.
    segs[1].headAligned = true;
    EXPECT_EQ(replayScreenJumpTarget(segs, 9000), 19'500);
}

TEST(ReplayPipGeometryTest, framesFollowTheSizeClassAndLayout)
{
    struct Case {
        QSizeF stage;
        double controls;
        int count;
        std::vector<QRectF> frames;
    };
    // Tiles are laid out from the bottom right, 10 in from the edges and above the controls, with
    // 8 between them. In the first case the right edge is 800 + 190 = 990, the lower tile ends at
    // 361 + 169 = 530 = 600 - 60 - 10, and the upper one ends 8 above it at 353. The last index
    // takes the corner. No tiles, or a stage without width, gives an empty list.
    const std::vector<Case> cases = {
        {{1000, 600}, 60, 2, {QRectF(800, 184, 190, 169), QRectF(800, 361, 190, 169)}},
        {{600, 400}, 50, 3, {QRectF(124, 201, 150, 139), QRectF(282, 201, 150, 139), QRectF(440, 201, 150, 139)}},
        {{500, 400}, 0, 1, {QRectF(340, 251, 150, 139)}},
        {{300, 400}, 0, 1, {QRectF(186, 400 - 10 - 104, 104, 104)}},
        // Row layout on a very wide stage.
        {{1200, 600}, 56, 3, {QRectF(604, 365, 190, 169), QRectF(802, 365, 190, 169), QRectF(1000, 365, 190, 169)}},
        // Tiles that no longer fit pile up at x 10.
        {{600, 400},
         50,
         5,
         {QRectF(10, 201, 150, 139), QRectF(10, 201, 150, 139), QRectF(124, 201, 150, 139), QRectF(282, 201, 150, 139),
          QRectF(440, 201, 150, 139)}},
        {{1000, 600}, 60, 0, {}},
        {{0, 600}, 60, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage.width());
        EXPECT_EQ(ReplayPipGeometry::frames(c.stage, c.controls, c.count, {}), c.frames);
    }
    // Custom positions are keyed by tile index. The first is pulled back inside a margin of 4: x
    // -50 becomes 4, and y 9999 becomes 600 - 169 - 4 = 427, which ignores the controls. Index 5
    // has no tile and is ignored, so tile 1 keeps its default place.
    const auto custom = ReplayPipGeometry::frames({1000, 600}, 60, 2, {{0, QPointF(-50, 9999)}, {5, QPointF(1, 1)}});
    EXPECT_EQ(custom[0], QRectF(4, 427, 190, 169));
    EXPECT_EQ(custom[1], QRectF(800, 361, 190, 169));
    // Two separate reasons give true: a narrow stage, with 620 still included, or a very wide one.
    // 1200 by 600 has a ratio of 2 and qualifies, while 1170 by 600 at 1.95 does not.
    EXPECT_TRUE(ReplayPipGeometry::onlyActive({620, 400}));
    EXPECT_FALSE(ReplayPipGeometry::onlyActive({621, 400}));
    EXPECT_TRUE(ReplayPipGeometry::onlyActive({1200, 600}));
    EXPECT_FALSE(ReplayPipGeometry::onlyActive({1170, 600}));
}

} // namespace
