#pragma once

#include "app/Home/HomeLessonItem.h"
#include "app/Home/HomeRecentRow.h"
#include "app/Home/HomeScheduleRow.h"
#include "app/Home/HomeTodoRow.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/ReplayItem.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

// The texts of the home window's side column and the day split of its schedule rows.
namespace HomeSideTexts {

// The shared date texts, locale zh_CN: "M月d日" and the full weekday name.
QString monthDay(const QDateTime &at);
QString weekday(const QDateTime &at);
QString shortDate(const QDateTime &at);

// "—" when absent or below 1 ms; "mm:ss" below an hour, else "h:mm:ss"; truncated.
QString durationText(std::optional<std::int64_t> ms);

struct Days {
    std::vector<HomeScheduleRow> today;
    std::vector<HomeScheduleRow> tomorrow;

    bool operator==(const Days &) const = default;
};
// The rows starting on the calendar day of `now` in `timeZone`, then those on the next calendar
// day (not now + 24 h, so a clock change keeps tomorrow's rows); the rest are dropped.
Days splitByDay(const std::vector<MeetingNativeLogic::SideScheduleRow> &rows, const QDateTime &now,
                const QTimeZone &timeZone);

HomeRecentRow recentRow(const ReplayItem &item, const QTimeZone &timeZone);
HomeTodoRow todoRow(const HomeLessonItem &item);
// "今日 n 项安排" with " · k 项进行中" when some are live; "今天没有安排" without a row.
QString statusText(const std::vector<HomeScheduleRow> &today);
// "隐私政策  版本 " + the first non-empty version (else "—") + " · " + the copyright notice.
QString footerText(const QString &policyVersion, const QString &agreedVersion);
inline constexpr const char *kCopyright = "© 青岚书苑";
// The lines of the "全部日程" alert.
QStringList allScheduleLines(const std::vector<HomeScheduleRow> &today, const std::vector<HomeScheduleRow> &tomorrow);

} // namespace HomeSideTexts
