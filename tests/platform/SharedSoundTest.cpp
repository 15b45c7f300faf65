/*
 * Captures sound from a PulseAudio server and identifies whose it is by pitch. Child processes
 * play tones of known frequency, the fixture records the shared sound of a display or a process,
 * mixes it down and measures the tone. The unwanted source is made louder where exclusion matters,
 * so a leak would change the measured frequency. The last two tests use no fixture and point the
 * client at a missing or a silent server to check how a start fails.
 */
#include "platform/audio/SharedSound.h"

#include "platform/audio/AudioSystem.h"
#include "platform/audio/ShareSoundMix.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kAudioWait = 30s;
// This counts chunks, not milliseconds or samples: hear waits until this many have arrived and
// passes the same number to the measurement.
constexpr std::size_t kHalfSecond = 50;

// A program of its own that plays a tone into the default speaker.
std::unique_ptr<test::ChildProcess> playTone(double hz, double volume)
{
    // The child gets a copy of this process's environment, so variables set earlier reach it too.
    // The offscreen platform lets it run without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto child = std::make_unique<test::ChildProcess>(QStringLiteral(QUORVANE_CAPTURE_WINDOWS),
                                                      QStringList {QStringLiteral("--volume"), QString::number(volume),
                                                                   QStringLiteral("--tone"), QString::number(hz)},
                                                      environment);
    // Returning only after the program has reported its tone keeps a capture from starting before
    // there is anything to hear. A null result means that line did not come, and callers must
    // check for it.
    if (!child->waitForLine(QRegularExpression(QStringLiteral("^TONE "))))
        return nullptr;
    return child;
}

class SharedSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so the tests do not run without a server
        // or a supported audio system.
        ASSERT_TRUE(server_.running()) << server_.log().toStdString();
        system_ = AudioSystem::create();
        ASSERT_TRUE(system_->isSupported()) << system_->error().message.toStdString();
    }

    // What the shared sound of `target` carries, mixed down as a share sends it.
    test::ToneMeasurement hear(SharedSound::Target target)
    {
        // Declared before the stream, whose callback holds a reference to it, so the stream is
        // destroyed first on the way out.
        test::SoundCollector heard;
        auto stream = SharedSound::create()->start(target, [&](const SoundSample &sample) {
            EXPECT_EQ(sample.format->sampleRate, 48000);
            // A sample that cannot be mixed adds no chunk. If that kept happening, the wait below
            // would run into its limit and report a failure.
            const auto mixed = downmixToMono16(sample);
            if (const auto *chunk = std::get_if<MonoChunk>(&mixed))
                heard.add(std::span(reinterpret_cast<const std::int16_t *>(chunk->pcm.constData()),
                                    std::size_t(chunk->pcm.size() / 2)));
        });
        // Fatal assertions cannot be used in a function that returns a value, so this records the
        // failure and hands back an empty measurement.
        EXPECT_TRUE(stream.ok()) << stream.error().message.toStdString();
        if (!stream)
            return {};
        EXPECT_TRUE(test::waitUntil([&] { return heard.chunks() >= kHalfSecond; }, kAudioWait));
        return heard.measureNext(kHalfSecond, 48000, 1);
    }

    // Members are destroyed in reverse order, so the fixture lets go of its audio system before
    // the server goes away.
    test::PulseServer server_;
    std::shared_ptr<AudioSystem> system_;
};

TEST_F(SharedSoundTest, ADisplaysSoundIsWhatOthersPlayNotThisProcess)
{
    const auto other = playTone(440, 0.3);
    ASSERT_TRUE(other);
    // Our own playback (remote voices) is louder: were it captured, it would be the strongest.
    test::ToneGenerator ours(1000, 0.9, 48000, 1);
    auto playback = system_->startPlayback({}, {48000, 1}, [&](auto chunk) { ours.fill(chunk); });
    ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();

    // An empty target stands for the display's sound, without a particular process.
    const auto heard = hear({});
    EXPECT_NEAR(heard.hz, 440, 10);
    // The level check keeps a pitch estimated from near silence from passing.
    EXPECT_GT(heard.dbfs, -30);
}

TEST_F(SharedSoundTest, AWindowsSoundIsItsProcesssOnly)
{
    const auto first = playTone(440, 0.3);
    const auto second = playTone(660, 0.9);
    ASSERT_TRUE(first && second);
    // Both tones play at once and this one is the quieter, so a mix of the two would be measured
    // near 660. Each call opens a stream of its own and drops it on return.
    EXPECT_NEAR(hear({std::uint32_t(first->processId())}).hz, 440, 10);
    EXPECT_NEAR(hear({std::uint32_t(second->processId())}).hz, 660, 10);
}

TEST(SharedSoundWithoutServer, FailsToStartWithTheReason)
{
    // The variable has to be set before the shared sound is created and stay set through the
    // start, so it is held for the whole scope.
    const test::ScopedEnvironment noServer("PULSE_SERVER", std::string("unix:/nonexistent/pulse"));
    const auto stream = SharedSound::create()->start({}, [](const SoundSample &) {});
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().code, std::int64_t(AudioErrorCode::NoServer));
}

TEST(SharedSoundWithoutServer, AServerThatNeverAnswersFailsTheStartAfterTheBound)
{
    QTemporaryDir dir;
    QLocalServer silent; // accepts connections and never says a word
    ASSERT_TRUE(silent.listen(dir.path() + "/silent"));
    const test::ScopedEnvironment server("PULSE_SERVER", ("unix:" + silent.fullServerName()).toStdString());
    // The bound is shortened to 500 ms so that the test need not sit through the default one.
    const auto stream = SharedSound::create(500ms)->start({}, [](const SoundSample &) {});
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().code, std::int64_t(AudioErrorCode::NoServer));
    // The missing server gives the same error code, so only the message shows that the start
    // failed by waiting too long.
    EXPECT_TRUE(stream.error().message.contains("did not answer")) << stream.error().message.toStdString();
}

} // namespace
} // namespace qv
