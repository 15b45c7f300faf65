/*
 * Reads values out of JSON leniently: each reader checks the type first and returns a default when
 * it does not fit. member returns a shared null for a missing key, and the other readers treat
 * null like any wrong type, so they can be chained without checks in between. The two trimming
 * functions share one loop and differ only in the characters they strip.
 */
#include "app/Meeting/MeetingNativeReaders.h"

namespace MeetingNative {
namespace {

bool isBlank(QChar c)
{
    return c == QChar(0x0009) || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// For blank-only text begin reaches end in the first loop, the second loop does not run, and the
// result is empty.
template <class Predicate> QString trimmedBy(const QString &text, Predicate strip)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

const Json &member(const Json &object, std::string_view key)
{
    // Static, because the function returns a reference that must outlive the call. A found member
    // refers into object, so object must outlive the result.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString text(const Json &value, const QString &fallback)
{
    if (!value.is_string())
        return fallback;
    const auto &s = value.get_ref<const std::string &>();
    return s.empty() ? fallback : qv::json::toQString(s);
}

std::int64_t int64(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number())
        return qv::json::toInt64(value).value_or(0);
    if (value.is_string())
        return qv::json::parseDecimalInt64(value.get_ref<const std::string &>()).value_or(0);
    return 0;
}

std::optional<bool> boolean(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number()) {
        // 1.0 counts as true, while 2 or 0.5 matches neither test and gives no value.
        const double d = value.get<double>();
        if (d == 0)
            return false;
        if (d == 1)
            return true;
    }
    return std::nullopt;
}

bool boolean(const Json &value, bool fallback)
{
    return boolean(value).value_or(fallback);
}

bool isArrayOfObjects(const Json &value)
{
    if (!value.is_array())
        return false;
    for (const Json &element : value)
        if (!element.is_object())
            return false;
    return true;
}

QString blankTrimmed(const QString &text)
{
    return trimmedBy(text, isBlank);
}

QString fullTrimmed(const QString &text)
{
    return trimmedBy(text, [](QChar c) { return isBlank(c) || isLineBreak(c); });
}

} // namespace MeetingNative
