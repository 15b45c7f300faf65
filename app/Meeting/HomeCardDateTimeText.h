#pragma once

#include <QString>
#include <QTimeZone>

#include <cstdint>

// `seconds` since 1970 written with a zh_CN date `format` in `timeZone`; empty for an instant Qt
// cannot represent.
QString zhCNDateText(std::int64_t seconds, const QTimeZone &timeZone, const QString &format);

// The date and time on a home card ("M月d日 HH:mm"); empty for a time below 1 (not set).
QString homeCardDateTimeText(std::int64_t seconds, const QTimeZone &timeZone);
