#pragma once

#include "livekit/CaptureOptions.h"
#include "livekit/PublishOptions.h"
#include "livekit/RoomOptions.h"
#include "platform/base/Result.h"
#include "sdk/QuorvaneTypes.h"

#include <cstdint>
#include <vector>

// What the LiveKit engine adapter asks of its room: the capture and publish settings of a join,
// taken from the engine configuration and the join options, and those of a local screen share.
namespace QuorvaneLiveKitAdapterOptions {

// The front camera at the profile's width x height and max(1, frame rate) fps. Fails when a side
// or the rate does not fit 32 bits, or width x height x rate does not fit 64.
qv::Result<livekit::CameraCaptureOptions> cameraCaptureOptions(const Quorvane::VideoProfile &profile);

// The room of a join. The camera captures as cameraCaptureOptions(config.videoProfile); its top
// encoding has 300000 bit/s below 1800000 of width x height x rate, else a sixth of that product,
// with the rate taken as given even when it is 0 or negative; its one simulcast layer is
// options.interactiveStreamProfile with the same rule at 900000 and 150000 bit/s. Both encodings
// run at max(1, rate) fps. The microphone's DTX follows qvAudioDTXEnabled() at the time of the
// call. Fails as cameraCaptureOptions does, for either profile.
qv::Result<livekit::RoomOptions> roomOptions(const Quorvane::Config &config, const Quorvane::JoinOptions &options);

// A share runs at its configured maximum frame rate, raised to at least 1 (and kept within int).
int screenShareFrameRate(std::int64_t maxFrameRate);

// Capture of a shared display or window at `fitted` (each side raised to at least 2) and
// screenShareFrameRate(maxFrameRate), our own windows included, `excludedWindowIds` left out.
livekit::ScreenShareCaptureOptions screenShareCaptureOptions(livekit::VideoDimensions fitted, std::int64_t maxFrameRate,
                                                             std::vector<std::uint32_t> excludedWindowIds);

// A share published as "screen" at 3000000 bit/s and the capture's frame rate, without simulcast.
livekit::VideoPublishOptions screenSharePublishOptions(int captureFrameRate);

} // namespace QuorvaneLiveKitAdapterOptions
