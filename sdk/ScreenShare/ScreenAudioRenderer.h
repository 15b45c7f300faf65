#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// One decoded PCM buffer as a room's audio renderer hands it over: interleaved (one buffer of
// frames x channels samples) or planar (one buffer per channel).
struct ScreenAudioPcmBuffer {
    std::int64_t frames = 0;
    double sampleRate = 0;
    int channels = 0;
    bool interleaved = true;
    // Neither: a format the renderer cannot read, rendered as silence.
    std::variant<std::monostate, std::vector<std::vector<float>>, std::vector<std::vector<std::int16_t>>> data;
};

// Turns each rendered buffer into one 16-bit mono chunk, synchronously on the calling thread.
class ScreenAudioRenderer final {
public:
    // The chunk, the sample rate's integer part and 1 (channel).
    std::function<void(const QByteArray &pcm, int sampleRate, int channels)> onPCM;

    // Nothing for an empty buffer, a sample rate below 1 or not finite, or no channels. Samples a
    // buffer lacks count as silence.
    void render(const ScreenAudioPcmBuffer &buffer) const;
};
