/*
 * Turns classroom messages into JSON text and back, and colours into hexadecimal text and back.
 * Each encoder starts from the shared header, adds its own fields and serialises the result; each
 * decoder first requires a JSON object, then picks out the fields it needs. The decoders look at
 * neither "v" nor "t", so the caller must already know which kind of message it holds. Nothing is
 * kept between calls, and the current time comes from the clock passed in.
 */
#include "sdk/QuorvaneCodec.h"

#include "platform/base/Json.h"

#include <algorithm>
#include <cmath>

namespace QuorvaneCodec {
namespace {

using qv::json::Json;
using qv::json::OrderedJson;

// Keys in the order the table of each message gives them; nothing sorts them.
OrderedJson header(const char *type, std::uint64_t from)
{
    OrderedJson object = OrderedJson::object();
    object["v"] = 1;
    object["t"] = type;
    object["from"] = from;
    return object;
}

// A failed dump becomes a null QString, so callers of the encoders test for empty text to notice
// the failure.
QString serialise(const OrderedJson &object)
{
    const auto text = qv::json::dump(object);
    return text ? qv::json::toQString(*text) : QString();
}

// End and away messages carry nothing beyond the header and a time, so only the type text sets
// them apart.
QString signalEnvelope(const char *type, std::uint64_t uid, const qv::Clock &clock)
{
    OrderedJson object = header(type, uid);
    object["ts"] = clock.nowMs();
    return serialise(object);
}

std::int64_t messageMs(double timestampSeconds, const qv::Clock &clock)
{
    // Truncation goes toward zero: 1.2345 s gives 1234 ms and -0.0015 s gives -1 ms. The range
    // test has to come before the cast, since converting NaN or an out-of-range double to an
    // integer is undefined.
    const double ms = std::trunc(timestampSeconds * 1000.0);
    // 2^63 is exact as a double; every finite value below it converts without overflow.
    if (!std::isfinite(ms) || ms < -9223372036854775808.0 || ms >= 9223372036854775808.0)
        return clock.nowMs();
    return std::int64_t(ms);
}

std::optional<Json> parseObject(const QByteArray &data)
{
    // Text that does not parse and valid JSON of another shape, such as an array, end the same
    // way, so decoders need a single test.
    auto parsed = qv::json::parse(data);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(parsed).value();
}

// A "from" that is not a number, is negative or is too large for a uid leaves the sender's uid.
std::uint64_t fromUid(const Json &object, std::uint64_t senderUid)
{
    return qv::json::uint64(object, "from").value_or(senderUid);
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

int to255(float component)
{
    // Clamping comes first because extended RGB components can lie outside 0 to 1. A half-way
    // value rounds up: 0.5 gives 127.5 and then 128.
    return int(std::lround(std::clamp(double(component), 0.0, 1.0) * 255.0));
}

} // namespace

QString chatEnvelope(const Quorvane::Message &message, const qv::Clock &clock)
{
    OrderedJson object = header("chat", message.fromUid);
    // An absent name or role is written as empty text instead of being left out, so a chat message
    // has the same keys every time.
    object["name"] = message.senderName.value_or(QString()).toStdString();
    object["role"] = message.senderRole ? Quorvane::wireName(*message.senderRole).toStdString() : std::string();
    object["text"] = message.text.toStdString();
    object["ts"] = messageMs(message.timestamp, clock);
    return serialise(object);
}

QString handEnvelope(std::uint64_t uid, Quorvane::HandSignal signal, const qv::Clock &clock)
{
    OrderedJson object = header("hand", uid);
    object["a"] = Quorvane::rawValue(signal).toStdString();
    object["ts"] = clock.nowMs();
    return serialise(object);
}

QString endEnvelope(std::uint64_t uid, const qv::Clock &clock)
{
    return signalEnvelope("end", uid, clock);
}

QString awayEnvelope(std::uint64_t uid, const qv::Clock &clock)
{
    return signalEnvelope("away", uid, clock);
}

std::optional<Quorvane::Message> chatDecode(std::uint64_t uid, const QByteArray &data, const qv::Clock &clock)
{
    const auto object = parseObject(data);
    if (!object)
        return std::nullopt;
    auto text = qv::json::qstring(*object, "text");
    if (!text)
        return std::nullopt;
    // The wire carries milliseconds while Message holds seconds, so a "ts" of 1500 becomes 1.5.
    // This undoes the scaling in messageMs.
    const double ms = qv::json::number(*object, "ts").value_or(double(clock.nowMs()));
    const auto role = qv::json::qstring(*object, "role");
    return Quorvane::Message {std::move(*text), fromUid(*object, uid), ms / 1000.0, qv::json::qstring(*object, "name"),
                              Quorvane::roleFromWire(role)};
}

std::optional<std::pair<std::uint64_t, Quorvane::HandSignal>> handDecode(std::uint64_t uid, const QByteArray &data)
{
    const auto object = parseObject(data);
    if (!object)
        return std::nullopt;
    const auto signal = Quorvane::handSignalFromWire(qv::json::qstring(*object, "a"));
    if (!signal)
        return std::nullopt;
    return std::pair {fromUid(*object, uid), *signal};
}

std::optional<std::uint64_t> endDecode(std::uint64_t uid, const QByteArray &data)
{
    const auto object = parseObject(data);
    if (!object)
        return std::nullopt;
    // The result is only the uid; whether the class ended or the host stepped away has to be known
    // from elsewhere.
    return fromUid(*object, uid);
}

QString hexString(const QColor &color)
{
    // HSV, HSL and CMYK colours are converted; RGB ones (and the invalid colour) are used as they are.
    const bool rgb = !color.isValid() || color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb;
    const QColor srgb = rgb ? color : color.toRgb();
    // Each component is padded to two digits, so 10 becomes "0a" and then "0A"; without the
    // padding the text could be shorter than the seven characters color() insists on. Red 1, green
    // 0.5 and blue 0 give "#FF8000".
    return QStringLiteral("#%1%2%3")
        .arg(to255(srgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(to255(srgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(to255(srgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor color(const std::optional<QString> &hex)
{
    // The order of the tests matters: the length is known to be 7 before the iterator steps past
    // the first character.
    if (!hex || hex->size() != 7 || !hex->startsWith(QLatin1Char('#')) ||
        !std::all_of(hex->begin() + 1, hex->end(), isHexDigit))
        return QColor(0, 0, 0);
    // Six checked digits always convert and fit in 24 bits. "#FF8000" gives 0xFF8000, which the
    // shifts split into 255, 128 and 0.
    const uint value = hex->mid(1).toUInt(nullptr, 16);
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

} // namespace QuorvaneCodec
