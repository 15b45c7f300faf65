/*
 * Turns payload values into the texts and states shown by the side panel, and finds where the
 * stage's jump button should seek. The functions keep no state: the minutes state is worked out
 * first and then picks the kicker, while the information rows combine payload fields with the
 * total length. Missing or blank input becomes a fixed placeholder or an empty optional instead of
 * an error.
 */
#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include "app/Shared/Cards/ReplayCardTexts.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

QString rawValue(ReplayPanelTab tab)
{
    // There is no default label, so a compiler can warn when a new tab lacks a case; a value
    // outside the enumeration falls through to the empty string.
    switch (tab) {
    case ReplayPanelTab::minutes:
        return QStringLiteral("minutes");
    case ReplayPanelTab::timeline:
        return QStringLiteral("timeline");
    case ReplayPanelTab::transcript:
        return QStringLiteral("transcript");
    case ReplayPanelTab::info:
        return QStringLiteral("info");
    }
    return {};
}

// Inverts rawValue() by trying each tab, so a new tab needs no second table here. The match is
// exact: "Timeline" gives none.
std::optional<ReplayPanelTab> replayPanelTabFromRawValue(const QString &raw)
{
    for (ReplayPanelTab tab : replayPanelTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString replayPanelTabTitle(ReplayPanelTab tab)
{
    switch (tab) {
    case ReplayPanelTab::minutes:
        return QStringLiteral("会议纪要");
    case ReplayPanelTab::timeline:
        return QStringLiteral("时间轴");
    case ReplayPanelTab::transcript:
        return QStringLiteral("逐字稿");
    case ReplayPanelTab::info:
        return QStringLiteral("课程信息");
    }
    return {};
}

QString rawValue(ReplayMinutesState state)
{
    switch (state) {
    case ReplayMinutesState::ready:
        return QStringLiteral("ready");
    case ReplayMinutesState::pending:
        return QStringLiteral("pending");
    case ReplayMinutesState::failed:
        return QStringLiteral("failed");
    case ReplayMinutesState::skipped:
        return QStringLiteral("skipped");
    case ReplayMinutesState::none:
        return QStringLiteral("none");
    }
    return {};
}

ReplayMinutesState replayMinutesState(const std::optional<ReplayMinutes> &minutes, const QString &status)
{
    // Text wins over status: minutes with content are ready even if the status says "failed".
    // Content made only of whitespace does not count, and the status then decides.
    if (minutes && !minutes->contentMd.trimmed().isEmpty())
        return ReplayMinutesState::ready;
    const QString s = status.toLower();
    if (s == QLatin1String("pending") || s == QLatin1String("generating"))
        return ReplayMinutesState::pending;
    if (s == QLatin1String("failed"))
        return ReplayMinutesState::failed;
    if (s == QLatin1String("skipped"))
        return ReplayMinutesState::skipped;
    // An empty or unknown status ends here too, so new status words show as no minutes until they
    // get a case above.
    return ReplayMinutesState::none;
}

QString replayMinutesKicker(ReplayMinutesState state, const QString &generatedAtText)
{
    switch (state) {
    case ReplayMinutesState::ready: {
        // A blank time or a lone "-" counts as no time, and the kicker falls back to the wording
        // without one.
        const QString at = generatedAtText.trimmed();
        if (!at.isEmpty() && at != QLatin1String("-"))
            return QStringLiteral("AI 纪要 · ") + at + QStringLiteral(" 生成");
        return QStringLiteral("AI 纪要 · 自动生成");
    }
    case ReplayMinutesState::pending:
        return QStringLiteral("AI 纪要 · 生成中");
    case ReplayMinutesState::failed:
        return QStringLiteral("AI 纪要 · 生成失败");
    case ReplayMinutesState::skipped:
    case ReplayMinutesState::none:
        return QStringLiteral("AI 纪要 · 暂无");
    }
    return {};
}

QString replayTranscriptTimeText(const ReplayTranscriptLine &line)
{
    // The offset on the replay's clock wins over the recorded text. A negative one, such as -300,
    // is shown as zero.
    if (line.offsetMs)
        return replayFmtClock(std::max<std::int64_t>(*line.offsetMs, 0));
    const QString at = line.atText.trimmed();
    return at.isEmpty() ? QStringLiteral("--:--:--") : at;
}

QString replayTranscriptKicker(const std::vector<ReplayTranscriptLine> &lines)
{
    if (lines.empty())
        return QStringLiteral("逐字稿 · 暂无");
    return QStringLiteral("逐字稿 · %1 句 · 点击跳到对应画面").arg(lines.size());
}

QString replayTranscriptName(const ReplayTranscriptLine &line)
{
    const QString name = line.name.trimmed();
    return name.isEmpty() ? QStringLiteral("会议成员") : name;
}

// Locale and zone are both explicit, so the result does not depend on the application's default
// locale. The input is in seconds, so callers holding milliseconds divide first.
QString replayInfoDateText(std::int64_t seconds, const QTimeZone &timeZone)
{
    return QLocale(QStringLiteral("zh_CN"))
        .toString(QDateTime::fromSecsSinceEpoch(seconds, timeZone), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::vector<ReplayInfoRow> replayInfoRows(const ReplayPayload &payload, std::int64_t totalMs, const QTimeZone &timeZone)
{
    const QString dash = QStringLiteral("—");
    const QString name = !payload.roomName.isEmpty()  ? payload.roomName
                         : !payload.skuName.isEmpty() ? payload.skuName
                                                      : dash;
    const QString timeline =
        payload.timeline ? QStringLiteral("零时刻 = ") + replayInfoDateText(payload.timeline->zeroAtMs / 1000, timeZone)
                         : QStringLiteral("没有可用的时间基准，各路独立播放");
    // Segments are summed over all tiles, so tracks recorded at the same time count separately:
    // tiles with 3 and 1 segments give 4.
    std::size_t segments = 0;
    for (const ReplayTile &tile : payload.tiles)
        segments += tile.segments.size();
    // The token's expiry is already in seconds, unlike the timeline's zero; anything below 1 shows
    // the dash.
    return {
        {QStringLiteral("课程名称"), name},
        {QStringLiteral("房间号"), payload.roomId.isEmpty() ? dash : payload.roomId},
        {QStringLiteral("课次"), payload.lessonId.isEmpty() ? dash : payload.lessonId},
        {QStringLiteral("时间轴"), timeline},
        {QStringLiteral("总时长"), replayFmtClock(std::max<std::int64_t>(totalMs, 0))},
        {QStringLiteral("录制段"), QString::number(segments) + QStringLiteral(" 段")},
        {QStringLiteral("链接有效期"), payload.tokenExp >= 1 ? replayInfoDateText(payload.tokenExp, timeZone) : dash},
    };
}

std::optional<std::int64_t> replayScreenJumpTarget(std::vector<SegRuntime> &segments, std::int64_t afterMs)
{
    if (segments.empty())
        return std::nullopt;
    // The lookup is made one millisecond past the position, with negative positions taken as 0:
    // 5000 asks about 5001, and -200 asks about 1.
    const SegmentPick pick = ReplayTimelineLogic::pickSegment(segments, std::max<std::int64_t>(afterMs, 0) + 1);
    if (pick.segment || !pick.next)
        return std::nullopt;
    // A segment aligned at its head seeks to its own start when that is known; otherwise its
    // offset is used.
    if (pick.next->headAligned && pick.next->startMs)
        return pick.next->startMs;
    return pick.next->offsetMs;
}
