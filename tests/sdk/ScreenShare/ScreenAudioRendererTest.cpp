/*
 * Hands PCM buffers of various layouts to the renderer and checks the 16-bit little-endian mono
 * that comes back through onPCM. Buffers it can't use must produce no callback at all, which is
 * different from a callback with silence.
 */
#include "sdk/ScreenShare/ScreenAudioRenderer.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Floats = std::vector<std::vector<float>>;
using Shorts = std::vector<std::vector<std::int16_t>>;

struct Rendered {
    int calls = 0;
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    int channels = 0;
};

// Reads the result right after render() returns, so it relies on onPCM being called within that
// call.
Rendered render(const ScreenAudioPcmBuffer &buffer)
{
    Rendered out;
    ScreenAudioRenderer renderer;
    renderer.onPCM = [&](const QByteArray &pcm, int rate, int channels) {
        ++out.calls;
        out.sampleRate = rate;
        out.channels = channels;
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
            out.samples.push_back(qFromLittleEndian<std::int16_t>(pcm.constData() + i));
    };
    renderer.render(buffer);
    return out;
}

TEST(ScreenAudioRenderer, MixesEveryLayoutDownToOneChannel)
{
    struct Case {
        const char *what;
        ScreenAudioPcmBuffer buffer;
        std::vector<std::int16_t> expected;
    };
    // Floats are limited to -1..1, scaled by 32767 and truncated: 0.5 gives 16383.5 and so 16383,
    // and -3 gives -32767, not -32768. Channels are averaged, also toward zero: (-32768 - 32767) /
    // 2 is -32767.5 and becomes -32767, and (7 - 8) / 2 becomes 0. Frames beyond the data are
    // filled with 0.
    const Case cases[] = {
        {"interleaved stereo float 0.5/0.5", {2, 48000, 2, true, Floats {{0.5f, 0.5f, 0.5f, 0.5f}}}, {16383, 16383}},
        {"planar float +1/-1", {2, 48000, 2, false, Floats {{1.0f, 1.0f}, {-1.0f, -1.0f}}}, {0, 0}},
        {"float at and beyond full scale", {3, 44100, 1, true, Floats {{1.0f, 2.0f, -3.0f}}}, {32767, 32767, -32767}},
        {"float truncated toward zero", {2, 48000, 1, true, Floats {{0.25f, -0.25f}}}, {8191, -8191}},
        {"16-bit -32768/-32767 over two channels", {1, 48000, 2, true, Shorts {{-32768, -32767}}}, {-32767}},
        {"planar 16-bit", {2, 16000, 2, false, Shorts {{100, 7}, {300, -8}}}, {200, 0}},
        {"neither float nor 16-bit: silence", {3, 48000, 2, true, std::monostate {}}, {0, 0, 0}},
        {"a buffer shorter than its frames", {3, 48000, 1, true, Floats {{0.5f}}}, {16383, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered out = render(c.buffer);
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.samples, c.expected);
        EXPECT_EQ(out.sampleRate, int(c.buffer.sampleRate));
        EXPECT_EQ(out.channels, 1);
    }
}

TEST(ScreenAudioRenderer, UnusableBuffersDeliverNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In turn: no frames, a rate whose integer part is 0, a rate that is not a number, an infinite
    // rate, and no channels.
    const ScreenAudioPcmBuffer buffers[] = {
        {0, 48000, 1, true, Floats {{}}},           {4, 0.5, 1, true, Floats {{0, 0, 0, 0}}},
        {4, nan, 1, true, Floats {{0, 0, 0, 0}}},   {4, inf, 1, true, Floats {{0, 0, 0, 0}}},
        {4, 48000, 0, true, Floats {{0, 0, 0, 0}}},
    };
    for (const ScreenAudioPcmBuffer &buffer : buffers)
        EXPECT_EQ(render(buffer).calls, 0);
}

TEST(ScreenAudioRenderer, TheSampleRateIsItsIntegerPart)
{
    // 44100.9 is cut to 44100, not rounded to 44101.
    EXPECT_EQ(render({1, 44100.9, 1, true, Floats {{0}}}).sampleRate, 44100);
}

} // namespace
