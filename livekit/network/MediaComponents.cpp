#include "livekit/network/MediaComponents.h"

#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>

namespace livekit::network {

// libwebrtc's own software codecs until the room carries media through ours.
std::unique_ptr<webrtc::VideoEncoderFactory> createVideoEncoderFactory()
{
    return webrtc::CreateBuiltinVideoEncoderFactory();
}

std::unique_ptr<webrtc::VideoDecoderFactory> createVideoDecoderFactory()
{
    return webrtc::CreateBuiltinVideoDecoderFactory();
}

// A device that neither records nor plays: no room audio reaches a sound server yet.
rtc::scoped_refptr<webrtc::AudioDeviceModule> createAudioDeviceModule(webrtc::TaskQueueFactory &taskQueues)
{
    return webrtc::AudioDeviceModule::Create(webrtc::AudioDeviceModule::kDummyAudio, &taskQueues);
}

} // namespace livekit::network
