#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// The layout of a captured buffer of sound.
struct SoundFormat {
    double sampleRate = 0;
    int channels = 0;
    int bitsPerChannel = 0;
    bool isFloat = false; // 32-bit float samples; else signed integers
};

// One buffer of captured sound as the capture layer hands it over: one interleaved buffer, or
// one buffer per channel (planar).
struct SoundSample {
    std::optional<SoundFormat> format; // absent when the source did not describe it
    int frameCount = 0;                // samples per channel
    int bufferStatus = 0;              // non-zero: the buffers could not be read
    std::vector<QByteArray> buffers;
    double presentationSeconds = 0; // may be NaN or infinite when unknown
};

} // namespace qv
