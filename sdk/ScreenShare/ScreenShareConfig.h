#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Quorvane {

class ScreenShareTransport;

// Which side of a share this client plays. The relay spells it in its join message.
enum class ScreenShareRole {
    sender,   // captures and sends its screen
    receiver, // receives and shows the peer's share
};

// The adaptive frame rate's bounds when a configuration leaves them at 0, in frames per second.
namespace ScreenShareDefaults {
inline constexpr std::int64_t minFrameRate = 5;
inline constexpr std::int64_t maxFrameRate = 25;
} // namespace ScreenShareDefaults

// The parameters of one share. Copied into the service by start(); `roomId`, `role` and
// `transport` are fixed at construction, the rest may be set afterwards. Nothing clamps the stored
// fields: the derived values below are computed on each read.
class ScreenShareConfig {
public:
    ScreenShareConfig(QString roomId, ScreenShareRole role, std::shared_ptr<ScreenShareTransport> transport);

    const QString &roomId() const { return roomId_; }
    ScreenShareRole role() const { return role_; }
    // The H.265 service's media transport; the configuration keeps it alive.
    const std::shared_ptr<ScreenShareTransport> &transport() const { return transport_; }

    // The box the sender fits its encoded picture into, pixels.
    std::int64_t width = 1536;
    std::int64_t height = 864;
    // Nominal; the senders take their rate from the bounds instead.
    std::int64_t frameRate = 5;
    // 0 or less: ScreenShareDefaults.
    std::int64_t minFrameRate = 0;
    std::int64_t maxFrameRate = 0;
    // Absent: share a display.
    std::optional<std::uint64_t> shareWindowId;
    // Absent: the capture source chooses.
    std::optional<std::uint64_t> shareDisplayId;
    // Left out of a display share.
    std::vector<std::uint64_t> excludeWindowIds;
    // Kept visible beside the shared window of a window share.
    std::vector<std::uint64_t> includeWindowIds;
    // Each sent to the relay when present and not empty.
    std::optional<QString> sessionId;
    std::optional<QString> roomToken;
    bool shareAudio = true;

    // minFrameRate when above 0, else ScreenShareDefaults::minFrameRate.
    std::int64_t effectiveMinFrameRate() const;
    // The larger of effectiveMinFrameRate and (maxFrameRate when above 0, else the default).
    std::int64_t effectiveMaxFrameRate() const;
    bool adaptiveFrameRateEnabled() const { return effectiveMaxFrameRate() > effectiveMinFrameRate(); }

private:
    QString roomId_;
    ScreenShareRole role_;
    std::shared_ptr<ScreenShareTransport> transport_;
};

} // namespace Quorvane
