/*
 * Writes a signal in its two forms and reads either back to one event, payload and key.
 * dualSignal() lifts "ts" and "from" out of the legacy payload into the envelope, so that for a
 * payload holding both, envelopeKey() and legacyKey() arrive at the same key. readReceived()
 * chooses the decoding by topic.
 */
#include "sdk/ClassroomSignaling.h"

#include "platform/base/Json.h"

namespace ClassroomSignaling {
namespace {

using qv::json::Json;

// "from" as a uid, read as the legacy decoders read it.
std::optional<std::uint64_t> fromUid(const Json &object)
{
    return qv::json::uint64(object, "from");
}

// The signals that travel on both topics, and so are keyed.
bool isSignalingEvent(const QString &event)
{
    return event == u"chat" || event == u"hand" || event == u"end" || event == u"away";
}

} // namespace

RoomSignaling::Signal dualSignal(const QString &event, const QString &legacyPayload, std::uint64_t localUid,
                                 const qv::Clock &clock)
{
    const auto legacy = qv::json::parseOrdered(legacyPayload.toStdString());
    // A payload that is not an object gives an envelope with empty data, timed by the clock and
    // signed with localUid; the legacy text still goes out as given.
    RoomSignaling::Data data = legacy && legacy->is_object() ? *legacy : RoomSignaling::Data::object();
    // Copied before the move below: initializers run in order, so by and at are worked out after
    // data has been moved from.
    const Json sorted(data);
    return RoomSignaling::Signal {
        .event = event,
        .kind = RoomSignaling::kindClass,
        .data = std::move(data),
        .legacyTopic = QString(legacyTopic),
        .legacyPayload = legacyPayload,
        .by = QString::number(fromUid(sorted).value_or(localUid)),
        .at = qv::json::int64(sorted, "ts").value_or(RoomSignaling::nowMs(clock)),
    };
}

QString envelopeKey(const RoomSignaling::Envelope &envelope)
{
    const auto from = fromUid(Json(envelope.data));
    // A payload with "from" 0 still matches its legacy copy: dualSignal() wrote "0" into by, which
    // is used here, and legacyKey() also yields "0".
    const QString by = from && *from != 0 ? QString::number(*from) : envelope.by;
    return RoomSignaling::key(envelope.event, envelope.at, by);
}

std::optional<QString> legacyKey(const QByteArray &payload, std::uint64_t senderUid)
{
    const auto object = qv::json::parse(payload);
    if (!object || !object->is_object())
        return std::nullopt;
    return RoomSignaling::key(qv::json::qstring(*object, "t").value_or(QString()),
                              qv::json::int64(*object, "ts").value_or(0),
                              QString::number(fromUid(*object).value_or(senderUid)));
}

std::optional<Received> readReceived(const QString &topic, const QByteArray &data, std::uint64_t senderUid,
                                     EnvelopeKinds kinds)
{
    if (topic == RoomSignaling::topic) {
        const auto envelope = RoomSignaling::decode(std::optional<QByteArray>(data));
        if (!envelope)
            return std::nullopt;
        if (kinds == EnvelopeKinds::classOnly &&
            !(envelope->kind.isEmpty() || envelope->kind == RoomSignaling::kindClass))
            return std::nullopt;
        // Turned back into JSON text so that the caller gets the same kind of payload from both
        // topics.
        const auto bytes = qv::json::dump(envelope->data);
        if (!bytes)
            return std::nullopt;
        return Received {envelope->event, QByteArray::fromStdString(bytes.value()), envelopeKey(*envelope)};
    }
    // Every topic other than the envelope one is read as a legacy message; the name is not
    // compared with legacyTopic.
    const auto object = qv::json::parse(data);
    if (!object || !object->is_object())
        return std::nullopt;
    const auto name = qv::json::qstring(*object, "t");
    if (!name)
        return std::nullopt;
    return Received {*name, data, isSignalingEvent(*name) ? legacyKey(data, senderUid) : std::optional<QString>()};
}

} // namespace ClassroomSignaling
