/*
 * Prepares links and argument lists for logging by cutting out each query first and then handing
 * the rest to the error reporter's redaction.
 */
#include "app/Meeting/LinkLogText.h"

#include "app/Diagnostics/ErrorReporterLogic.h"

#include <QRegularExpression>

namespace LinkLogText {

QString redactLink(const QString &text)
{
    static const QRegularExpression query(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#]*)\?[^\s#]*)"));
    QString result = text;
    result.replace(query, QStringLiteral("\\1?[redacted]"));
    return ErrorReporterLogic::redact(result);
}

QString printedList(const QStringList &entries)
{
    QStringList quoted;
    for (const QString &entry : entries)
        quoted << QLatin1Char('"') + redactLink(entry) + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace LinkLogText
