#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// The value records and enumerations every classroom engine, the classroom controller and the two
// data-message formats exchange. Plain values: copied on assignment, no I/O, no shared state.
namespace Quorvane {

enum class Region { global };

enum class Provider { builtin };

enum class Role { host, participant };

enum class HandSignal { raise, lower, dismiss };

enum class QuorvaneErrorSource { none, camera, screenShare };

enum class ConnectionState { disconnected, connecting, connected, reconnecting, failed };

enum class ConnectionChangedReason {
    joinSuccess,
    joinFailed,
    rejoinSuccess,
    leaveChannel,
    networkLost,
    interrupted,
    invalidToken,
    tokenExpired,
    bannedByServer,
    sameUidLogin,
    tooManyBroadcasters,
    renewToken,
    unknown,
};

// After `unknown`, from best to worst.
enum class NetworkQuality { unknown, excellent, good, poor, bad, veryBad, down };

enum class UserLeftReason { quit, dropped, becameAudience };

enum class RemoteVideoState { stopped, starting, decoding, frozen, failed };

enum class RemoteVideoStateReason {
    localMuted,
    localUnmuted,
    remoteMuted,
    remoteUnmuted,
    networkCongestion,
    networkRecovery,
    remoteOffline,
    audioFallback,
    audioFallbackRecovery,
    codecNotSupport,
    sdkInBackground,
    internalError,
    unknown,
};

enum class LocalAudioState { stopped, recording, encoding, failed, unknown };

enum class LocalVideoState { stopped, capturing, encoding, failed, unknown };

enum class DeviceType { camera, microphone, speaker };

// "HOST" or "PARTICIPANT".
QString wireName(Role role);
// Exact, case-sensitive match of a wire name; anything else, or no text, gives nothing.
std::optional<Role> roleFromWire(const std::optional<QString> &wire);

// "raise", "lower" or "dismiss".
QString rawValue(HandSignal signal);
std::optional<HandSignal> handSignalFromRaw(const QString &raw);
std::optional<HandSignal> handSignalFromWire(const std::optional<QString> &wire);

// "none", "camera" or "screenShare".
QString rawValue(QuorvaneErrorSource source);
std::optional<QuorvaneErrorSource> errorSourceFromRaw(const QString &raw);

struct VideoProfile {
    std::int64_t width = 0;  // pixels
    std::int64_t height = 0; // pixels
    std::int64_t frameRate = 0;

    bool operator==(const VideoProfile &) const = default;
};

struct Config {
    Region region = Region::global;
    VideoProfile videoProfile {960, 720, 15};
    // Base URL of the room-creation server, for callers that create rooms.
    std::optional<QString> authServerUrl;

    bool operator==(const Config &) const = default;
};

struct JoinOptions {
    JoinOptions(QString roomId, std::uint64_t uid)
        : roomId(std::move(roomId))
        , uid(uid)
    {}

    QString roomId;
    std::uint64_t uid;
    Role role = Role::participant;
    std::optional<QString> roomToken;
    // 632, not 640: the interactive stream's width as the service expects it.
    VideoProfile interactiveStreamProfile {632, 480, 15};
    bool preferRemoteLow = true;

    bool operator==(const JoinOptions &) const = default;
};

// The media-server credentials the business server hands out at join time.
struct QuorvaneLiveKitInfo {
    QString url;
    QString room;
    QString token;

    bool operator==(const QuorvaneLiveKitInfo &) const = default;
};

struct User {
    std::uint64_t uid = 0;
    QString name; // empty when the room gives none
    Role role = Role::participant;
    // True when the member was already in the room when the local user connected.
    bool seeded = false;

    bool operator==(const User &) const = default;
};

struct Device {
    QString deviceId;
    QString deviceName;
    DeviceType type = DeviceType::camera;

    bool operator==(const Device &) const = default;
};

struct Message {
    QString text;
    std::uint64_t fromUid = 0;
    double timestamp = 0; // seconds since 1970, fractions allowed
    std::optional<QString> senderName;
    std::optional<Role> senderRole;

    bool operator==(const Message &) const = default;
};

struct QuorvaneError {
    std::int64_t code = 0;
    QString reason;
    QuorvaneErrorSource source = QuorvaneErrorSource::none;

    bool operator==(const QuorvaneError &) const = default;
};

} // namespace Quorvane
