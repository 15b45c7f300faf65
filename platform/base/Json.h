#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

// JSON that never throws: every failure (bad syntax, invalid UTF-8, a value with no JSON form)
// becomes an Error value. nlohmann::json keeps keys sorted; nlohmann::ordered_json keeps insertion
// order for wire formats that need it.
namespace qv::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Every document we read (files, answers, messages) goes through these parses, and each refuses
// nesting deeper than kMaxDepth arrays and objects as a parse error: nlohmann copies, compares and
// writes values recursively, so a few hundred thousand nested arrays would overflow the stack.
inline constexpr int kMaxDepth = 64;

Result<Json> parse(std::string_view text);
Result<Json> parse(const QByteArray &bytes);
Result<OrderedJson> parseOrdered(std::string_view text);

// Compact text; fails when a string in the value is not valid UTF-8.
Result<std::string> dump(const Json &value);
Result<std::string> dump(const OrderedJson &value);

// Writes compact JSON to a temporary file beside `path` and renames it over `path`, so a reader
// sees either the old or the new contents. `ownerOnly` gives the file mode 0600.
Result<void> writeFileAtomic(const QString &path, const Json &value, bool ownerOnly = true);
Result<Json> readFile(const QString &path);

inline QString toQString(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string toStd(const QString &s)
{
    return s.toStdString();
}

// Typed readers of an object member. A missing member, another type, or a number out of the
// target's range gives nothing: numbers from outside are range-checked before narrowing.
std::optional<std::string> string(const Json &object, std::string_view key);
std::optional<QString> qstring(const Json &object, std::string_view key);
std::optional<bool> boolean(const Json &object, std::string_view key);
std::optional<std::int64_t> int64(const Json &object, std::string_view key);
std::optional<std::uint64_t> uint64(const Json &object, std::string_view key);
std::optional<double> number(const Json &object, std::string_view key);

// A JSON number as a signed or unsigned 64-bit integer: integers that fit are taken as they are,
// floating-point values drop their fraction toward zero when the result fits. Nothing otherwise.
std::optional<std::int64_t> toInt64(const Json &value);
std::optional<std::uint64_t> toUInt64(const Json &value);

// A decimal integer text with at most one leading sign and nothing else that fits in 64 bits.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

} // namespace qv::json
