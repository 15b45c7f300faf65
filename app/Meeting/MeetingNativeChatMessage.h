#pragma once

#include <QString>

#include <cstdint>

// Small records of a meeting room's messages; the room model creates them.
namespace MeetingNative {

struct ChatMessage {
    QString id;  // fixed when made, unique among the room's messages
    QString uid; // the sender's user number
    QString name;
    QString text;
    bool own = false;    // sent by this client
    std::int64_t at = 0; // milliseconds since 1970

    bool operator==(const ChatMessage &) const = default;
};

// A host's request that the local user switch the microphone on.
struct UnmuteRequest {
    QString requestId;
    QString byName;

    bool operator==(const UnmuteRequest &) const = default;
};

// Why the room ended this client's connection.
enum class ForcedDisconnect {
    removedByHost,
    roomDeleted,
    duplicateIdentity,
};

} // namespace MeetingNative
