/*
 * Wraps nlohmann's parser and writer so that their exceptions come back as Error values, and reads
 * typed members and numbers out of parsed values. Text goes through a depth scan before the parser
 * sees it, and one template each for parsing and writing serves both the sorted and the ordered
 * type. The member readers look a key up through member(), whose null for a non-object or an
 * absent key becomes an empty optional. The integer readers then hand the value to toInt64() or
 * toUInt64(), where the range checks sit.
 */
#include "platform/base/Json.h"

#include <QFile>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <limits>

namespace qv::json {
namespace {

Error parseError(const std::string &what)
{
    return Error {QStringLiteral("Json"), 1, QStringLiteral("JSON parse error: ") + toQString(what)};
}

// Whether no array or object lies deeper than kMaxDepth; brackets inside strings do not count.
// Malformed text is left to the parser to refuse.
bool withinMaxDepth(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and a bracket following it is still not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // 64 levels pass; the bracket that opens the 65th ends the scan.
            if (++depth > kMaxDepth)
                return false;
            break;
        case ']':
        case '}':
            // Stray closing brackets can take this below zero, but the parser refuses such text at
            // the first of them.
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

template <class J> Result<J> parseImpl(std::string_view text)
{
    if (!withinMaxDepth(text))
        return parseError("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    try {
        return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        return parseError(e.what());
    }
}

template <class J> Result<std::string> dumpImpl(const J &value)
{
    try {
        // An indent of -1 gives compact text, and non-ASCII characters are written as UTF-8
        // instead of being escaped. The strict handler throws on invalid UTF-8 where the others
        // would replace or drop bytes.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception &e) {
        return Error {QStringLiteral("Json"), 2, QStringLiteral("JSON write error: ") + toQString(e.what())};
    }
}

// The result points into the object, so it holds only while the object lives unchanged.
const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

Result<Json> parse(std::string_view text)
{
    return parseImpl<Json>(text);
}
Result<Json> parse(const QByteArray &bytes)
{
    return parse(std::string_view(bytes.constData(), size_t(bytes.size())));
}
Result<OrderedJson> parseOrdered(std::string_view text)
{
    return parseImpl<OrderedJson>(text);
}
Result<std::string> dump(const Json &value)
{
    return dumpImpl(value);
}
Result<std::string> dump(const OrderedJson &value)
{
    return dumpImpl(value);
}

Result<void> writeFileAtomic(const QString &path, const Json &value, bool ownerOnly)
{
    auto text = dump(value);
    if (!text)
        return text.error();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error {QStringLiteral("File"), 1, file.errorString()};
    // Done before any content is written; narrowing the mode after the rename would leave the new
    // file open to others for a moment.
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string &bytes = *text;
    // A short write skips commit(); the temporary file is then discarded with the QSaveFile and
    // the old contents of the path stay.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        return Error {QStringLiteral("File"), 2, file.errorString()};
    return {};
}

Result<Json> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error {QStringLiteral("File"), 3, file.errorString()};
    return parse(file.readAll());
}

std::optional<std::string> string(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<QString> qstring(const Json &object, std::string_view key)
{
    auto s = string(object, key);
    return s ? std::optional<QString>(toQString(*s)) : std::nullopt;
}

std::optional<bool> boolean(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> toInt64(const Json &value)
{
    // Asked first, because is_number_integer() is true of unsigned values too and reading a large
    // one as signed would wrap: 9223372036854775808 gives nothing here instead of a negative
    // number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; every double below it converts without overflow.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> toUInt64(const Json &value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        return i < 0 ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t(i));
    }
    if (value.is_number_float()) {
        // Truncation comes before the sign test, so -0.5 becomes zero and is accepted, while -1.0
        // is refused. The upper bound is 2^64, the first value that no longer fits.
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || d < 0 || d >= 18446744073709551616.0)
            return std::nullopt;
        return std::uint64_t(d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> int64(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    return v ? toInt64(*v) : std::nullopt;
}

std::optional<std::uint64_t> uint64(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    return v ? toUInt64(*v) : std::nullopt;
}

std::optional<double> number(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    // Integers are accepted too; beyond 2^53 they may be rounded to a nearby double.
    return v->get<double>();
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a lone sign, a second sign as in "+-5", and leading spaces.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // from_chars stops at the first non-digit, so the end check catches "12a", while ec reports a
    // magnitude beyond 64 bits.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 passes with a minus sign and is
    // refused without one.
    if (magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    // That one magnitude has no positive int64 to negate, so the minimum is returned directly.
    if (negative)
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

} // namespace qv::json
