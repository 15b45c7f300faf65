#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The matching helpers the meeting and replay link parsers share.
namespace LinkPattern {

// The first match of `pattern` in `text`: the whole match, then one text per group (empty for a
// group that took no part). Nothing when the pattern does not compile or nothing matches.
std::optional<QStringList> match(const QString &pattern, const QString &text);

// A link's host, without groups: a host name of letters, digits and hyphens in dot-separated
// labels (an IPv4 address is one) or a bracketed IPv6 address, then an optional decimal port
// up to 65535. "?", "#", ":" and the like outside those places are no part of a host.
const QString &hostPattern();

// Only the ASCII digits of `text`, in order.
QString compactMeetingNo(const QString &text);

} // namespace LinkPattern
