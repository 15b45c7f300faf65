/*
 * Builds the texts and chips of lesson and replay cards, the rating line and the share messages.
 * The functions keep no state: time zone and, where needed, the current time are passed in, so a
 * result depends on the arguments. Missing values follow one habit, in which a blank string or a
 * non-positive time drops its part or gives way to a fallback, and joined lines therefore have no
 * empty parts. Small helpers at the top supply the role, duration and time parts that the replay
 * functions share.
 */
#include "app/Shared/Cards/ReplayCardTexts.h"

#include "app/Meeting/HomeCardDateTimeText.h"
#include "app/Meeting/MeetingNativeReaders.h"

#include <cmath>

using MeetingNative::fullTrimmed;

namespace {

const QString kSeparator = QStringLiteral(" · ");

bool isHost(const QString &role)
{
    // Case does not matter, but the role is not trimmed: "host" matches and " HOST" does not.
    return role.toUpper() == QLatin1String("HOST");
}

std::optional<QString> roleWord(const ReplayItem &item)
{
    if (item.role.isEmpty())
        return std::nullopt;
    // Any non-empty role other than host reads as a participant.
    return isHost(item.role) ? QStringLiteral("主持人") : QStringLiteral("参会者");
}

std::optional<QString> durationPart(const ReplayItem &item)
{
    // A missing, zero or negative duration gives no part; 5,400,000 ms gives "时长 1:30:00".
    if (!item.durationMs || *item.durationMs <= 0)
        return std::nullopt;
    return QStringLiteral("时长 ") + replayFmtClock(*item.durationMs);
}

std::int64_t cardTime(const ReplayItem &item)
{
    // The last join wins over the scheduled start. The result can still be zero or less when
    // neither is known.
    return item.lastJoinAt >= 1 ? item.lastJoinAt : item.startAt;
}

QString twoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

HomeCardChip todoCardChip(std::int64_t state, bool canRate, const QString &starText)
{
    // Trimmed first, so a star text of blanks counts as none.
    const QString star = fullTrimmed(starText);
    switch (state) {
    case 1:
        return {QStringLiteral("待上课"), HomeCardChipStyle::live};
    case 3:
        return {star.isEmpty() ? QStringLiteral("已完成") : star, HomeCardChipStyle::done};
    case 2:
        // The star text shows only when the user can no longer rate and there is one; in every
        // other case of state 2 the chip asks for a rating.
        return {!canRate && !star.isEmpty() ? star : QStringLiteral("待评价"), HomeCardChipStyle::normal};
    default:
        return {QStringLiteral("未知"), HomeCardChipStyle::normal};
    }
}

std::optional<QString> todoCardWaitingText(std::int64_t state, const QString &role, const QString &starText)
{
    // Only the host waits, and only until a star text arrives.
    if (state == 2 && isHost(role) && fullTrimmed(starText).isEmpty())
        return QStringLiteral("等待学生评价");
    return std::nullopt;
}

HomeCardTimeText homeCardTimeText(std::int64_t seconds, const QDateTime &now, const QTimeZone &timeZone)
{
    if (seconds < 1)
        return {QStringLiteral("—"), QString()};
    // Both days are taken in the given zone and compared as calendar dates, not as a span of 24
    // hours. With now at 23:30 on 3 May, a lesson at 00:10 on 4 May is 明天 though it is 40 minutes
    // away; yesterday falls through to the M/d form.
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds, timeZone).date();
    const QDate today = now.toTimeZone(timeZone).date();
    QString dayText;
    if (day == today)
        dayText = QStringLiteral("今天");
    else if (day == today.addDays(1))
        dayText = QStringLiteral("明天");
    else
        dayText = zhCNDateText(seconds, timeZone, QStringLiteral("M/d"));
    return {homeCardHourMinute(seconds, timeZone), dayText};
}

QString homeCardHourMinute(std::int64_t seconds, const QTimeZone &timeZone)
{
    if (seconds < 1)
        return QStringLiteral("—");
    return zhCNDateText(seconds, timeZone, QStringLiteral("HH:mm"));
}

// Has no placeholder for a missing time, unlike homeCardHourMinute; replayItemMetaText checks for
// a positive value before calling it.
QString replayDateText(std::int64_t seconds, const QTimeZone &timeZone)
{
    return zhCNDateText(seconds, timeZone, QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString replayItemStatusText(const ReplayItem &item)
{
    // Statuses are matched exactly, case included, and an unknown one ends at the last return.
    const QString &s = item.status;
    if (s == QLatin1String("ok"))
        return item.playableTiles < 1
                   ? QStringLiteral("可回放")
                   : QStringLiteral("可回放 · ") + QString::number(item.playableTiles) + QStringLiteral(" 路");
    if (s == QLatin1String("pending"))
        return QStringLiteral("录课上传中");
    if (s == QLatin1String("none"))
        return QStringLiteral("录课已清理");
    if (s == QLatin1String("upcoming"))
        return QStringLiteral("待上课");
    if (s == QLatin1String("missed"))
        return QStringLiteral("未上课");
    if (s == QLatin1String("denied"))
        return QStringLiteral("本机无入室记录");
    if (s == QLatin1String("checking"))
        return QStringLiteral("检查中…");
    return QStringLiteral("暂时查不到");
}

QString replayItemMetaText(const ReplayItem &item, const QTimeZone &timeZone)
{
    QStringList parts;
    if (const auto role = roleWord(item))
        parts.append(*role);
    if (item.lastJoinAt > 0)
        parts.append(replayDateText(item.lastJoinAt, timeZone));
    else if (item.startAt > 0)
        parts.append(replayDateText(item.startAt, timeZone));
    if (const auto duration = durationPart(item))
        parts.append(*duration);
    return parts.join(kSeparator);
}

QStringList replayCardMetaParts(const ReplayItem &item, const QTimeZone &timeZone)
{
    QStringList parts;
    if (const auto role = roleWord(item))
        parts.append(*role);
    // Unlike replayItemMetaText, this relies on the date text being empty to leave the part out.
    if (const QString date = homeCardDateTimeText(cardTime(item), timeZone); !date.isEmpty())
        parts.append(date);
    if (const auto duration = durationPart(item))
        parts.append(*duration);
    if (item.status == QLatin1String("ok") && item.playableTiles > 0)
        parts.append(QString::number(item.playableTiles) + QStringLiteral(" 路可回放"));
    return parts;
}

HomeCardChip replayCardChip(const ReplayItem &item)
{
    // Built once, on the first call. The keys are null-terminated UTF-16 literals, so each can be
    // viewed and compared without making a QString.
    static const std::pair<const char16_t *, HomeCardChip> chips[] = {
        {u"ok", {QStringLiteral("可回放"), HomeCardChipStyle::live}},
        {u"pending", {QStringLiteral("处理中"), HomeCardChipStyle::normal}},
        {u"upcoming", {QStringLiteral("待上课"), HomeCardChipStyle::normal}},
        {u"checking", {QStringLiteral("检查中"), HomeCardChipStyle::normal}},
        {u"none", {QStringLiteral("已清理"), HomeCardChipStyle::done}},
        {u"missed", {QStringLiteral("未上课"), HomeCardChipStyle::done}},
        {u"denied", {QStringLiteral("无权限"), HomeCardChipStyle::done}},
    };
    for (const auto &[status, chip] : chips)
        if (item.status == QStringView(status))
            return chip;
    // A status outside the table, an empty one included, gets this chip.
    return {QStringLiteral("暂不可用"), HomeCardChipStyle::done};
}

QString replayCardTitle(const ReplayItem &item, const QTimeZone &timeZone)
{
    if (const QString sku = fullTrimmed(item.skuName); !sku.isEmpty())
        return sku;
    // 0 marks that neither time is known, in which case the title has no date after it.
    const std::int64_t time = item.lastJoinAt >= 1 ? item.lastJoinAt : (item.startAt >= 1 ? item.startAt : 0);
    if (time == 0)
        return QStringLiteral("课堂");
    return QStringLiteral("课堂 · ") + homeCardDateTimeText(time, timeZone);
}

QStringList lessonRatingAllowedTags(const QStringList &tags, const QStringList &options)
{
    // Only the tags are trimmed. The options are compared as they are, so an option with outer
    // blanks would never match.
    QSet<QString> trimmed;
    for (const QString &tag : tags)
        trimmed.insert(fullTrimmed(tag));
    return lessonRatingOrderedTags(trimmed, options);
}

QStringList lessonRatingOrderedTags(const QSet<QString> &selected, const QStringList &options)
{
    // Walking the options, not the selection, gives a stable order and drops tags that are not on
    // offer: options A, B, C with C and A selected give A, C.
    QStringList ordered;
    for (const QString &option : options)
        if (selected.contains(option))
            ordered.append(option);
    return ordered;
}

QString lessonRatingInfoLine(const QString &hostName, const QString &lessonId, const QString &skuName,
                             std::int64_t startTime, std::int64_t endTime)
{
    QStringList parts;
    // Blank fields are skipped, so no doubled slash appears between the remaining ones.
    for (const QString &text : {hostName, lessonId, skuName})
        if (const QString trimmed = fullTrimmed(text); !trimmed.isEmpty())
            parts.append(trimmed);
    if (const QString duration = lessonRatingDurationText(startTime, endTime); !duration.isEmpty())
        parts.append(duration);
    return parts.join(QStringLiteral(" / "));
}

QString lessonRatingDurationText(std::int64_t startTime, std::int64_t endTime)
{
    if (startTime <= 0 || endTime <= startTime)
        return QString();
    // Counts half hours from seconds, rounded to the nearest and at least one. 5400 s gives 3
    // halves and "1.5小时", 3600 s gives 2 and "1小时", and 600 s rounds to 0 but is lifted to 1,
    // shown as "0.5小时".
    const auto halves = std::max<std::int64_t>(std::llround(double(endTime - startTime) * 2.0 / 3600.0), 1);
    return QString::number(halves / 2) + (halves % 2 ? QStringLiteral(".5小时") : QStringLiteral("小时"));
}

QString replayFmtClock(std::int64_t ms)
{
    // Negative input counts as zero and gives "00:00". Parts of a second are cut, not rounded:
    // 59,999 ms is "00:59".
    const std::int64_t m = std::max<std::int64_t>(ms, 0);
    const std::int64_t minutes = (m / 1000 % 3600) / 60;
    const std::int64_t seconds = m / 1000 % 60;
    const QString tail = twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
    // Hours appear from one hour on, unpadded and not wrapped into days: 3,725,000 ms is "1:02:05"
    // and 90,000,000 ms is "25:00:00".
    return ms >= 3600000 ? QString::number(m / 3600000) + QLatin1Char(':') + tail : tail;
}

namespace ReplayShareLogic {

std::optional<QString> shareText(const QString &title, const QString &replayUrl)
{
    const QString address = fullTrimmed(replayUrl);
    // The lower-case copy is only for the scheme test; the shared address keeps its case, since
    // paths can depend on it.
    const QString lower = address.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return std::nullopt;
    QString heading = fullTrimmed(title);
    if (heading.isEmpty())
        heading = QStringLiteral("课程回放");
    return heading + QStringLiteral(" · 课程回放\n") + address;
}

std::optional<QString> shareText(const QString &serverText, const QString &title, const QString &replayUrl)
{
    // Trimming only decides whether the server sent anything; its text is passed on unchanged,
    // outer blanks and line breaks included.
    if (!fullTrimmed(serverText).isEmpty())
        return serverText;
    return shareText(title, replayUrl);
}

QString listShareText(const QString &serverText, const QString &replayUrl)
{
    // Falls back to the bare address, with no heading and no scheme test, and is empty when both
    // inputs are blank.
    return fullTrimmed(serverText).isEmpty() ? fullTrimmed(replayUrl) : serverText;
}

} // namespace ReplayShareLogic
