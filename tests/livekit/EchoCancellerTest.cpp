/*
 * Feeds the echo canceller a simulated loudspeaker and microphone and measures how much of the
 * echo is left, then checks the rates and frame sizes it refuses. For each frame the played
 * samples go to analyzeRender first and the heard ones to processCapture after it, which cleans
 * them in place. The level of the last second is compared before and after cleaning.
 */
#include "livekit/EchoCanceller.h"

#include "livekit/ErrorCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The divisor is at least 1, so an empty vector gives 0 instead of dividing zero by zero.
double rms(const std::vector<std::int16_t> &samples)
{
    double sum = 0;
    for (const std::int16_t sample : samples)
        sum += double(sample) * sample;
    return std::sqrt(sum / double(std::max<std::size_t>(samples.size(), 1)));
}

TEST(EchoCancellerTest, WhatIsPlayedIsTakenOutOfWhatTheMicrophoneHears)
{
    auto created = livekit::EchoCanceller::create(16000);
    ASSERT_TRUE(created.ok()) << created.error().message.toStdString();
    livekit::EchoCanceller &canceller = *created.value();
    ASSERT_EQ(canceller.samplesPerFrame(), 160);

    // Noise through the loudspeaker comes back at half its level 30 ms later; after four seconds
    // the canceller has learnt the path and what is left is far quieter than the echo.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 3000);
    // A frame of 160 samples at 16000 Hz lasts 10 ms, so three frames make the 30 ms passed to
    // processCapture below.
    constexpr int kDelayFrames = 3;
    std::vector<std::vector<std::int16_t>> played;
    std::vector<std::int16_t> echoTail, cleanedTail;
    for (int i = 0; i < 400; ++i) {
        std::vector<std::int16_t> render(160);
        for (auto &sample : render)
            sample = std::int16_t(std::clamp(noise(random), -32000.0, 32000.0));
        ASSERT_TRUE(canceller.analyzeRender(render).ok());
        played.push_back(render);
        std::vector<std::int16_t> heard(160, 0);
        if (i >= kDelayFrames) {
            for (int s = 0; s < 160; ++s)
                heard[s] = std::int16_t(played[i - kDelayFrames][s] / 2);
        }
        std::vector<std::int16_t> cleaned = heard;
        ASSERT_TRUE(canceller.processCapture(cleaned, std::chrono::milliseconds(30)).ok());
        // The first 300 frames, three seconds, are left out so that the learning phase does not
        // count.
        if (i >= 300) {
            echoTail.insert(echoTail.end(), heard.begin(), heard.end());
            cleanedTail.insert(cleanedTail.end(), cleaned.begin(), cleaned.end());
        }
    }
    // -20 dB means that at most a tenth of the echo's amplitude remains.
    EXPECT_LT(20 * std::log10(rms(cleanedTail) / rms(echoTail)), -20.0)
        << rms(cleanedTail) << " against " << rms(echoTail);
}

TEST(EchoCancellerTest, RefusesRatesAndFrameSizesItCannotProcess)
{
    const auto odd = livekit::EchoCanceller::create(22050);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(livekit::errorCode(odd.error()), livekit::ErrorCode::DeviceUnavailable);

    auto canceller = livekit::EchoCanceller::create(16000);
    ASSERT_TRUE(canceller.ok());
    // 320 samples are two frames at this rate; the call must refuse them rather than split them.
    std::vector<std::int16_t> twentyMs(320, 100);
    const auto render = canceller.value()->analyzeRender(twentyMs);
    ASSERT_FALSE(render.ok());
    EXPECT_EQ(livekit::errorCode(render.error()), livekit::ErrorCode::InvalidArgument);
    EXPECT_FALSE(canceller.value()->processCapture(twentyMs, std::chrono::milliseconds(0)).ok());
    EXPECT_EQ(twentyMs, std::vector<std::int16_t>(320, 100)); // left as it was
}

} // namespace
