#pragma once

#include "platform/base/Json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>

// The lenient readers every business answer goes through: a missing or ill-typed member takes its
// default, so a server that adds, drops or retypes a member never breaks a screen.
namespace MeetingNative {

using Json = qv::json::Json;

// The member `key` of `object`, or JSON null when `object` is no object or lacks it.
const Json &member(const Json &object, std::string_view key);

// A JSON string of at least one character, exactly as received; the fallback for anything else.
// A number is never turned into text.
QString text(const Json &value, const QString &fallback = QString());

// A JSON number (fraction dropped toward zero; true and false count as 1 and 0), or a string that is
// an optional sign and decimal digits only and fits in 64 bits. 0 for everything else.
std::int64_t int64(const Json &value);

// The boolean rule: a JSON boolean, or a number equal to 0 or 1; the fallback otherwise.
bool boolean(const Json &value, bool fallback);
std::optional<bool> boolean(const Json &value);

// The object rule: a member that should hold an object counts only when it is one, and an object
// without members counts as absent where a parser says so.
inline bool isNonEmptyObject(const Json &value)
{
    return value.is_object() && !value.empty();
}

// An array whose every element is an object (an empty array included).
bool isArrayOfObjects(const Json &value);

// The readers above applied to the members of one object, by name.
struct Members {
    const Json &object;

    const Json &operator[](std::string_view key) const { return member(object, key); }
    QString text(std::string_view key, const QString &fallback = QString()) const
    {
        return MeetingNative::text(member(object, key), fallback);
    }
    std::int64_t int64(std::string_view key) const { return MeetingNative::int64(member(object, key)); }
    bool boolean(std::string_view key, bool fallback) const
    {
        return MeetingNative::boolean(member(object, key), fallback);
    }
};

// Blank trimming: Unicode space separators and U+0009 at both ends.
QString blankTrimmed(const QString &text);
// Full trimming: blank trimming plus the line breaks U+000A-U+000D, U+0085, U+2028 and U+2029.
QString fullTrimmed(const QString &text);

} // namespace MeetingNative
