#pragma once

#include "platform/audio/AudioSystem.h"

#include <atomic>
#include <modules/audio_device/include/audio_device.h>
#include <mutex>

namespace livekit::network {

// webrtc::AudioDeviceModule over the platform sound system (see makeAudioDeviceModule).
//
// Devices: index 0 is the device livekit::AudioManager chooses, followed while the stream runs
// (a new choice, or a new server default when nothing was chosen, moves the running stream);
// index k >= 1 pins the k-th device of the AudioManager's list. libwebrtc itself always selects
// index 0.
//
// Threads: the control methods run on libwebrtc's worker thread and take state_; the stream
// handlers run on this module's sound connection thread and take only transportLock_.
// Not final: rtc::make_ref_counted derives from it.
class PlatformAudioDeviceModule : public webrtc::AudioDeviceModule {
public:
    PlatformAudioDeviceModule();
    ~PlatformAudioDeviceModule() override;

    int32_t ActiveAudioLayer(AudioLayer *audioLayer) const override;
    int32_t RegisterAudioCallback(webrtc::AudioTransport *audioCallback) override;

    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override;

    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetPlayoutDevice(WindowsDeviceType device) override;
    int32_t SetRecordingDevice(uint16_t index) override;
    int32_t SetRecordingDevice(WindowsDeviceType device) override;

    int32_t PlayoutIsAvailable(bool *available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t RecordingIsAvailable(bool *available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;

    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override;
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;

    int32_t InitSpeaker() override;
    bool SpeakerIsInitialized() const override;
    int32_t InitMicrophone() override;
    bool MicrophoneIsInitialized() const override;

    int32_t SpeakerVolumeIsAvailable(bool *available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t *volume) const override;
    int32_t MaxSpeakerVolume(uint32_t *maxVolume) const override;
    int32_t MinSpeakerVolume(uint32_t *minVolume) const override;

    int32_t MicrophoneVolumeIsAvailable(bool *available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t *volume) const override;
    int32_t MaxMicrophoneVolume(uint32_t *maxVolume) const override;
    int32_t MinMicrophoneVolume(uint32_t *minVolume) const override;

    int32_t SpeakerMuteIsAvailable(bool *available) override;
    int32_t SetSpeakerMute(bool enable) override;
    int32_t SpeakerMute(bool *enabled) const override;
    int32_t MicrophoneMuteIsAvailable(bool *available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool *enabled) const override;

    int32_t StereoPlayoutIsAvailable(bool *available) const override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool *enabled) const override;
    int32_t StereoRecordingIsAvailable(bool *available) const override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool *enabled) const override;

    int32_t PlayoutDelay(uint16_t *delayMS) const override;

    bool BuiltInAECIsAvailable() const override { return false; }
    bool BuiltInAGCIsAvailable() const override { return false; }
    bool BuiltInNSIsAvailable() const override { return false; }
    int32_t EnableBuiltInAEC(bool) override { return -1; }
    int32_t EnableBuiltInAGC(bool) override { return -1; }
    int32_t EnableBuiltInNS(bool) override { return -1; }

private:
    enum class Kind { Recording, Playout };
    // One direction's state. The stream fields change under state_; `live` and `recheck` are
    // read by the stream's handler.
    struct Side {
        const Kind kind;
        std::optional<QString> pinned; // a device chosen by index; none follows the AudioManager
        bool initialized = false;
        bool stereo = false;
        std::unique_ptr<qv::AudioStream> stream;
        std::atomic<qv::AudioStream *> live {nullptr};
        std::atomic<int> recheck {0};     // chunks left in which to look for a new device
        std::uint64_t seenGeneration = 0; // handler thread only
    };

    bool supported() const;
    std::vector<qv::AudioEndpoint> endpoints(Kind kind) const;
    QString chosenId(const Side &side) const;
    int channelsOf(const Side &side) const;
    int32_t deviceName(Kind kind, uint16_t index, char *name, char *guid);
    int32_t setDevice(Side &side, uint16_t index);
    int32_t available(Kind kind, bool *available);
    int32_t initialize(Side &side);
    int32_t stereoAvailable(const Side &side, bool *available) const;
    int32_t setStereo(Side &side, bool enable);
    int32_t stereo(const Side &side, bool *enabled) const;
    int32_t start(Side &side);
    int32_t stop(Side &side);
    void follow(Side &side);
    void recorded(std::span<const std::int16_t> chunk, int channels);
    void play(std::span<std::int16_t> chunk, int channels);

    mutable std::mutex state_;
    bool initialized_ = false;
    uint32_t speakerVolume_;
    Side recording_ {Kind::Recording};
    Side playout_ {Kind::Playout};
    std::atomic<uint16_t> playoutDelayMs_ {0};

    std::mutex transportLock_;
    webrtc::AudioTransport *transport_ = nullptr;

    // Last: its thread runs the handlers, and it is gone before the state they touch.
    std::shared_ptr<qv::AudioSystem> system_;
};

} // namespace livekit::network
