/*
 * Holds the capture options of an audio track, fixed at construction, and a flag saying whether
 * capture should run. start() and stop() only set that flag, while mute() and unmute() go through
 * one request shared with the base class and report through a completion.
 */
#pragma once

#include "livekit/CaptureOptions.h"
#include "livekit/Track.h"

#include <atomic>

namespace livekit {

// An audio track captured here: the microphone, or shared-screen sound.
class LocalAudioTrack final : public Track, public std::enable_shared_from_this<LocalAudioTrack> {
public:
    static std::shared_ptr<LocalAudioTrack> create(const QString &name = QStringLiteral("microphone"),
                                                   TrackSource source = TrackSource::Microphone,
                                                   const AudioCaptureOptions &options = {});

    const AudioCaptureOptions &captureOptions() const { return options_; }

    qv::Result<void> start();
    void stop() { started_ = false; }
    bool isStarted() const { return started_; }

    void mute(Completion<void> done = {}, qv::Executor &where = qv::mainExecutor())
    {
        requestMute(true, std::move(done), where);
    }
    void unmute(Completion<void> done = {}, qv::Executor &where = qv::mainExecutor())
    {
        requestMute(false, std::move(done), where);
    }

private:
    // Private, so that create() hands out each track in a shared_ptr, which shared_from_this()
    // depends on.
    LocalAudioTrack(const QString &name, TrackSource source, AudioCaptureOptions options);

    const AudioCaptureOptions options_;
    // Atomic, so isStarted() may be read on one thread while another starts or stops the track.
    std::atomic<bool> started_ {false};
};

} // namespace livekit
