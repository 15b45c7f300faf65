#pragma once

#include "livekit/AudioManager.h"
#include "platform/audio/AudioSystem.h"

namespace livekit::detail {

// The machine's microphones and speakers as the rooms list and choose them: the sound server's
// devices with its ids, names and defaults (monitors are no microphones).
class PlatformAudioDevices final : public AudioDeviceSource {
public:
    explicit PlatformAudioDevices(std::shared_ptr<qv::AudioSystem> system);

    bool isSupported() const { return system_->isSupported(); }
    std::vector<AudioDevice> inputDevices() override;
    std::vector<AudioDevice> outputDevices() override;

private:
    const std::shared_ptr<qv::AudioSystem> system_;
};

} // namespace livekit::detail
