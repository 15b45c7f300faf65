/*
 * Mixes a decoded buffer down to one channel by averaging the samples of each frame, in float or
 * integer arithmetic depending on which alternative the variant holds, then passes the result to
 * onPCM as little-endian bytes. sampleAt hides the buffer layout from both loops. Nothing is kept
 * between calls, so each buffer is rendered independently.
 */
#include "sdk/ScreenShare/ScreenAudioRenderer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Sample `channel` of `frame`, or nothing where the buffer has none.
template <class Sample>
std::optional<Sample> sampleAt(const std::vector<std::vector<Sample>> &buffers, bool interleaved, int channels,
                               std::int64_t frame, int channel)
{
    const std::size_t buffer = interleaved ? 0 : std::size_t(channel);
    // For stereo, frame 3 of channel 1 is index 3 * 2 + 1 = 7 when interleaved, but index 3 of
    // buffer 1 when planar.
    const std::int64_t index = interleaved ? frame * channels + channel : frame;
    if (buffer >= buffers.size() || index >= std::int64_t(buffers[buffer].size()))
        return std::nullopt;
    return buffers[buffer][std::size_t(index)];
}

std::int16_t fromFloatMean(float mean)
{
    if (mean >= 1.0f)
        return 32767;
    // A mean of 0.5 gives 16383 (from 16383.5); -1.0 and below give -32767.
    return std::int16_t(std::max(mean, -1.0f) * 32767.0f); // truncated toward zero
}

} // namespace

void ScreenAudioRenderer::render(const ScreenAudioPcmBuffer &buffer) const
{
    if (!onPCM || buffer.frames <= 0 || !std::isfinite(buffer.sampleRate) || buffer.sampleRate < 1.0 ||
        buffer.channels <= 0)
        return;
    std::vector<std::int16_t> mono(std::size_t(buffer.frames), 0);
    if (const auto *floats = std::get_if<std::vector<std::vector<float>>>(&buffer.data)) {
        for (std::int64_t f = 0; f < buffer.frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < buffer.channels; ++c)
                sum += sampleAt(*floats, buffer.interleaved, buffer.channels, f, c).value_or(0.0f);
            // Divides by the declared channel count, so a missing channel lowers the level: 0.8
            // beside an absent second channel gives 0.4.
            mono[std::size_t(f)] = fromFloatMean(sum / float(buffer.channels));
        }
    } else if (const auto *shorts = std::get_if<std::vector<std::vector<std::int16_t>>>(&buffer.data)) {
        for (std::int64_t f = 0; f < buffer.frames; ++f) {
            std::int64_t sum = 0;
            for (int c = 0; c < buffer.channels; ++c)
                sum += sampleAt(*shorts, buffer.interleaved, buffer.channels, f, c).value_or(0);
            mono[std::size_t(f)] = std::int16_t(std::clamp<std::int64_t>(sum / buffer.channels, -32768, 32767));
        }
    }
    QByteArray pcm(qsizetype(mono.size() * sizeof(std::int16_t)), Qt::Uninitialized);
    qToLittleEndian<std::int16_t>(mono.data(), qsizetype(mono.size()), pcm.data());
    onPCM(pcm, int(buffer.sampleRate), 1);
}
