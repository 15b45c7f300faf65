/*
 * Turns pushed PCM into a steady pulled stream. enqueue() writes samples into a ring and starts a
 * stopped player; scheduleNext() cuts the ring into fixed chunks; the stream's handler, pull(),
 * copies them out and reports finished ones through completed(), which calls scheduleNext() again,
 * so playback keeps itself going. Two mutexes are involved: startStop_ orders starts and stops,
 * lock_ guards the ring and the chunk queue, and code needing both takes startStop_ first.
 */
#include "sdk/ScreenShare/ShareAudioPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Quorvane {

std::unique_ptr<ShareAudioPlayer> ShareAudioPlayer::create(int sampleRate, int channels, int primeMs,
                                                           std::shared_ptr<qv::AudioSystem> audio)
{
    if (channels != 1 || sampleRate <= 0 || primeMs < 0 || !audio)
        return nullptr;
    // Widened to 64 bits before multiplying, since rate times milliseconds can exceed an int;
    // 48000 Hz and 100 ms give 4800 frames.
    const int primeFrames = int(std::int64_t(sampleRate) * primeMs / 1000);
    return std::unique_ptr<ShareAudioPlayer>(new ShareAudioPlayer(sampleRate, primeFrames, std::move(audio)));
}

ShareAudioPlayer::ShareAudioPlayer(int sampleRate, int primeFrames, std::shared_ptr<qv::AudioSystem> audio)
    : sampleRate_(sampleRate)
    , primeFrames_(primeFrames)
    , chunkFrames_(std::max(1, sampleRate / 10))
    , audio_(std::move(audio))
    , ring_(std::size_t(2) * std::size_t(sampleRate), 0)
{}

ShareAudioPlayer::~ShareAudioPlayer()
{
    // The stream's handler refers to this player: it must end before the player does.
    std::lock_guard guard(startStop_);
    running_ = false;
    stream_.reset();
}

bool ShareAudioPlayer::start()
{
    std::lock_guard guard(startStop_);
    if (running_)
        return true;
    {
        // The ring is kept, so samples that arrived before the start count towards priming; only
        // chunks of an earlier run are dropped.
        std::lock_guard ringGuard(lock_);
        primed_ = false;
        inFlight_ = 0;
        scheduled_.clear();
        ++run_;
    }
    auto stream = audio_->startPlayback(QString(), qv::AudioFormat {sampleRate_, 1},
                                        [this](std::span<std::int16_t> out) { pull(out); });
    if (!stream) {
        const QByteArray line =
            QStringLiteral("Quorvane shareAudioPlayer: 启动失败 %1\n").arg(stream.error().message).toUtf8();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
        return false;
    }
    // Must be set before scheduleNext(), whose loop runs only while it is true.
    running_ = true;
    // Until the first chunks are queued the stream's handler plays silence.
    scheduleNext();
    stream_ = std::move(stream).value();
    return true;
}

void ShareAudioPlayer::enqueue(const QByteArray &pcm)
{
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0)
        return;
    {
        std::lock_guard guard(lock_);
        const int capacity = int(ring_.size());
        const char *bytes = pcm.constData();
        for (qsizetype i = 0; i < samples; ++i) {
            std::int16_t sample;
            // memcpy because the byte buffer need not be aligned for 16-bit reads.
            std::memcpy(&sample, bytes + 2 * i, sizeof sample);
            // When the ring is full this slot holds the oldest sample, so the write replaces it
            // and `head_` moves on to the next oldest.
            ring_[std::size_t((head_ + count_) % capacity)] = sample;
            if (count_ < capacity) {
                ++count_;
            } else {
                head_ = (head_ + 1) % capacity;
                ++overflows_;
            }
        }
    }
    // Called with lock_ released: start() takes it too, and the mutex is not recursive.
    if (!running_)
        start();
}

void ShareAudioPlayer::stop()
{
    std::lock_guard guard(startStop_);
    if (!running_)
        return;
    running_ = false;
    // Once the stream is gone its handler no longer runs.
    stream_.reset();
    // Taken only after the stream is gone: holding it during the reset could block a running
    // pull() that the reset waits for.
    std::lock_guard ringGuard(lock_);
    inFlight_ = 0;
    head_ = 0;
    count_ = 0;
    scheduled_.clear();
}

void ShareAudioPlayer::scheduleNext()
{
    while (running_) {
        std::lock_guard guard(lock_);
        if (inFlight_ >= maxInFlight)
            return;
        // Begins as silence and goes out even before priming, because it is the completion of a
        // chunk that triggers the next one.
        Chunk chunk {std::vector<std::int16_t>(std::size_t(chunkFrames_), 0), 0, run_};
        if (!primed_ && count_ >= primeFrames_)
            primed_ = true;
        if (primed_) {
            const int capacity = int(ring_.size());
            // With 4800 priming frames and 12000 buffered, the oldest 7200 are skipped and 4800
            // remain.
            if (count_ > 2 * primeFrames_) {
                const int dropped = count_ - primeFrames_;
                head_ = (head_ + dropped) % capacity;
                count_ = primeFrames_;
                trimmed_ += dropped;
            }
            const int n = std::min(count_, chunkFrames_);
            for (int i = 0; i < n; ++i)
                chunk.samples[std::size_t(i)] = ring_[std::size_t((head_ + i) % capacity)];
            head_ = (head_ + n) % capacity;
            count_ -= n;
            playedFrames_ += n;
            // The rest of the chunk stays silent; priming is not repeated after a shortage.
            if (n < chunkFrames_)
                ++underruns_;
        }
        scheduled_.push_back(std::move(chunk));
        ++inFlight_;
    }
}

void ShareAudioPlayer::pull(std::span<std::int16_t> out)
{
    std::vector<std::uint64_t> done;
    {
        std::lock_guard guard(lock_);
        std::size_t filled = 0;
        while (filled < out.size() && !scheduled_.empty()) {
            Chunk &chunk = scheduled_.front();
            // One request may span chunks: with 4800-sample chunks and requests of 1024, the fifth
            // takes 704 from the first chunk and 320 from the second.
            const std::size_t n = std::min(out.size() - filled, chunk.samples.size() - chunk.played);
            std::copy_n(chunk.samples.begin() + std::ptrdiff_t(chunk.played), n, out.begin() + std::ptrdiff_t(filled));
            chunk.played += n;
            filled += n;
            if (chunk.played == chunk.samples.size()) {
                done.push_back(chunk.run);
                scheduled_.pop_front();
            }
        }
    }
    // Done after the lock is released, as completed() locks again.
    for (const std::uint64_t run : done)
        completed(run);
}

void ShareAudioPlayer::completed(std::uint64_t run)
{
    {
        std::lock_guard guard(lock_);
        if (run != run_ || !running_)
            return;
        inFlight_ = std::max(0, inFlight_ - 1);
    }
    scheduleNext();
}

std::int64_t ShareAudioPlayer::underruns() const
{
    std::lock_guard guard(lock_);
    return underruns_;
}

std::int64_t ShareAudioPlayer::overflows() const
{
    std::lock_guard guard(lock_);
    return overflows_;
}

std::int64_t ShareAudioPlayer::playedFrames() const
{
    std::lock_guard guard(lock_);
    return playedFrames_;
}

std::int64_t ShareAudioPlayer::trimmed() const
{
    std::lock_guard guard(lock_);
    return trimmed_;
}

int ShareAudioPlayer::inFlight() const
{
    std::lock_guard guard(lock_);
    return inFlight_;
}

int ShareAudioPlayer::count() const
{
    std::lock_guard guard(lock_);
    return count_;
}

} // namespace Quorvane
