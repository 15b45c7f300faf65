#pragma once

#include "livekit/EchoCanceller.h"
#include "platform/audio/AudioSystem.h"
#include "platform/base/WeakRef.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The socket meeting's microphone and loudspeaker on the sound server: the microphone as 16 kHz
// mono 16-bit PCM in 20 ms chunks of 640 bytes, cleaned of what the loudspeaker plays by the room
// library's echo canceller when it can be had; received PCM of the same format played back to
// back. start(), stop() and play() run on the main thread.
class MeetingAudio : public qv::Trackable {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChunkBytes = 640;

    // Asks whether the microphone may be used; the answer may come on any thread.
    using MicrophoneAccess = std::function<void(std::function<void(bool granted)>)>;
    using EchoCancellerFactory = std::function<qv::Result<std::unique_ptr<livekit::EchoCanceller>>()>;

    // On this desktop the microphone needs no permission: access is granted.
    static void grantMicrophone(std::function<void(bool)> answer);
    static qv::Result<std::unique_ptr<livekit::EchoCanceller>> roomEchoCanceller();

    explicit MeetingAudio(std::shared_ptr<qv::AudioSystem> system, MicrophoneAccess access = grantMicrophone,
                          EchoCancellerFactory echoCanceller = roomEchoCanceller);
    ~MeetingAudio();

    // Gets each 640-byte chunk on the sound system's thread. Set before start().
    std::function<void(const QByteArray &)> onPCM;

    // Asks for the microphone, then starts; nothing when a start is pending or running. Refused
    // access still starts playback.
    void start();
    // Back to idle; a start still waiting for its answer never runs.
    void stop();
    // Schedules 16-bit samples (an odd last byte is ignored) after those scheduled before.
    void play(const QByteArray &pcm);

    bool isStarted() const { return started_; }
    bool echoCancellationEnabled() const { return aecEnabled_; }

private:
    void startEngine(bool mic, bool allowAEC);
    void cleanupAfterStartFailure();
    void captured(std::span<const std::int16_t> chunk);
    void fillPlayback(std::span<std::int16_t> chunk);

    const std::shared_ptr<qv::AudioSystem> system_;
    const MicrophoneAccess access_;
    const EchoCancellerFactory makeEchoCanceller_;
    // Main thread:
    bool started_ = false;
    bool wantsRunning_ = false;
    bool aecEnabled_ = false;
    std::unique_ptr<livekit::EchoCanceller> echoCanceller_; // used on the sound thread while the streams run
    std::unique_ptr<qv::AudioStream> capture_;
    std::unique_ptr<qv::AudioStream> playback_;
    std::atomic<std::int64_t> echoDelayMs_ {0};
    // Sound thread: converted samples not yet handed out.
    QByteArray pending_;
    std::mutex playLock_;
    std::deque<std::int16_t> toPlay_; // guarded by playLock_
};
