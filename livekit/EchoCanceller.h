#pragma once

#include "platform/base/Result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace livekit {

// The echo canceller the rooms use (libwebrtc's audio processing), for a caller that moves its
// own sound: 10 ms frames of 16-bit mono samples at one rate, what is played in through
// analyzeRender() and what the microphone hears through processCapture(). Calls must not
// overlap; any one thread may make them.
class EchoCanceller {
public:
    // Fails with DeviceUnavailable when the audio processing cannot be built for the rate.
    static qv::Result<std::unique_ptr<EchoCanceller>> create(int sampleRate);

    virtual ~EchoCanceller() = default;

    int samplesPerFrame() const { return sampleRate_ / 100; }

    // One frame about to be played; a frame of another size is refused.
    virtual qv::Result<void> analyzeRender(std::span<const std::int16_t> frame) = 0;
    // One captured frame, cleaned of what was played `delay` before it reached the microphone,
    // in place; a frame of another size is refused.
    virtual qv::Result<void> processCapture(std::span<std::int16_t> frame, std::chrono::milliseconds delay) = 0;

protected:
    explicit EchoCanceller(int sampleRate)
        : sampleRate_(sampleRate)
    {}

private:
    const int sampleRate_;
};

} // namespace livekit
