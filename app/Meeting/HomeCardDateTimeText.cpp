/*
 * Formats epoch seconds as Chinese date text, with a stricter entry point for home cards that
 * treats times below 1 as unset.
 */
#include "app/Meeting/HomeCardDateTimeText.h"

#include <QDateTime>
#include <QLocale>

QString zhCNDateText(std::int64_t seconds, const QTimeZone &timeZone, const QString &format)
{
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, timeZone);
    if (!instant.isValid())
        return QString();
    return QLocale(QLocale::Chinese, QLocale::China).toString(instant, format);
}

QString homeCardDateTimeText(std::int64_t seconds, const QTimeZone &timeZone)
{
    if (seconds < 1)
        return QString();
    // For example, 86400 in UTC gives "1月2日 00:00".
    return zhCNDateText(seconds, timeZone, QStringLiteral(u"M月d日 HH:mm"));
}
