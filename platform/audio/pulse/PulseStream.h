#pragma once

#include "platform/audio/AudioSystem.h"

#include <pulse/stream.h>
#include <vector>

namespace qv {

class PulseAudioSystem;

// A record or playback stream of one PulseAudio connection that hands its handler whole 10 ms
// chunks, whatever sizes the server reads and asks for.
class PulseStream final : public AudioStream {
public:
    enum class Direction { Capture, Playback };

    static Result<std::unique_ptr<AudioStream>> open(std::shared_ptr<PulseAudioSystem> system, Direction direction,
                                                     const QString &deviceId, AudioFormat format,
                                                     AudioCaptureHandler capture, AudioPlaybackHandler playback);
    ~PulseStream() override;

    AudioFormat format() const override { return format_; }
    QString deviceId() const override;
    Result<void> moveTo(const QString &deviceId) override;
    Result<void> setVolume(double linear) override;
    std::chrono::microseconds latency() const override;

private:
    PulseStream(std::shared_ptr<PulseAudioSystem> system, Direction direction, AudioFormat format,
                AudioCaptureHandler capture, AudioPlaybackHandler playback);
    Result<void> connect(const QString &deviceId);
    void read();
    void write(std::size_t bytes);
    Error failure(const QString &what) const;

    static void onState(pa_stream *stream, void *self);

    const std::shared_ptr<PulseAudioSystem> system_;
    const Direction direction_;
    const AudioFormat format_;
    const AudioCaptureHandler capture_;
    const AudioPlaybackHandler playback_;
    pa_stream *stream_ = nullptr; // changed only with the loop locked

    // Loop thread only: the chunk being gathered (capture) or filled (playback).
    std::vector<std::int16_t> chunk_;
    std::size_t gathered_ = 0;
};

} // namespace qv
