#pragma once

#include <modules/audio_device/include/audio_device.h>
#include <api/scoped_refptr.h>
#include <api/task_queue/task_queue_factory.h>
#include <api/video_codecs/video_decoder_factory.h>
#include <api/video_codecs/video_encoder_factory.h>

#include <memory>

namespace livekit::network {

// The media parts a room's PeerConnectionFactory is built with. Each has one maker here, so a
// codec set or an audio device replaces exactly one function.
struct MediaComponents {
    std::unique_ptr<webrtc::VideoEncoderFactory> videoEncoderFactory;
    std::unique_ptr<webrtc::VideoDecoderFactory> videoDecoderFactory;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> audioDeviceModule;
};

std::unique_ptr<webrtc::VideoEncoderFactory> createVideoEncoderFactory();
std::unique_ptr<webrtc::VideoDecoderFactory> createVideoDecoderFactory();
// Runs on the factory's worker thread, which owns the module.
rtc::scoped_refptr<webrtc::AudioDeviceModule> createAudioDeviceModule(webrtc::TaskQueueFactory &taskQueues);

} // namespace livekit::network
