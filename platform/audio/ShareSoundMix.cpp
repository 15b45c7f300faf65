/*
 * Turns one captured buffer, interleaved or planar, into 16-bit mono. The checks come first and
 * return the first failure that applies; past them a gap in the data becomes silence rather than a
 * failure. Nothing is kept between calls.
 */
#include "platform/audio/ShareSoundMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv {

std::variant<MonoChunk, DownmixFailure> downmixToMono16(const SoundSample &sample)
{
    using Kind = DownmixFailure::Kind;
    if (!sample.format || sample.frameCount <= 0)
        return DownmixFailure {Kind::format};
    const SoundFormat &format = *sample.format;
    // The upper bound on the rate keeps its conversion to int in the result within range.
    if (!std::isfinite(format.sampleRate) || format.sampleRate < 1 ||
        format.sampleRate > double(std::numeric_limits<int>::max()) || format.channels < 1 || format.channels > 8)
        return DownmixFailure {Kind::format};
    const int sampleSize = format.bitsPerChannel / 8;
    if (sampleSize != 2 && sampleSize != 4)
        return DownmixFailure {Kind::sampleSize, format.bitsPerChannel, format.isFloat};
    if (sample.bufferStatus != 0)
        return DownmixFailure {Kind::bufferStatus, 0, false, sample.bufferStatus};
    if (sample.buffers.empty())
        return DownmixFailure {Kind::noBuffers};

    const int channels = format.channels;
    const std::size_t bufferCount = sample.buffers.size();
    const bool planar = bufferCount > 1;
    QByteArray out(qsizetype(sample.frameCount) * 2, '\0');
    auto *target = reinterpret_cast<std::int16_t *>(out.data());
    for (int frame = 0; frame < sample.frameCount; ++frame) {
        double sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            // With 2 buffers and 4 channels, channels 2 and 3 read buffer 1.
            const QByteArray &buffer = sample.buffers[std::min<std::size_t>(channel, bufferCount - 1)];
            // Interleaved stereo keeps frame 3 of channel 1 at sample 3 * 2 + 1 = 7.
            const std::size_t index = planar ? std::size_t(frame) : std::size_t(frame) * channels + channel;
            // The division rounds down, so an incomplete sample at the end is never read.
            if (buffer.isEmpty() || index >= std::size_t(buffer.size()) / sampleSize)
                continue;
            const char *at = buffer.constData() + index * sampleSize;
            if (sampleSize == 4) {
                float value;
                std::memcpy(&value, at, 4);
                sum += value;
            } else {
                std::int16_t value;
                std::memcpy(&value, at, 2);
                sum += value / 32767.0;
            }
        }
        // Missing samples still count in the divisor: 0.5 beside a missing channel gives 0.25,
        // which becomes 8191. A mono -32768 falls just below -1 and comes out as -32767.
        const double mean = sum / channels;
        // A NaN mean (garbage floats) has no integer value: it counts as silence.
        const double scaled = mean >= 1 ? 32767.0 : std::isnan(mean) ? 0.0 : std::max(mean, -1.0) * 32767.0;
        target[frame] = std::int16_t(scaled);
    }
    const double pts = sample.presentationSeconds;
    const double us = pts * 1000000.0;
    // Out of the 64-bit range counts as unknown, like a time that is not finite.
    const bool representable = std::isfinite(us) && std::abs(us) < 9.2e18;
    return MonoChunk {out, int(format.sampleRate), 1, representable ? std::int64_t(us) : 0};
}

} // namespace qv
