/*
 * Signs and verifies three-part tokens that carry a MeetingSeat as JSON claims. Signing goes from
 * seat to JSON to base64url text and appends an HMAC-SHA256 of that text; verifying walks the same
 * path backwards and fills a seat only once its checks have passed. Both directions share mac()
 * and kBase64Url, so a change to either must suit both or issued tokens stop verifying. The secret
 * and the current time come in as arguments, and a refusal is an empty optional that gives no
 * reason.
 */
#include "tools/meetingserver/MeetingToken.h"

#include "platform/base/Json.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

#include <limits>

namespace qv::meetingserver {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray &input, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256);
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the whole length instead of stopping at the first, so the time
    // taken does not tell how many leading bytes matched.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Only the one text a signer writes for the bytes: base64url without padding, no spare bits, so
// no token has a second spelling.
std::optional<QByteArray> fromBase64Url(const QByteArray &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    // "QQ" and "QR" both hold the byte 0x41 in their first eight bits, but that byte encodes back
    // to "QQ", so "QR" is refused.
    if (!decoded || (*decoded).toBase64(kBase64Url) != text)
        return std::nullopt;
    return *decoded;
}

// A claim that is a JSON integer, not a number with a fraction or an exponent that happens to be whole.
std::optional<std::int64_t> integerClaim(const json::Json &claims, const char *key)
{
    const auto found = claims.find(key);
    return found != claims.end() && found->is_number_integer() ? json::toInt64(*found) : std::nullopt;
}

std::string dumped(const json::Json &value)
{
    const auto text = json::dump(value);
    // The fallback has no uid claim, so verifyMeetingToken refuses a token made from it.
    return text ? *text : std::string("{}");
}

} // namespace

QByteArray meetingSecret()
{
    const QByteArray configured = qgetenv("QUORVANE_MEETING_SECRET");
    return configured.isEmpty() ? QByteArray(kDevelopmentSecret) : configured;
}

QString signMeetingToken(const MeetingSeat &seat, const QByteArray &secret)
{
    const json::Json claims = {{"meeting", json::toStd(seat.meeting)},
                               {"uid", seat.uid},
                               {"name", json::toStd(seat.name)},
                               {"role", json::toStd(seat.role)},
                               {"exp", seat.exp}};
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kBase64Url);
    const QByteArray body = QByteArray::fromStdString(dumped(claims)).toBase64(kBase64Url);
    const QByteArray input = header + '.' + body;
    return QString::fromLatin1(input + '.' + mac(input, secret).toBase64(kBase64Url));
}

std::optional<MeetingSeat> verifyMeetingToken(const QString &token, const QByteArray &secret, std::int64_t nowSeconds)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto header = fromBase64Url(parts[0]);
    const auto body = fromBase64Url(parts[1]);
    const auto signature = fromBase64Url(parts[2]);
    // The MAC covers the encoded parts as received, not JSON written anew, and is checked before
    // either part is parsed.
    if (!header || !body || !signature || !sameBytes(*signature, mac(parts[0] + '.' + parts[1], secret)))
        return std::nullopt;
    const auto headerJson = json::parse(*header);
    if (!headerJson || json::string(*headerJson, "alg") != std::optional<std::string>("HS256"))
        return std::nullopt;
    const auto claims = json::parse(*body);
    if (!claims || !claims->is_object())
        return std::nullopt;
    MeetingSeat seat;
    const auto meeting = json::qstring(*claims, "meeting");
    const auto uid = integerClaim(*claims, "uid");
    const auto exp = integerClaim(*claims, "exp");
    // The range is checked while uid is still 64 bits wide: 4294967297 would otherwise narrow to 1
    // below. A token with exp 1000 passes at 999 and is refused at 1000.
    if (!meeting || meeting->isEmpty() || !uid || *uid <= 0 || *uid > std::numeric_limits<std::uint32_t>::max() ||
        !exp || *exp <= nowSeconds)
        return std::nullopt;
    seat.meeting = *meeting;
    seat.uid = std::uint32_t(*uid);
    seat.name = json::qstring(*claims, "name").value_or(QString());
    seat.role = json::qstring(*claims, "role").value_or(QStringLiteral("participant"));
    seat.exp = *exp;
    return seat;
}

} // namespace qv::meetingserver
