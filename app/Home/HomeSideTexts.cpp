#include "app/Home/HomeSideTexts.h"

#include <QLocale>

namespace HomeSideTexts {
namespace {

// Fixed to Chinese (China) so that month and weekday names don't follow the system language. Built
// on the first call and shared after that.
const QLocale &chinese()
{
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale;
}

// Takes whole seconds since the epoch, not milliseconds. The zone decides the date: the same
// instant can fall on different days in two zones.
QDate dayOf(std::int64_t seconds, const QTimeZone &timeZone)
{
    return QDateTime::fromSecsSinceEpoch(seconds, timeZone).date();
}

} // namespace

QString monthDay(const QDateTime &at)
{
    return chinese().toString(at, QStringLiteral("M月d日"));
}

QString weekday(const QDateTime &at)
{
    return chinese().toString(at, QStringLiteral("dddd"));
}

QString shortDate(const QDateTime &at)
{
    return chinese().toString(at, QStringLiteral("M月d日"));
}

QString durationText(std::optional<std::int64_t> ms)
{
    if (!ms || *ms < 1)
        return QStringLiteral("—");
    // Integer division drops the rest at each step: 3,599,999 ms gives 3599 s and so "59:59",
    // while 3,600,000 ms gives "1:00:00".
    const std::int64_t seconds = *ms / 1000;
    const std::int64_t minutes = seconds / 60 % 60;
    if (*ms < 3'600'000)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(minutes),
                                 static_cast<long long>(seconds % 60));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
}

Days splitByDay(const std::vector<MeetingNativeLogic::SideScheduleRow> &rows, const QDateTime &now,
                const QTimeZone &timeZone)
{
    // Both sides of the day comparison must use the same zone, so `now` is converted before its
    // date is taken.
    const QDate today = now.toTimeZone(timeZone).date();
    const QDate tomorrow = today.addDays(1);
    Days days;
    // Rows keep their input order within each day; nothing is sorted here.
    for (const auto &row : rows) {
        const HomeScheduleRow shown {row.isMeeting, row.title, row.timeText, row.detail, row.isLive, row.roomNo};
        const QDate day = dayOf(row.startTs, timeZone);
        if (day == today)
            days.today.push_back(shown);
        else if (day == tomorrow)
            days.tomorrow.push_back(shown);
    }
    return days;
}

HomeRecentRow recentRow(const ReplayItem &item, const QTimeZone &timeZone)
{
    QString meta = item.role.toUpper() == QStringLiteral("HOST") ? QStringLiteral("会议 · 主持人")
                                                                 : QStringLiteral("会议 · 参会者");
    // A join time below 1 counts as absent and the start time takes its place. If that is below 1
    // too, the meta line ends in "课堂" instead of a date.
    const std::int64_t at = item.lastJoinAt >= 1 ? item.lastJoinAt : item.startAt;
    meta += QStringLiteral(" · ") +
            (at >= 1 ? shortDate(QDateTime::fromSecsSinceEpoch(at, timeZone)) : QStringLiteral("课堂"));
    return {item.skuName.isEmpty() ? QStringLiteral("课程回放") : item.skuName, meta, durationText(item.durationMs)};
}

HomeTodoRow todoRow(const HomeLessonItem &item)
{
    const QString star = item.starText.trimmed();
    QString word;
    QString action;
    // The order of the tests decides: states 3 and 1 win over canRate, so a finished lesson
    // without stars reads "已完成" even when it can be rated.
    if (item.state == 3) {
        word = star.isEmpty() ? QStringLiteral("已完成") : QStringLiteral("已评价");
        action = star;
    } else if (item.state == 1) {
        word = QStringLiteral("待上课");
        // HomeTodoRowView::actionColor compares with this exact text to highlight it, so the two
        // literals must change together.
        action = QStringLiteral("进入");
    } else if (item.canRate) {
        word = QStringLiteral("待评价");
        action = QStringLiteral("评价");
    } else {
        word = star.isEmpty() ? QStringLiteral("待评价") : QStringLiteral("已评价");
        action = star;
    }
    QString meta = word;
    if (!item.startTime.isEmpty())
        meta += QStringLiteral(" · ") + item.startTime;
    return {item.skuName.isEmpty() ? QStringLiteral("课程") : item.skuName, meta, action};
}

QString statusText(const std::vector<HomeScheduleRow> &today)
{
    if (today.empty())
        return QStringLiteral("今天没有安排");
    const auto live = std::count_if(today.begin(), today.end(), [](const HomeScheduleRow &row) { return row.isLive; });
    QString text = QStringLiteral("今日 %1 项安排").arg(today.size());
    if (live > 0)
        text += QStringLiteral(" · %1 项进行中").arg(live);
    return text;
}

QString footerText(const QString &policyVersion, const QString &agreedVersion)
{
    const QString version = !policyVersion.isEmpty()   ? policyVersion
                            : !agreedVersion.isEmpty() ? agreedVersion
                                                       : QStringLiteral("—");
    return QStringLiteral("隐私政策  版本 ") + version + QStringLiteral(" · ") + QString::fromUtf8(kCopyright);
}

QStringList allScheduleLines(const std::vector<HomeScheduleRow> &today, const std::vector<HomeScheduleRow> &tomorrow)
{
    QStringList lines;
    // An empty today still gets a line, while an empty tomorrow adds none: with both empty the
    // result is one line.
    if (today.empty())
        lines << QStringLiteral("今天没有安排");
    for (const auto &row : today)
        lines << QStringLiteral("今天 ") + row.timeText + QStringLiteral("  ") + row.title;
    for (const auto &row : tomorrow)
        lines << QStringLiteral("明天 ") + row.timeText + QStringLiteral("  ") + row.title;
    return lines;
}

} // namespace HomeSideTexts
