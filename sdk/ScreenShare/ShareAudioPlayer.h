#pragma once

#include "platform/audio/AudioSystem.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane {

// Plays a remote share's sound (16-bit mono PCM) on the default speaker with little delay: a 2 s
// ring absorbs arrival jitter, playback starts once `primeFrames` samples are buffered, output goes
// in 100 ms chunks with two in flight, a shortage plays silence and latency above twice the priming
// level is trimmed back to it. The stream's pull handler plays the scheduled chunks and completes
// each once it has been handed to the sound server.
class ShareAudioPlayer {
public:
    static constexpr int defaultSampleRate = 48000;
    static constexpr int maxInFlight = 2;

    // Absent when `channels` is not 1 or `sampleRate` is not above 0 (the ring would hold nothing).
    static std::unique_ptr<ShareAudioPlayer> create(int sampleRate, int channels, int primeMs,
                                                    std::shared_ptr<qv::AudioSystem> audio = qv::AudioSystem::create());
    ~ShareAudioPlayer();
    ShareAudioPlayer(const ShareAudioPlayer &) = delete;
    ShareAudioPlayer &operator=(const ShareAudioPlayer &) = delete;

    // True when playing (already or now). A failure writes "Quorvane shareAudioPlayer: 启动失败 "
    // and the reason on standard error; the next enqueue() tries again.
    bool start();
    // Samples in host byte order; an odd last byte is ignored. Starts the player when stopped.
    void enqueue(const QByteArray &pcm);
    // Stops the stream and empties the ring; the counters keep their values.
    void stop();

    int sampleRate() const { return sampleRate_; }
    int primeFrames() const { return primeFrames_; }
    int chunkFrames() const { return chunkFrames_; }
    int capacity() const { return int(ring_.size()); }
    bool running() const { return running_; }
    std::int64_t underruns() const;
    std::int64_t overflows() const;
    std::int64_t playedFrames() const;
    std::int64_t trimmed() const;
    // Chunks handed to the stream and not yet played; buffered samples.
    int inFlight() const;
    int count() const;

private:
    ShareAudioPlayer(int sampleRate, int primeFrames, std::shared_ptr<qv::AudioSystem> audio);

    struct Chunk {
        std::vector<std::int16_t> samples;
        std::size_t played = 0;
        std::uint64_t run = 0; // the start it belongs to
    };

    void scheduleNext();
    void pull(std::span<std::int16_t> out);
    void completed(std::uint64_t run);

    const int sampleRate_;
    const int primeFrames_;
    const int chunkFrames_;
    const std::shared_ptr<qv::AudioSystem> audio_;

    mutable std::mutex lock_; // guards everything below up to `stream_`
    std::vector<std::int16_t> ring_;
    int head_ = 0;
    int count_ = 0;
    bool primed_ = false;
    int inFlight_ = 0;
    std::uint64_t run_ = 0; // +1 at every start, so completions of a stopped run are ignored
    std::deque<Chunk> scheduled_;
    std::int64_t underruns_ = 0;
    std::int64_t overflows_ = 0;
    std::int64_t playedFrames_ = 0;
    std::int64_t trimmed_ = 0;

    std::mutex startStop_; // serialises start() and stop()
    std::atomic<bool> running_ {false};
    std::unique_ptr<qv::AudioStream> stream_;
};

} // namespace Quorvane
