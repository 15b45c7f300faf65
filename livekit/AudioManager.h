#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace livekit {

namespace detail {
class PlatformAudioDevices;
}

struct AudioDevice {
    QString id;
    QString name;
    bool isDefault = false;

    bool operator==(const AudioDevice &) const = default;
};

// Where the audio device lists come from: the platform's sound server in the application, a
// fixed list in tests. Until one is installed there are no devices.
class AudioDeviceSource {
public:
    virtual ~AudioDeviceSource() = default;
    virtual std::vector<AudioDevice> inputDevices() = 0;
    virtual std::vector<AudioDevice> outputDevices() = 0;
};

// The process's microphones and speakers, and which of them the rooms use.
class AudioManager final {
public:
    static AudioManager &shared();

    void setDeviceSource(std::shared_ptr<AudioDeviceSource> source);

    // Before a room is created: installs the machine's sound system as the device source unless
    // one is installed, and tries it again while it has no sound server.
    void prepare();
    bool isPrepared() const;

    // In the source's order.
    std::vector<AudioDevice> inputDevices() const;
    std::vector<AudioDevice> outputDevices() const;
    // The chosen device: the one set, else the source's default, else the first; none without devices.
    std::optional<AudioDevice> inputDevice() const;
    std::optional<AudioDevice> outputDevice() const;
    // Fails with NotFound, keeping the current choice, when no device has exactly that id.
    qv::Result<void> setInputDevice(const QString &id);
    qv::Result<void> setOutputDevice(const QString &id);
    // Moves on whenever the source or a chosen device changes: running audio streams compare it
    // to notice cheaply that they should move to another device.
    std::uint64_t choiceGeneration() const { return generation_; }

private:
    AudioManager() = default;
    qv::Result<void> choose(std::optional<QString> AudioManager::*slot, const std::vector<AudioDevice> &devices,
                            const QString &id, const QString &kind);

    mutable std::mutex lock_;
    std::shared_ptr<AudioDeviceSource> source_;
    std::shared_ptr<detail::PlatformAudioDevices> installedByPrepare_; // while it is the source
    std::atomic<std::uint64_t> generation_ {0};
    bool prepared_ = false;
    std::optional<QString> inputId_;
    std::optional<QString> outputId_;
};

} // namespace livekit
