#pragma once

#include "platform/base/Clock.h"
#include "sdk/RoomSignaling.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <optional>

// How the classroom engines carry chat and hand signals both ways, as a "qv-room" envelope and as
// the legacy message on "classroom", and how a receiver keys either copy so that one DedupWindow
// shared by both topics handles the first to arrive and drops the other.
namespace ClassroomSignaling {

inline constexpr QLatin1String legacyTopic("classroom");

// The dual send of a legacy payload (QuorvaneCodec's chat or hand message) under `event` ("chat"
// or "hand"): the envelope of kind "class" carries the whole payload as its data, its "ts" as at
// (the current time when it has none) and its "from" as by (`localUid` when it has none).
RoomSignaling::Signal dualSignal(const QString &event, const QString &legacyPayload, std::uint64_t localUid,
                                 const qv::Clock &clock = qv::SystemClock::shared());

// An envelope's key: its event and at, and the data's "from" when that is a non-zero uid, else by.
QString envelopeKey(const RoomSignaling::Envelope &envelope);

// A legacy message's key: its "t", its "ts" (0 when missing) and its "from" (`senderUid`, the
// sending participant, when missing). Nothing when the payload is not a JSON object.
std::optional<QString> legacyKey(const QByteArray &payload, std::uint64_t senderUid);

// A message received on either topic: its event, its payload (an envelope's data as JSON text, a
// legacy message as it came) and, for the signals both topics carry, the key the DedupWindow sees.
struct Received {
    QString event;
    QByteArray payload;
    std::optional<QString> key;
};

// Which envelopes a receiver takes: every kind, or only "class" and those without a kind.
enum class EnvelopeKinds { any, classOnly };

// `data` as it arrived on `topic` from the participant `senderUid`; nothing when it is neither a
// readable envelope of a kind taken nor a JSON object with a text "t".
std::optional<Received> readReceived(const QString &topic, const QByteArray &data, std::uint64_t senderUid,
                                     EnvelopeKinds kinds);

} // namespace ClassroomSignaling
