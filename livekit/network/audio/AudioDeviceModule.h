#pragma once

#include <api/scoped_refptr.h>

namespace webrtc {
class AudioDeviceModule;
}

namespace livekit::network {

// The audio device module of one room: it records the microphone and plays to the speaker that
// livekit::AudioManager has chosen, on a sound server connection of its own, in 10 ms chunks at
// 48 kHz. It does no echo cancellation, gain control or noise suppression of its own (the built-in
// effects answer "not available"), so libwebrtc's audio processing does them. Without a sound
// server it initialises, lists no devices and fails to start recording or playout.
rtc::scoped_refptr<webrtc::AudioDeviceModule> makeAudioDeviceModule();

} // namespace livekit::network
