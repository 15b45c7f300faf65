#pragma once

// The publish options the engines give, for tests of what the network backend makes of them.
#include "livekit/PublishOptions.h"

namespace livekit::network::test {

// A camera with simulcast: the top encoding and the layers below it.
inline VideoPublishOptions cameraOptions(VideoEncoding top, std::vector<VideoParameters> lower)
{
    VideoPublishOptions options;
    options.encoding = top;
    options.simulcast = true;
    options.simulcastLayers = std::move(lower);
    options.degradationPreference = DegradationPreference::MaintainFramerate;
    return options;
}

// The classroom's default camera: 960x720 at 15 fps, W*H*F/6 on top and one 632x480 layer at w*h*f/6.
inline VideoPublishOptions classroomCameraOptions()
{
    return cameraOptions({1'728'000, 15}, {{{632, 480}, {758'400, 15}}});
}

// A shared screen: H.264 at 3 Mbit/s, one layer, resolution kept.
inline VideoPublishOptions screenOptions()
{
    VideoPublishOptions options;
    options.name = QStringLiteral("screen");
    options.screenShareEncoding = VideoEncoding {3'000'000, 15};
    options.simulcast = false;
    options.preferredCodec = VideoCodec::H264;
    options.degradationPreference = DegradationPreference::MaintainResolution;
    return options;
}

} // namespace livekit::network::test
