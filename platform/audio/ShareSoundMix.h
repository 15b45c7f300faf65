#pragma once

#include "platform/audio/SoundSample.h"

#include <QByteArray>

#include <cstdint>
#include <variant>

namespace qv {

// Shared sound as it travels: 16-bit signed little-endian mono PCM.
struct MonoChunk {
    QByteArray pcm;
    int sampleRate = 0;
    int channels = 1;
    std::int64_t timestampUs = 0; // 0 when the presentation time is not finite
};

// Why a buffer could not be converted. Only the sample size and the buffer status are worth a
// log line; the other failures are silent.
struct DownmixFailure {
    enum class Kind { format, sampleSize, bufferStatus, noBuffers };
    Kind kind = Kind::format;
    int bitsPerChannel = 0;
    bool isFloat = false;
    int status = 0;
};

// Mixes a buffer down to 16-bit mono: the mean of the channels, clamped to -1..1 and scaled by
// 32767, truncated toward zero. 4-byte samples are floats, 2-byte samples 16-bit integers / 32767.
// A sample beyond its buffer's end counts as missing (0); a buffer list shorter than the channel
// count reads the last buffer for the remaining channels.
std::variant<MonoChunk, DownmixFailure> downmixToMono16(const SoundSample &sample);

} // namespace qv
