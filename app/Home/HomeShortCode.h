#pragma once

#include <QString>

#include <optional>

// The 8-character short code of a class seat in typed, pasted or scanned text.
namespace HomeShortCode {

// Exactly 8 of 0-9, A-Z, a-z; letter case is kept.
bool isCode(const QString &text);
// The code a link names: its last path component, or without one its host as written (letter case
// matters), when that is a code.
std::optional<QString> fromLink(const QString &text);
// The trimmed text when it is a code; else the last path component (or, without one, the host) of
// an https, http or quorvane link that is not a replay link, when that is a code.
std::optional<QString> extract(const QString &text);

} // namespace HomeShortCode
