#pragma once

#include <QString>
#include <QStringList>

// How links and argument lists reach the debug log: never with a token or a query string.
namespace LinkLogText {

// The link with any query (whatever its scheme) replaced by "?[redacted]", then the error
// reporter's redaction of tokens, mail addresses and phone numbers.
QString redactLink(const QString &text);
// The printed list form: each entry redacted and quoted, comma separated, in square brackets.
QString printedList(const QStringList &entries);

} // namespace LinkLogText
