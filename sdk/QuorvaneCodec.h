#pragma once

#include "platform/base/Clock.h"
#include "sdk/QuorvaneTypes.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// The legacy classroom data messages, version 1, on the topic "classroom":
//   chat {"v":1,"t":"chat","from":uid,"name":text,"role":"HOST"|"PARTICIPANT"|"","text":text,"ts":ms}
//   hand {"v":1,"t":"hand","from":uid,"a":"raise"|"lower"|"dismiss","ts":ms}
//   end and away {"v":1,"t":"end"|"away","from":uid,"ts":ms}
// plus the "#RRGGBB" colour text of the annotation messages. Stateless.
namespace QuorvaneCodec {

// Encoders give the empty text when the message has no JSON form.

// "ts" is the message's own time in milliseconds, fraction dropped; a time that is not finite or
// does not fit in 64-bit milliseconds is replaced by the current time.
QString chatEnvelope(const Quorvane::Message &message, const qv::Clock &clock = qv::SystemClock::shared());
QString handEnvelope(std::uint64_t uid, Quorvane::HandSignal signal,
                     const qv::Clock &clock = qv::SystemClock::shared());
QString endEnvelope(std::uint64_t uid, const qv::Clock &clock = qv::SystemClock::shared());
QString awayEnvelope(std::uint64_t uid, const qv::Clock &clock = qv::SystemClock::shared());

// Decoders take the sending participant's uid, used when "from" is not a number that fits an
// unsigned 64-bit uid, and give nothing unless the bytes are a JSON object with what they need.

// Needs a string "text". A missing or non-numeric "ts" stamps the message with the current time.
std::optional<Quorvane::Message> chatDecode(std::uint64_t uid, const QByteArray &data,
                                            const qv::Clock &clock = qv::SystemClock::shared());
// Needs "a" to be exactly a hand signal's raw text.
std::optional<std::pair<std::uint64_t, Quorvane::HandSignal>> handDecode(std::uint64_t uid, const QByteArray &data);
// For end and away messages alike.
std::optional<std::uint64_t> endDecode(std::uint64_t uid, const QByteArray &data);

// "#RRGGBB" in upper case, sRGB, alpha ignored; components outside 0...1 are clamped.
QString hexString(const QColor &color);
// "#" and exactly six hexadecimal digits of either case give that opaque colour; anything else
// gives opaque black.
QColor color(const std::optional<QString> &hex);

} // namespace QuorvaneCodec
