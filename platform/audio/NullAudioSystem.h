#pragma once

#include "platform/audio/AudioSystem.h"

namespace qv {

// The sound system of a machine without a sound server: no devices, and every stream fails with
// the reason the server could not be reached.
class NullAudioSystem final : public AudioSystem {
public:
    explicit NullAudioSystem(Error reason);

    bool isSupported() const override { return false; }
    Error error() const override { return reason_; }
    std::vector<AudioEndpoint> microphones() const override { return {}; }
    std::vector<AudioEndpoint> speakers() const override { return {}; }
    std::optional<AudioEndpoint> systemAudio() const override { return std::nullopt; }
    void setDevicesChangedHandler(std::function<void()>) override {}
    Result<std::unique_ptr<AudioStream>> startCapture(const QString &, AudioFormat, AudioCaptureHandler) override;
    Result<std::unique_ptr<AudioStream>> startPlayback(const QString &, AudioFormat, AudioPlaybackHandler) override;

private:
    Error reason_;
};

} // namespace qv
