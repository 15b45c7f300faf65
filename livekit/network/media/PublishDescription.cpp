#include "livekit/network/media/PublishDescription.h"

#include "livekit/network/ProtocolMapping.h"

#include <algorithm>

namespace livekit::network {
namespace {

// The codec the track is sent in, named as LiveKit clients name it (lower case, no kind), with the
// track's cid: the server takes the first simulcast codec as the one to answer with.
void nameCodec(const std::string &name, proto::AddTrackRequest &request)
{
    request.clear_simulcast_codecs();
    proto::SimulcastCodec *codec = request.add_simulcast_codecs();
    codec->set_codec(name);
    codec->set_cid(request.cid());
}

} // namespace

void describePublication(const VideoPublishPlan &plan, proto::AddTrackRequest &request)
{
    request.clear_layers();
    for (const VideoLayerPlan &layer : plan.layers) {
        proto::VideoLayer *described = request.add_layers();
        described->set_quality(toProtoQuality(layer.quality));
        described->set_width(std::uint32_t(layer.dimensions.width));
        described->set_height(std::uint32_t(layer.dimensions.height));
        described->set_bitrate(std::uint32_t(layer.maxBitrate));
    }
    if (!plan.layers.empty()) {
        request.set_width(std::uint32_t(plan.layers.back().dimensions.width));
        request.set_height(std::uint32_t(plan.layers.back().dimensions.height));
    }
    std::string name = codecName(plan.codec);
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    nameCodec(name, request);
}

void describePublication(const AudioPublishPlan &plan, proto::AddTrackRequest &request)
{
    request.set_disable_dtx(!plan.dtx);
    request.set_disable_red(!plan.red);
    // RED carries Opus and goes first when on, as the offer has it.
    nameCodec(plan.red ? "red" : "opus", request);
}

std::string codecName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::VP8:
        return "VP8";
    case VideoCodec::H264:
        return "H264";
    case VideoCodec::VP9:
        return "VP9";
    case VideoCodec::AV1:
        return "AV1";
    case VideoCodec::H265:
        return "H265";
    }
    return "VP8";
}

} // namespace livekit::network
