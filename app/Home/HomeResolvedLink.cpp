/*
 * Turns a link's JSON reply into a class seat and derives the number that seat joins with. parse
 * gives up unless it has an object, a room and a known role, and fills the rest with defaults or
 * with times derived from one another. uid then picks an id by role and hands it to hostUid, which
 * keeps a decimal id in range and hashes anything else through crc32.
 */
#include "app/Home/HomeResolvedLink.h"

#include <array>

namespace {

using qv::json::Json;

// A number member; a string or another type counts as absent, a fraction is truncated.
std::optional<std::int64_t> numberMember(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_number())
        return std::nullopt;
    return qv::json::toInt64(*it);
}

QString textMember(const Json &data, const char *key)
{
    return qv::json::qstring(data, key).value_or(QString());
}

QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// An optional "+" and digits only, within 64 bits.
std::optional<std::uint64_t> unsignedDecimal(const QString &text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c.unicode() - u'0');
        // Checks before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 just fits, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<HomeResolvedLink> HomeResolvedLink::parse(const Json &data, const QString &defaultServer)
{
    if (!data.is_object())
        return std::nullopt;
    HomeResolvedLink link;
    link.roomId = textMember(data, "roomId");
    const QString role = textMember(data, "role");
    if (link.roomId.isEmpty())
        return std::nullopt;
    if (role == QLatin1String("HOST"))
        link.role = Quorvane::Role::host;
    else if (role == QLatin1String("PARTICIPANT"))
        link.role = Quorvane::Role::participant;
    else
        return std::nullopt;
    link.server = qv::json::qstring(data, "server").value_or(defaultServer);
    link.lessonId = textMember(data, "lessonId");
    link.participantId = textMember(data, "participantId");
    link.skuName = textMember(data, "skuName");
    link.hostName = textMember(data, "hostName");
    link.code = textMember(data, "code");
    link.startTime = numberMember(data, "startTime").value_or(0);
    link.endTime = numberMember(data, "endTime");
    link.classEndAt = numberMember(data, "classEndAt");
    // Must come before the deadline below, which reads classEndAt whenever endTime is present.
    if (!link.classEndAt)
        link.classEndAt = link.endTime;
    link.joinDeadline = numberMember(data, "joinDeadline");
    if (!link.joinDeadline && link.endTime) {
        // delayTime counts minutes. With endTime 1000, a delay of 5 gives 1300; a classEndAt of
        // 1200 leaves the deadline at 1300, one of 1500 moves it to 1500.
        const std::int64_t delayMinutes = numberMember(data, "delayTime").value_or(0);
        const std::int64_t delayed = *link.endTime + delayMinutes * 60;
        link.joinDeadline = std::max(delayed, *link.classEndAt);
    }
    return link;
}

std::uint32_t HomeResolvedLink::uid() const
{
    return hostUid(role == Quorvane::Role::host ? lessonId : participantId);
}

std::uint32_t hostUid(const QString &id)
{
    const QString trimmed = trimBlanks(id);
    // " 42 " and "+42" both give 42; "0", "2000000001" and "abc" go on to the hash.
    if (const auto value = unsignedDecimal(trimmed); value && *value >= 1 && *value <= 2'000'000'000)
        return std::uint32_t(*value);
    // The top bit is cleared, so a hashed uid stays at or below 2147483647. Empty text hashes to 0
    // and so gets 1.
    const std::uint32_t masked = crc32(trimmed) & 0x7FFFFFFFu;
    return masked == 0 ? 1 : masked;
}

std::uint32_t crc32(const QString &text)
{
    // Built once, on the first call. An entry holds the effect of eight shifts on one byte value,
    // so the loop below can take a whole byte per step.
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : text.toUtf8())
        crc = table[(crc ^ std::uint8_t(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
