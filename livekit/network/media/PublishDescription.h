#pragma once

#include "livekit/core/PublishPlan.h"
#include "livekit_rtc.pb.h"

#include <string>

namespace livekit::network {

using detail::AudioPublishPlan;
using detail::VideoLayerPlan;
using detail::VideoPublishPlan;

// What an AddTrackRequest says of the media: the video layers and the codec they are sent with,
// or the audio's codec and whether it goes without DTX or RED.
void describePublication(const VideoPublishPlan &plan, proto::AddTrackRequest &request);
void describePublication(const AudioPublishPlan &plan, proto::AddTrackRequest &request);

// The SDP name of a codec ("VP8", "H264", ...).
std::string codecName(VideoCodec codec);

} // namespace livekit::network
