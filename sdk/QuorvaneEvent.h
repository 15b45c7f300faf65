/*
 * Defines a small value type for each kind of room event and joins them in one variant, so that a
 * single queue or stream can carry them all. The events own their data, which lets them be moved
 * to another thread and read after the engine's state has changed. Equality is defaulted: two
 * variants are equal when they hold the same case and all its fields match, so any new field type
 * needs its own equality operator.
 */
#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// One thing that happened in the room, as an engine reports it to its event stream and delegate.
namespace Quorvane {

// As the first alternative of QuorvaneEvent, this is the case a default-constructed variant holds,
// with an empty roomId and uid 0. Reordering the variant would change that.
struct JoinedEvent {
    QString roomId;
    std::uint64_t uid = 0;
    Role role = Role::participant;
    bool operator==(const JoinedEvent &) const = default;
};

struct UserJoinedEvent {
    User user;
    bool operator==(const UserJoinedEvent &) const = default;
};

// Carries the uid alone, unlike UserJoinedEvent with its whole User, so a receiver that needs more
// about the leaver must have kept it from the join.
struct UserLeftEvent {
    std::uint64_t uid = 0;
    UserLeftReason reason = UserLeftReason::quit;
    bool operator==(const UserLeftEvent &) const = default;
};

struct ErrorEvent {
    QuorvaneError error;
    bool operator==(const ErrorEvent &) const = default;
};

struct ConnectionChangedEvent {
    // A default-built event reads as disconnected for an unknown reason, so a field left unset
    // does not claim a connection.
    ConnectionState state = ConnectionState::disconnected;
    ConnectionChangedReason reason = ConnectionChangedReason::unknown;
    bool operator==(const ConnectionChangedEvent &) const = default;
};

// The engines of this system always report an `elapsed` of 0.
struct ReconnectingEvent {
    QString roomId;
    std::uint64_t uid = 0;
    std::int64_t elapsed = 0;
    bool operator==(const ReconnectingEvent &) const = default;
};

// Has the same fields as ReconnectingEvent but is a separate type, because the delegate callback
// is chosen by type alone.
struct RejoinedEvent {
    QString roomId;
    std::uint64_t uid = 0;
    std::int64_t elapsed = 0;
    bool operator==(const RejoinedEvent &) const = default;
};

// The member's main camera.
struct RemoteVideoStateChangedEvent {
    std::uint64_t uid = 0;
    RemoteVideoState state = RemoteVideoState::stopped;
    RemoteVideoStateReason reason = RemoteVideoStateReason::unknown;
    bool operator==(const RemoteVideoStateChangedEvent &) const = default;
};

// The member's camera published as "camera-secondary".
struct RemoteSecondaryVideoStateChangedEvent {
    // The uid is the member's, the same one their main camera reports under; only the event type
    // tells the two cameras apart.
    std::uint64_t uid = 0;
    RemoteVideoState state = RemoteVideoState::stopped;
    RemoteVideoStateReason reason = RemoteVideoStateReason::unknown;
    bool operator==(const RemoteSecondaryVideoStateChangedEvent &) const = default;
};

struct ChatMessageEvent {
    // Its timestamp is in seconds, not in the milliseconds that the JSON messages use.
    Message message;
    bool operator==(const ChatMessageEvent &) const = default;
};

// Holds the same two values that QuorvaneCodec::handDecode returns for a received hand message.
struct HandSignalEvent {
    std::uint64_t uid = 0;
    HandSignal signal = HandSignal::raise;
    bool operator==(const HandSignalEvent &) const = default;
};

// `uid` ended the class.
struct ClassEndedEvent {
    std::uint64_t uid = 0;
    bool operator==(const ClassEndedEvent &) const = default;
};

// The host `uid` stepped away.
struct HostAwayEvent {
    std::uint64_t uid = 0;
    bool operator==(const HostAwayEvent &) const = default;
};

struct NetworkQualityEvent {
    std::uint64_t uid = 0;
    NetworkQuality tx = NetworkQuality::unknown;
    NetworkQuality rx = NetworkQuality::unknown;
    bool operator==(const NetworkQualityEvent &) const = default;
};

struct LocalAudioStateChangedEvent {
    LocalAudioState state = LocalAudioState::unknown;
    // A plain number passed on to the delegate unchanged, not an enum as in the remote video
    // events.
    std::int64_t reason = 0;
    bool operator==(const LocalAudioStateChangedEvent &) const = default;
};

struct LocalVideoStateChangedEvent {
    LocalVideoState state = LocalVideoState::unknown;
    std::int64_t reason = 0;
    bool operator==(const LocalVideoStateChangedEvent &) const = default;
};

// The members speaking now.
struct SpeakingChangedEvent {
    // Empty when nobody is speaking. Comparison depends on order, so {1, 2} and {2, 1} count as
    // different events.
    std::vector<std::uint64_t> uids;
    bool operator==(const SpeakingChangedEvent &) const = default;
};

// `muted` is absent when the member has no microphone track any more.
struct RemoteMicStateChangedEvent {
    std::uint64_t uid = 0;
    // Test for presence before reading the value: `if (muted)` only asks whether there is a
    // microphone track, and a present false means the microphone is not muted.
    std::optional<bool> muted;
    bool operator==(const RemoteMicStateChangedEvent &) const = default;
};

using QuorvaneEvent =
    std::variant<JoinedEvent, UserJoinedEvent, UserLeftEvent, ErrorEvent, ConnectionChangedEvent, ReconnectingEvent,
                 RejoinedEvent, RemoteVideoStateChangedEvent, RemoteSecondaryVideoStateChangedEvent, ChatMessageEvent,
                 HandSignalEvent, ClassEndedEvent, HostAwayEvent, NetworkQualityEvent, LocalAudioStateChangedEvent,
                 LocalVideoStateChangedEvent, SpeakingChangedEvent, RemoteMicStateChangedEvent>;

} // namespace Quorvane
