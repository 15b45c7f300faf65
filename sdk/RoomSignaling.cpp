/*
 * Builds, publishes and reads the JSON envelopes of room messages. On the way out, a signal
 * becomes one or two messages, which are published in a chain where each completion starts the
 * next, and the combined result is posted at the end. On the way in, bytes are checked and turned
 * into text, the text is parsed, and the envelope is accepted only with the right version and an
 * event. The key functions give receivers a text by which to recognise repeats.
 */
#include "sdk/RoomSignaling.h"

#include "platform/base/Text.h"

#include <string_view>

namespace RoomSignaling {
namespace {

using qv::json::Json;
using qv::json::toQString;

// The map a Data value stands for: null is the empty map, anything else but an object is none.
std::optional<Data> asMap(const Data &data)
{
    if (data.is_null())
        return Data::object();
    if (data.is_object())
        return data;
    return std::nullopt;
}

// The pointer leads into `object`, so it may be used only while that object lives unchanged.
const Data *member(const Data &object, std::string_view key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString stringMember(const Data &object, std::string_view key)
{
    const Data *value = member(object, key);
    return value && value->is_string() ? toQString(value->get_ref<const std::string &>()) : QString();
}

// "v" and "at": a number without its fraction (booleans as 1 and 0), or a whole decimal string
// that fits in 64 bits; 0 for anything else, a number out of range included.
std::int64_t integerMember(const Data &object, std::string_view key)
{
    const Data *value = member(object, key);
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return qv::json::toInt64(Json(*value)).value_or(0);
    if (value->is_string())
        return qv::json::parseDecimalInt64(value->get_ref<const std::string &>()).value_or(0);
    return 0;
}

// The state of one send, shared with the publish callbacks so that it outlives the call to send().
// The executor is held by bare pointer and must still exist when the last publish finishes.
struct SendState {
    std::shared_ptr<RoomDataPublisher> publisher;
    std::vector<Outgoing> messages;
    std::size_t next = 0;
    Delivery delivery;
    std::function<void(Delivery)> completion;
    qv::Executor *completionOn;
};

// Publishes the message at `next` and is called again from its completion, so two publishes of one
// send never overlap. A publisher that completes at once only nests these calls, one level per
// message.
void publishNext(const std::shared_ptr<SendState> &state)
{
    if (state->next == state->messages.size()) {
        if (state->completion)
            state->completionOn->post([state] { state->completion(state->delivery); });
        return;
    }
    const Outgoing &message = state->messages[state->next];
    state->publisher->publishData(message.payload.toUtf8(), message.topic, true, [state](bool ok) {
        // The index moves on whether or not the publish worked, which is what lets the next
        // message go out after a failure.
        const Outgoing &published = state->messages[state->next++];
        (published.topic == topic ? state->delivery.v2 : state->delivery.legacy) = ok;
        publishNext(state);
    });
}

} // namespace

std::int64_t nowMs(const qv::Clock &clock)
{
    return clock.nowMs();
}

QString encode(const QString &event, const QString &kind, const Data &data, const QString &by, std::int64_t at)
{
    auto map = asMap(data);
    // An array or a plain string as `data` ends here with empty text, while null has already
    // become {}.
    if (!map)
        return QString();
    Data envelope = Data::object();
    envelope["v"] = protocolVersion;
    envelope["t"] = event.toStdString();
    envelope["kind"] = kind.toStdString();
    envelope["at"] = at;
    envelope["data"] = std::move(*map);
    if (!by.isEmpty())
        envelope["by"] = by.toStdString();
    const auto text = qv::json::dump(envelope);
    return text ? toQString(*text) : QString();
}

std::vector<Outgoing> outgoing(const Signal &signal)
{
    std::vector<Outgoing> messages {{topic, encode(signal.event, signal.kind, signal.data, signal.by, signal.at)}};
    if (signal.legacyTopic && !signal.legacyTopic->isEmpty())
        messages.push_back({*signal.legacyTopic, signal.legacyPayload});
    return messages;
}

void send(std::shared_ptr<RoomDataPublisher> publisher, const Signal &signal, std::function<void(Delivery)> completion,
          qv::Executor &completionOn)
{
    publishNext(std::make_shared<SendState>(
        SendState {std::move(publisher), outgoing(signal), 0, {}, std::move(completion), &completionOn}));
}

std::optional<Envelope> decode(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    auto parsed = qv::json::parseOrdered(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Data &object = *parsed;
    // A missing "v" reads as 0 and is refused, while "2" and 2.9 both read as 2 and pass.
    if (integerMember(object, "v") != protocolVersion)
        return std::nullopt;
    QString event = stringMember(object, "t");
    if (event.isEmpty())
        return std::nullopt;
    const Data *data = member(object, "data");
    // A missing payload, or one that is not an object, becomes {} instead of refusing the
    // envelope. `data` points into `parsed`, so the payload is copied out before returning.
    return Envelope {std::move(event), stringMember(object, "kind"), integerMember(object, "at"),
                     stringMember(object, "by"), data && data->is_object() ? *data : Data::object()};
}

std::optional<Envelope> decode(const std::optional<QByteArray> &bytes)
{
    // Validity is tested on the raw bytes because fromUtf8 puts a replacement character in place
    // of bad ones, which would hide the damage from the parser.
    if (!bytes || !qv::text::isValidUtf8(std::string_view(bytes->constData(), std::size_t(bytes->size()))))
        return std::nullopt;
    return decode(std::optional<QString>(QString::fromUtf8(*bytes)));
}

QString key(const QString &event, std::int64_t at, const QString &by)
{
    // For example, "raise", 1700 and "42" give "raise|1700|42".
    return event + QLatin1Char('|') + QString::number(at) + QLatin1Char('|') + by;
}

QString payloadKey(const std::optional<Data> &data)
{
    if (!data)
        return QString();
    const auto map = asMap(*data);
    if (!map)
        return QString();
    const QString type = stringMember(*map, "type");
    // Sorting makes the key independent of the sender's key order: {"b":1,"a":2} and {"a":2,"b":1}
    // both give |{"a":2,"b":1}. Null data gives "|{}", not empty text.
    const auto sorted = qv::json::dump(Json(*map));
    return sorted ? type + QLatin1Char('|') + toQString(*sorted) : type;
}

} // namespace RoomSignaling
