/*
 * Resolves the frame-rate bounds so that the maximum never falls below the minimum.
 */
#include "sdk/ScreenShare/ScreenShareConfig.h"

#include "sdk/ScreenShare/ScreenShareTransport.h"

#include <algorithm>

namespace Quorvane {

ScreenShareConfig::ScreenShareConfig(QString roomId, ScreenShareRole role,
                                     std::shared_ptr<ScreenShareTransport> transport)
    : roomId_(std::move(roomId))
    , role_(role)
    , transport_(std::move(transport))
{}

std::int64_t ScreenShareConfig::effectiveMinFrameRate() const
{
    return minFrameRate > 0 ? minFrameRate : ScreenShareDefaults::minFrameRate;
}

std::int64_t ScreenShareConfig::effectiveMaxFrameRate() const
{
    // With minFrameRate 30 and maxFrameRate 0 this is max(30, 25) = 30; the bounds meet and
    // adaptiveFrameRateEnabled() returns false.
    return std::max(effectiveMinFrameRate(), maxFrameRate > 0 ? maxFrameRate : ScreenShareDefaults::maxFrameRate);
}

} // namespace Quorvane
