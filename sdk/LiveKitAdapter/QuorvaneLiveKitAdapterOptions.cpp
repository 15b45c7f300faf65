/*
 * Turns classroom video profiles and screen-share limits into the capture, encoding and room
 * settings handed to the LiveKit library. Camera settings pass through one range check and bitrate
 * rule, encodedLayer, whose error goes back to the caller unchanged, so a bad profile yields no
 * options at all. Screen shares skip that path: their sizes and rates are raised to a minimum
 * instead of being refused. The functions keep no state between calls.
 */
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapterOptions.h"

#include "sdk/RoomMediaDefaults.h"

#include <algorithm>
#include <limits>

namespace QuorvaneLiveKitAdapterOptions {
namespace {

// Pixels per second from which an encoding grows with the picture, and the bitrate below it.
constexpr std::int64_t kCameraThreshold = 1800000;
// A sixth of each threshold equals its floor (1800000 / 6 = 300000, 900000 / 6 = 150000), so the
// bitrate does not jump where the rule switches. Change a pair together.
constexpr std::int64_t kCameraFloor = 300000;
constexpr std::int64_t kLayerThreshold = 900000;
constexpr std::int64_t kLayerFloor = 150000;
constexpr std::int64_t kShareBitrate = 3000000;

bool fitsInt(std::int64_t value)
{
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// A rate of 0 or -5 becomes 1; the upper bound keeps the narrowing to int from changing the value.
int atLeastOne(std::int64_t rate)
{
    return int(std::clamp<std::int64_t>(rate, 1, std::numeric_limits<int>::max()));
}

qv::Error outOfRange(const Quorvane::VideoProfile &profile)
{
    return {QStringLiteral("QuorvaneLiveKit"), -1,
            QStringLiteral("video profile %1x%2 at %3 fps is out of range")
                .arg(profile.width)
                .arg(profile.height)
                .arg(profile.frameRate)};
}

// Below `threshold` pixels per second the encoding gets `floor`; from there on a sixth of the
// product. The product keeps the rate as given, so a rate of 0 gets the floor.
qv::Result<livekit::VideoParameters> encodedLayer(const Quorvane::VideoProfile &profile, std::int64_t threshold,
                                                  std::int64_t floor)
{
    std::int64_t product = 0;
    // The range checks must come first: they keep the unchecked width * height within 64 bits,
    // leaving only the multiplication by the rate to test for overflow.
    if (!fitsInt(profile.width) || !fitsInt(profile.height) || !fitsInt(profile.frameRate) ||
        __builtin_mul_overflow(profile.width * profile.height, profile.frameRate, &product))
        return outOfRange(profile);
    // 1280x720 at 15 fps is 13824000, giving 2304000 bit/s; 320x180 at 15 is 864000, which under
    // the layer threshold gets 150000.
    const std::int64_t bitrate = product < threshold ? floor : product / 6;
    return livekit::VideoParameters {{int(profile.width), int(profile.height)},
                                     {bitrate, atLeastOne(profile.frameRate)}};
}

// Size and rate come from the computed encoding, so the camera captures exactly what the top layer
// encodes.
livekit::CameraCaptureOptions frontCamera(const livekit::VideoParameters &top)
{
    return {std::nullopt, livekit::CameraPosition::Front, top.dimensions, top.encoding.maxFps};
}

} // namespace

qv::Result<livekit::CameraCaptureOptions> cameraCaptureOptions(const Quorvane::VideoProfile &profile)
{
    const auto top = encodedLayer(profile, kCameraThreshold, kCameraFloor);
    if (!top)
        return top.error();
    return frontCamera(*top);
}

qv::Result<livekit::RoomOptions> roomOptions(const Quorvane::Config &config, const Quorvane::JoinOptions &options)
{
    const auto top = encodedLayer(config.videoProfile, kCameraThreshold, kCameraFloor);
    if (!top)
        return top.error();
    const auto layer = encodedLayer(options.interactiveStreamProfile, kLayerThreshold, kLayerFloor);
    if (!layer)
        return layer.error();
    return RoomMediaDefaults::roomOptions(frontCamera(*top), top->encoding, *layer);
}

int screenShareFrameRate(std::int64_t maxFrameRate)
{
    return atLeastOne(maxFrameRate);
}

livekit::ScreenShareCaptureOptions screenShareCaptureOptions(livekit::VideoDimensions fitted, std::int64_t maxFrameRate,
                                                             std::vector<std::uint32_t> excludedWindowIds)
{
    // A fitted size of 1x900 is captured as 2x900.
    auto capture = RoomMediaDefaults::screenShareCaptureOptions({std::max(fitted.width, 2), std::max(fitted.height, 2)},
                                                                screenShareFrameRate(maxFrameRate));
    capture.excludedWindowIds = std::move(excludedWindowIds);
    return capture;
}

livekit::VideoPublishOptions screenSharePublishOptions(int captureFrameRate)
{
    // The rate is passed on as given, without the minimum of 1 that screenShareFrameRate applies.
    return RoomMediaDefaults::screenSharePublishOptions({kShareBitrate, captureFrameRate});
}

} // namespace QuorvaneLiveKitAdapterOptions
