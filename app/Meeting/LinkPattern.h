#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The matching helpers the meeting and replay link parsers share.
namespace LinkPattern {

// The first match of `pattern` in `text`: the whole match, then one text per group (empty for a
// group that took no part). Nothing when the pattern does not compile or nothing matches.
std::optional<QStringList> match(const QString &pattern, const QString &text);

// Only the ASCII digits of `text`, in order.
QString compactMeetingNo(const QString &text);

} // namespace LinkPattern
