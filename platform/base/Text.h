#pragma once

#include <QString>

#include <string>
#include <string_view>

// Limits in the product count user-perceived characters (extended grapheme clusters), so an emoji
// family joined by ZWJ or a flag counts as one.
namespace qv::text {

qsizetype graphemeCount(const QString &text);
// The first `maxGraphemes` user-perceived characters of `text`, never splitting one.
QString clipGraphemes(const QString &text, qsizetype maxGraphemes);
// At most `maxBytes` bytes of UTF-8, cut before the character that would not fit.
std::string clipUtf8Bytes(const std::string &utf8, std::size_t maxBytes);
// Whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

} // namespace qv::text
