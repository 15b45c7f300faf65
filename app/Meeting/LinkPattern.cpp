/*
 * Gives link parsers a one-shot regular expression match whose groups come back as a plain string
 * list, a host expression to build into their own patterns, and a filter for ASCII digits.
 */
#include "app/Meeting/LinkPattern.h"

#include <QRegularExpression>

namespace LinkPattern {

std::optional<QStringList> match(const QString &pattern, const QString &text)
{
    // Unicode properties make \s and \p{..} cover the whole of Unicode, as users paste from chat apps.
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch found = expression.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    QStringList groups;
    // captureCount() leaves out the whole match, hence the <=: a pattern with two groups gives
    // three entries, and an index equals its group number even when a group took no part.
    for (int i = 0; i <= expression.captureCount(); ++i)
        groups.append(found.captured(i));
    return groups;
}

const QString &hostPattern()
{
    static const QString pattern =
        QStringLiteral("(?:[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*|\\[[0-9A-Fa-f:.]+\\])"
                       "(?::(?:6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|[0-9]{1,4}))?");
    return pattern;
}

QString compactMeetingNo(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

} // namespace LinkPattern
