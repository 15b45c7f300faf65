#pragma once

#include "app/Meeting/ReplayItem.h"
#include "app/Shared/Cards/HomeCardChip.h"
#include "app/Shared/Cards/HomeCardTimeText.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <optional>

// The small texts the replay, to-do and home cards and the lesson rating sheet share. Pure
// functions: times are seconds since the epoch, written in zh_CN in the zone passed in.

// The to-do card's chip by lesson state (1 upcoming, 2 to rate, 3 done).
HomeCardChip todoCardChip(std::int64_t state, bool canRate, const QString &starText);
// "等待学生评价" for a teacher's lesson still waiting for its rating.
std::optional<QString> todoCardWaitingText(std::int64_t state, const QString &role, const QString &starText);

// The lead block: "HH:mm" over "今天", "明天" or "M/d"; "—" and no day for a time below 1.
HomeCardTimeText homeCardTimeText(std::int64_t seconds, const QDateTime &now, const QTimeZone &timeZone);
QString homeCardHourMinute(std::int64_t seconds, const QTimeZone &timeZone);
// "yyyy-MM-dd HH:mm", 0 included.
QString replayDateText(std::int64_t seconds, const QTimeZone &timeZone);

QString replayItemStatusText(const ReplayItem &item);
QString replayItemMetaText(const ReplayItem &item, const QTimeZone &timeZone);
QStringList replayCardMetaParts(const ReplayItem &item, const QTimeZone &timeZone);
HomeCardChip replayCardChip(const ReplayItem &item);
QString replayCardTitle(const ReplayItem &item, const QTimeZone &timeZone);

// The options that match a (trimmed) tag, in the options' order.
QStringList lessonRatingAllowedTags(const QStringList &tags, const QStringList &options);
// The selected options in the options' order.
QStringList lessonRatingOrderedTags(const QSet<QString> &selected, const QStringList &options);
QString lessonRatingInfoLine(const QString &hostName, const QString &lessonId, const QString &skuName,
                             std::int64_t startTime, std::int64_t endTime);
// The lesson's length in half hours, at least one: "1小时", "1.5小时"; empty without a valid span.
QString lessonRatingDurationText(std::int64_t startTime, std::int64_t endTime);

// The playback clock: "mm:ss", or "h:mm:ss" from one hour; negative values show as zero.
QString replayFmtClock(std::int64_t ms);

namespace ReplayShareLogic {

// "<title> · 课程回放\n<address>" for an http or https address; nothing otherwise.
std::optional<QString> shareText(const QString &title, const QString &replayUrl);
// The server's own text when it has one.
std::optional<QString> shareText(const QString &serverText, const QString &title, const QString &replayUrl);
// The server's text, else the trimmed address.
QString listShareText(const QString &serverText, const QString &replayUrl);

} // namespace ReplayShareLogic
