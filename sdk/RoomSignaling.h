#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Executor.h"
#include "platform/base/Json.h"
#include "sdk/DedupWindow.h"
#include "sdk/RoomDataPublisher.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The current form of room data messages: a small versioned JSON envelope on "qv-room", sent
// together with, when asked, a copy in an older per-feature form on another topic. Receivers give
// both copies the same key and drop the second through their DedupWindow. Stateless; every
// function may be called from any thread.
//
// Envelope on the wire: {"v": 2, "t": event, "kind": "class" | "meeting", "at": ms since 1970,
// "data": {...}, "by": decimal uid (only when not empty)}.
namespace RoomSignaling {

inline constexpr QLatin1String topic("qv-room");
inline constexpr int protocolVersion = 2;
inline constexpr QLatin1String kindClass("class");
inline constexpr QLatin1String kindMeeting("meeting");

// An envelope's payload: a JSON object (null counts as the empty object). Keys keep the order in
// which they were written or read.
using Data = qv::json::OrderedJson;

struct Envelope {
    QString event;       // never empty
    QString kind;        // empty when missing or not a string
    std::int64_t at = 0; // ms since 1970; 0 when missing or not an integer
    QString by;          // empty when missing or not a string
    Data data = Data::object();

    bool operator==(const Envelope &) const = default;
};

struct Outgoing {
    QString topic;
    QString payload;

    bool operator==(const Outgoing &) const = default;
};

struct Delivery {
    bool v2 = false;     // the envelope was published on "qv-room"
    bool legacy = false; // the legacy copy was published

    bool ok() const { return v2 || legacy; }
    bool operator==(const Delivery &) const = default;
};

// What one send publishes: the envelope's fields and, when `legacyTopic` is set and not empty,
// `legacyPayload` on that topic after it.
struct Signal {
    QString event;
    QString kind;
    Data data = Data::object();
    std::optional<QString> legacyTopic;
    QString legacyPayload;
    QString by;
    std::int64_t at = 0;
};

std::int64_t nowMs(const qv::Clock &clock = qv::SystemClock::shared());

// Compact envelope JSON, or the empty text when it has no JSON form (for example a string in
// `data` that is not UTF-8, or `data` that is not an object).
QString encode(const QString &event, const QString &kind, const Data &data, const QString &by, std::int64_t at);

// The envelope on "qv-room" first, even when it could not be encoded, then the legacy copy.
std::vector<Outgoing> outgoing(const Signal &signal);

// Publishes the messages of `outgoing(signal)` one after the other, reliably, each once the one
// before has finished; a failed publish does not stop the next. Nothing is retried. `publisher`
// is kept until the last publish has finished; `completion` (which may be empty, for callers that
// do not wait for the outcome) runs once, on `completionOn`.
void send(std::shared_ptr<RoomDataPublisher> publisher, const Signal &signal, std::function<void(Delivery)> completion,
          qv::Executor &completionOn = qv::mainExecutor());

// Nothing for absent or blank text, text that is not a JSON object, a "v" other than 2, or a
// missing or empty "t". "v" and "at" may be numbers (fraction dropped, booleans as 1 and 0) or
// whole decimal strings.
std::optional<Envelope> decode(const std::optional<QString> &text);
// The same, for bytes; nothing when they are not UTF-8.
std::optional<Envelope> decode(const std::optional<QByteArray> &bytes);

// event "|" at "|" by, nothing escaped.
QString key(const QString &event, std::int64_t at, const QString &by);

// For signals keyed by content: the "type" string (or empty), "|", and the map as compact JSON
// with keys sorted at every level; the "type" alone when the map has no JSON form. Empty for an
// absent map.
QString payloadKey(const std::optional<Data> &data);

} // namespace RoomSignaling
