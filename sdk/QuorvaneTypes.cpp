/*
 * Turns three enumerations into text and back by linear search through one constant table each.
 * Both directions read the same table, so the written and the accepted spellings cannot drift
 * apart. The functions that take optional text answer nothing for absent text before any lookup.
 */
#include "sdk/QuorvaneTypes.h"

#include <array>
#include <utility>

namespace Quorvane {
namespace {

template <class E, std::size_t N>
std::optional<E> fromText(const std::array<std::pair<E, const char *>, N> &table, const QString &text)
{
    // The whole text must match, so for roles "HOST" is found while "host" and " HOST" are not.
    for (const auto &[value, name] : table)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

template <class E, std::size_t N> QString toText(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[candidate, name] : table)
        if (candidate == value)
            return QLatin1String(name);
    // Reached when a value has no row: a new enumerator needs one in its table, or it turns
    // silently into empty text.
    return QString();
}

// The row count is written out in the type, so it must grow with the table; a row beyond it does
// not compile.
constexpr std::array<std::pair<Role, const char *>, 2> kRoleWireNames {{
    {Role::host, "HOST"},
    {Role::participant, "PARTICIPANT"},
}};

constexpr std::array<std::pair<HandSignal, const char *>, 3> kHandSignalRawValues {{
    {HandSignal::raise, "raise"},
    {HandSignal::lower, "lower"},
    {HandSignal::dismiss, "dismiss"},
}};

constexpr std::array<std::pair<QuorvaneErrorSource, const char *>, 3> kErrorSourceRawValues {{
    {QuorvaneErrorSource::none, "none"},
    {QuorvaneErrorSource::camera, "camera"},
    {QuorvaneErrorSource::screenShare, "screenShare"},
}};

} // namespace

QString wireName(Role role)
{
    return toText(kRoleWireNames, role);
}

std::optional<Role> roleFromWire(const std::optional<QString> &wire)
{
    return wire ? fromText(kRoleWireNames, *wire) : std::nullopt;
}

QString rawValue(HandSignal signal)
{
    return toText(kHandSignalRawValues, signal);
}

std::optional<HandSignal> handSignalFromRaw(const QString &raw)
{
    return fromText(kHandSignalRawValues, raw);
}

std::optional<HandSignal> handSignalFromWire(const std::optional<QString> &wire)
{
    return wire ? handSignalFromRaw(*wire) : std::nullopt;
}

QString rawValue(QuorvaneErrorSource source)
{
    return toText(kErrorSourceRawValues, source);
}

std::optional<QuorvaneErrorSource> errorSourceFromRaw(const QString &raw)
{
    return fromText(kErrorSourceRawValues, raw);
}

} // namespace Quorvane
