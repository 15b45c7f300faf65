#pragma once

#include <api/audio_codecs/audio_decoder_factory.h>
#include <api/audio_codecs/audio_encoder_factory.h>
#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>
#include <api/video_codecs/video_decoder_factory.h>
#include <api/video_codecs/video_encoder_factory.h>
#include <memory>
#include <modules/audio_device/include/audio_device.h>
#include <modules/audio_processing/include/audio_processing.h>

namespace rtc {
class Thread;
}

namespace livekit::network {

// What a room's PeerConnectionFactory is made of: our video codecs (VP8 and VP9 from libwebrtc,
// H.264 and H.265 on the platform's), Opus both ways (RED for Opus comes with the field trial
// that installMediaFieldTrials() sets), the room's own audio device module and libwebrtc's
// audio processing with echo cancellation on.
struct MediaEngineDependencies {
    rtc::scoped_refptr<webrtc::AudioDeviceModule> audioDeviceModule;
    rtc::scoped_refptr<webrtc::AudioEncoderFactory> audioEncoderFactory;
    rtc::scoped_refptr<webrtc::AudioDecoderFactory> audioDecoderFactory;
    std::unique_ptr<webrtc::VideoEncoderFactory> videoEncoderFactory;
    std::unique_ptr<webrtc::VideoDecoderFactory> videoDecoderFactory;
    rtc::scoped_refptr<webrtc::AudioProcessing> audioProcessing;
};

// libwebrtc's audio processing with echo cancellation on (desktop mode); null when it cannot be built.
rtc::scoped_refptr<webrtc::AudioProcessing> makeEchoCancellingAudioProcessing();

// One room's set; the audio device module is a new one (makeAudioDeviceModule()).
MediaEngineDependencies makeMediaEngineDependencies();

// The factory over the given threads (started, outliving the factory). Installs the field
// trials first. Null when libwebrtc refuses.
rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface>
createPeerConnectionFactory(rtc::Thread *network, rtc::Thread *worker, rtc::Thread *signaling,
                            MediaEngineDependencies dependencies);

// libwebrtc reads its field trials from one process-wide string; this adds ours
// ("WebRTC-Audio-Red-For-Opus/Enabled/") to whatever is set, once per process.
void installMediaFieldTrials();

} // namespace livekit::network
