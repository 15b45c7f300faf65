/*
 * Feeds hand-made captured sound to downmixToMono16 and checks the variant it returns: a mono
 * 16-bit chunk, or a failure with its kind. One helper builds a sample with a fixed rate and time,
 * so a case states only channels, sample type, frame count and raw buffers. The accepted cases fix
 * the scaling, the clamping and the buffer layout; the refused ones fix which kind is reported.
 */
#include "platform/audio/ShareSoundMix.h"

#include "tests/fixtures/Tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// The values' bytes in this machine's order; none for an empty list (whose data is null).
template <class T> QByteArray bytesOf(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (const T value : values)
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    return bytes;
}

QByteArray floats(std::initializer_list<float> values)
{
    return bytesOf(values);
}

QByteArray shorts(std::initializer_list<std::int16_t> values)
{
    return bytesOf(values);
}

std::vector<std::int16_t> samples(const MonoChunk &chunk)
{
    return test::pcmSamples(chunk.pcm);
}

// The rate and the 1.5 second presentation time are the same for each sample, which is why the
// mixing test can expect 48000 and 1500000 microseconds throughout. The buffers are taken as
// given, so a case can make them shorter or fewer than the format implies.
SoundSample sample(int channels, int bits, bool isFloat, int frames, std::vector<QByteArray> buffers)
{
    SoundSample s;
    s.format = SoundFormat {48000, channels, bits, isFloat};
    s.frameCount = frames;
    s.buffers = std::move(buffers);
    s.presentationSeconds = 1.5;
    return s;
}

TEST(ShareSoundMix, MixesChannelsDownToSixteenBitMono)
{
    struct Case {
        const char *name;
        SoundSample input;
        std::vector<std::int16_t> expected;
    };
    // The mean of the channels is clamped to -1..1, multiplied by 32767 and cut toward zero: 0.5
    // gives 16383.5 and so 16383, and 0.25 gives 8191. The lowest result is thus -32767. With
    // three channels over two buffers the mean is (0.3 + 0.6 + 0.6) / 3 = 0.5. Integer input
    // follows the same path: -32767 and 0 average to -16383.5, which becomes -16383.
    const std::vector<Case> cases = {
        {"stereo planar float +1 and -1 cancel", sample(2, 32, true, 1, {floats({1.0f}), floats({-1.0f})}), {0}},
        {"one channel at 0.5", sample(1, 32, true, 1, {floats({0.5f})}), {16383}},
        {"a mean above 1 clamps", sample(2, 32, true, 1, {floats({1.5f, 1.5f})}), {32767}},
        {"a mean of -1.5 clamps", sample(1, 32, true, 1, {floats({-1.5f})}), {-32767}},
        {"one buffer, two channels: interleaved",
         sample(2, 32, true, 2, {floats({0.5f, 0.0f, -0.5f, -0.5f})}),
         {8191, -16383}},
        {"two buffers, three channels: the third reads the second",
         sample(3, 32, true, 1, {floats({0.3f}), floats({0.6f})}),
         {16383}},
        {"16-bit integers", sample(2, 16, false, 2, {shorts({32767, 32767, -32767, 0})}), {32767, -16383}},
        {"a short buffer reads as silence past its end", sample(1, 32, true, 3, {floats({0.5f})}), {16383, 0, 0}},
        {"NaN floats are silence", sample(1, 32, true, 1, {floats({std::numeric_limits<float>::quiet_NaN()})}), {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mixed = downmixToMono16(c.input);
        // std::get throws on the wrong alternative, so a refused sample has to stop the test here,
        // with the case named in the trace.
        ASSERT_TRUE(std::holds_alternative<MonoChunk>(mixed));
        const auto &chunk = std::get<MonoChunk>(mixed);
        EXPECT_EQ(samples(chunk), c.expected);
        EXPECT_EQ(chunk.sampleRate, 48000);
        EXPECT_EQ(chunk.channels, 1);
        EXPECT_EQ(chunk.timestampUs, 1500000);
    }
}

TEST(ShareSoundMix, RefusesWhatItCannotRead)
{
    using Kind = DownmixFailure::Kind;
    struct Case {
        const char *name;
        SoundSample input;
        Kind kind;
    };
    SoundSample undescribed = sample(1, 32, true, 1, {floats({0.5f})});
    undescribed.format.reset();
    // The buffers stay readable and only the status is set, so the refusal must come from the
    // status and not from the data.
    SoundSample broken = sample(1, 32, true, 1, {floats({0.5f})});
    broken.bufferStatus = -12718;
    // The kind is compared too, because a sample refused for another reason would otherwise pass.
    // The 24-bit case supplies the 3 bytes one frame needs, so its size is not what is missing. An
    // empty buffer list is refused, whereas a buffer that is merely too short is filled up with
    // silence.
    const std::vector<Case> cases = {
        {"no description", undescribed, Kind::format},
        {"no samples", sample(1, 32, true, 0, {floats({})}), Kind::format},
        {"nine channels", sample(9, 32, true, 1, {floats({0.5f})}), Kind::format},
        {"a rate below 1",
         [] {
             auto s = sample(1, 32, true, 1, {floats({0.5f})});
             s.format->sampleRate = 0.5;
             return s;
         }(),
         Kind::format},
        {"24-bit samples", sample(1, 24, false, 1, {QByteArray(3, '\0')}), Kind::sampleSize},
        {"an unreadable buffer list", broken, Kind::bufferStatus},
        {"no buffers", sample(1, 32, true, 1, {}), Kind::noBuffers},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mixed = downmixToMono16(c.input);
        ASSERT_TRUE(std::holds_alternative<DownmixFailure>(mixed));
        EXPECT_EQ(std::get<DownmixFailure>(mixed).kind, c.kind);
    }
    // A presentation time that is not finite gives 0.
    SoundSample late = sample(1, 32, true, 1, {floats({0.5f})});
    // Infinity has no integer value in microseconds, so it cannot be converted like an ordinary
    // time. The sound itself is still mixed, and only the timestamp falls back to 0.
    late.presentationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(std::get<MonoChunk>(downmixToMono16(late)).timestampUs, 0);
}

} // namespace
} // namespace qv
