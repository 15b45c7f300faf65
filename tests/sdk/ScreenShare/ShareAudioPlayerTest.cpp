#include "sdk/ScreenShare/ShareAudioPlayer.h"

#include "platform/audio/NullAudioSystem.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using Quorvane::ShareAudioPlayer;

// Generous: the machine running the tests is shared and loaded.
constexpr auto kAudioWait = 30s;

QByteArray pcm(const std::vector<std::int16_t> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
}

// Samples 1, 2, 3, ... from `first`, so what plays shows which samples were kept.
std::vector<std::int16_t> ramp(int count, int first = 1)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = std::int16_t((first + i) % 30000);
    return samples;
}

// A sound system whose one playback stream is pulled by the test, 10 ms at a time, so each of the
// player's 100 ms chunks is played exactly when the test says.
class PulledAudioSystem final : public qv::AudioSystem {
public:
    bool failStarts = false;
    int starts = 0;

    bool isSupported() const override { return true; }
    qv::Error error() const override { return {}; }
    std::vector<qv::AudioEndpoint> microphones() const override { return {}; }
    std::vector<qv::AudioEndpoint> speakers() const override { return {}; }
    std::optional<qv::AudioEndpoint> systemAudio() const override { return std::nullopt; }
    void setDevicesChangedHandler(std::function<void()>) override {}
    qv::Result<std::unique_ptr<qv::AudioStream>> startCapture(const QString &, qv::AudioFormat,
                                                              qv::AudioCaptureHandler) override
    {
        return qv::audioError(qv::AudioErrorCode::StreamFailed, QStringLiteral("no capture here"));
    }
    qv::Result<std::unique_ptr<qv::AudioStream>> startPlayback(const QString &, qv::AudioFormat format,
                                                               qv::AudioPlaybackHandler handler) override
    {
        ++starts;
        if (failStarts)
            return qv::audioError(qv::AudioErrorCode::NoServer, QStringLiteral("the sound server is away"));
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
        format_ = format;
        return std::unique_ptr<qv::AudioStream>(new Stream(*this));
    }

    // What the stream plays in the next `ms` milliseconds (multiples of 10).
    std::vector<std::int16_t> pull(int ms)
    {
        std::vector<std::int16_t> played;
        std::lock_guard guard(lock_);
        for (int i = 0; i < ms / 10 && handler_; ++i) {
            std::vector<std::int16_t> chunk(std::size_t(format_.samplesPerChunk()), 0);
            handler_(chunk);
            played.insert(played.end(), chunk.begin(), chunk.end());
        }
        return played;
    }

private:
    class Stream final : public qv::AudioStream {
    public:
        explicit Stream(PulledAudioSystem &system)
            : system_(system)
        {}
        ~Stream() override
        {
            std::lock_guard guard(system_.lock_);
            system_.handler_ = nullptr;
        }
        qv::AudioFormat format() const override { return system_.format_; }
        QString deviceId() const override { return {}; }
        qv::Result<void> moveTo(const QString &) override { return {}; }
        qv::Result<void> setVolume(double) override { return {}; }
        std::chrono::microseconds latency() const override { return {}; }

    private:
        PulledAudioSystem &system_;
    };

    std::recursive_mutex lock_;
    qv::AudioPlaybackHandler handler_;
    qv::AudioFormat format_;
};

int loudSamples(const std::vector<std::int16_t> &samples)
{
    return int(std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }));
}

struct ShareAudioPlayerTest : ::testing::Test {
    std::shared_ptr<PulledAudioSystem> audio = std::make_shared<PulledAudioSystem>();
    std::unique_ptr<ShareAudioPlayer> player = ShareAudioPlayer::create(48000, 1, 180, audio);
};

TEST(ShareAudioPlayerCreateTest, RefusesWhatItCannotPlay)
{
    auto audio = std::make_shared<PulledAudioSystem>();
    EXPECT_EQ(ShareAudioPlayer::create(48000, 2, 180, audio), nullptr) << "two channels";
    EXPECT_EQ(ShareAudioPlayer::create(0, 1, 180, audio), nullptr) << "an empty ring would divide by zero";
    EXPECT_EQ(ShareAudioPlayer::create(-48000, 1, 180, audio), nullptr);
    const auto player = ShareAudioPlayer::create(48000, 1, 180, audio);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->primeFrames(), 8640);
    EXPECT_EQ(player->chunkFrames(), 4800);
    EXPECT_EQ(player->capacity(), 96000);
    EXPECT_EQ(ShareAudioPlayer::defaultSampleRate, 48000);
}

TEST_F(ShareAudioPlayerTest, StaysSilentUntilPrimedThenPlaysWholeChunks)
{
    ASSERT_TRUE(player->start());
    player->enqueue(pcm(ramp(8639)));
    const auto waiting = audio->pull(500);
    EXPECT_EQ(loudSamples(waiting), 0) << "one sample short of the priming level";
    EXPECT_EQ(player->playedFrames(), 0);
    EXPECT_EQ(player->underruns(), 0) << "priming silence is no underrun";

    player->enqueue(pcm(ramp(1, 8640)));
    // Two silent chunks were already queued; the next one carries the first 4800 samples.
    const auto queued = audio->pull(200);
    EXPECT_EQ(loudSamples(queued), 0);
    const auto first = audio->pull(100);
    EXPECT_EQ(first, ramp(4800));
    EXPECT_EQ(player->playedFrames(), 8640) << "each chunk takes its samples when it is queued";
    EXPECT_EQ(player->inFlight(), 2);
}

TEST_F(ShareAudioPlayerTest, TrimsLatencyBackToThePrimingLevel)
{
    ASSERT_TRUE(player->start());
    player->enqueue(pcm(ramp(8640)));
    audio->pull(300); // two silent chunks, then 4800 samples; 3840 wait in a queued chunk
    ASSERT_EQ(player->playedFrames(), 8640);
    player->enqueue(pcm(ramp(20000, 20001)));
    audio->pull(100); // plays the queued chunk and queues the next one, which trims first
    EXPECT_EQ(player->trimmed(), 20000 - 8640);
    EXPECT_EQ(player->count(), 8640 - 4800);
    audio->pull(100); // the silent chunk queued while the ring was empty
    const auto played = audio->pull(100);
    EXPECT_EQ(played, ramp(4800, 20001 + 20000 - 8640)) << "the newest 8640 samples are kept";
}

TEST_F(ShareAudioPlayerTest, APartialChunkIsFilledWithSilenceAndCountedAsAnUnderrun)
{
    ASSERT_TRUE(player->start());
    player->enqueue(pcm(ramp(8640)));
    audio->pull(300);
    const std::int64_t underrunsBefore = player->underruns();
    ASSERT_EQ(player->count(), 0);
    player->enqueue(pcm(ramp(3000, 100)));
    audio->pull(100); // the chunk queued before: the last 3840 of the first 8640
    EXPECT_EQ(player->underruns() - underrunsBefore, 1) << "the chunk scheduled now holds 3000 samples";
    audio->pull(100); // the silent chunk queued while the ring was empty
    const auto played = audio->pull(100);
    std::vector<std::int16_t> expected = ramp(3000, 100);
    expected.resize(4800, 0);
    EXPECT_EQ(played, expected);
}

TEST_F(ShareAudioPlayerTest, AFullRingOverwritesTheOldestAndCountsEachLostSample)
{
    player->enqueue(pcm(ramp(97000)));
    EXPECT_EQ(player->overflows(), 1000);
    EXPECT_TRUE(player->running()) << "enqueue starts the player";
    // Primed at once; the newest 96000 were kept, of which the newest 8640 survive the trim.
    EXPECT_EQ(player->trimmed(), 96000 - 8640);
    EXPECT_EQ(audio->pull(100), ramp(4800, 1 + 97000 - 8640));
}

TEST_F(ShareAudioPlayerTest, AnOddLastByteIsIgnored)
{
    QByteArray bytes = pcm(ramp(3));
    bytes.append('\x7f');
    player->enqueue(bytes);
    player->enqueue(QByteArray("\x01", 1));
    EXPECT_EQ(player->count(), 3);
    EXPECT_EQ(player->overflows(), 0);
}

TEST_F(ShareAudioPlayerTest, StopIsHarmlessTwiceAndARestartQueuesOnlyTwoChunks)
{
    player->stop();
    EXPECT_FALSE(player->running());
    ASSERT_TRUE(player->start());
    player->enqueue(pcm(ramp(30000)));
    audio->pull(150);
    player->stop();
    player->stop();
    EXPECT_EQ(player->count(), 0);
    EXPECT_EQ(player->inFlight(), 0);
    EXPECT_GT(player->playedFrames(), 0) << "the counters keep their values";
    ASSERT_TRUE(player->start());
    EXPECT_EQ(player->inFlight(), 2);
    audio->pull(1000);
    EXPECT_EQ(player->inFlight(), 2);
}

TEST(ShareAudioPlayerStartTest, AFailedStartIsReportedAndRetriedByTheNextEnqueue)
{
    auto audio = std::make_shared<PulledAudioSystem>();
    audio->failStarts = true;
    auto player = ShareAudioPlayer::create(48000, 1, 180, audio);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player->start());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Quorvane shareAudioPlayer: 启动失败 the sound server is away\n");
    player->enqueue(pcm(ramp(10)));
    EXPECT_EQ(audio->starts, 2);
    audio->failStarts = false;
    player->enqueue(pcm(ramp(10)));
    EXPECT_TRUE(player->running());
    EXPECT_EQ(player->count(), 20) << "nothing was lost while it could not start";
}

// The real thing: the player on a private PulseAudio daemon's default speaker, heard at its monitor.
TEST(ShareAudioPlayerPulseTest, PlaysTheShareSoundOnTheSpeakerOncePrimed)
{
    qv::test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    const auto audio = qv::AudioSystem::create();
    ASSERT_TRUE(audio->isSupported()) << audio->error().message.toStdString();

    std::atomic<int> heardChunks {0};
    std::atomic<int> loudChunks {0};
    std::atomic<bool> feeding {false};
    qv::test::SoundCollector heard;
    auto player = ShareAudioPlayer::create(48000, 1, 180, audio);
    qv::test::ToneGenerator tone(440, 0.5, 48000, 1);
    std::mutex toneLock;
    auto nextTone = [&](int samples) {
        std::vector<std::int16_t> chunk(static_cast<std::size_t>(samples));
        std::lock_guard guard(toneLock);
        tone.fill(chunk);
        return pcm(chunk);
    };
    // The monitor's 10 ms chunks clock the sender: each one brings 10 ms of new sound.
    auto monitor = audio->startCapture(QStringLiteral("speaker.monitor"), {48000, 1}, [&](auto chunk) {
        ++heardChunks;
        if (qv::test::peak(chunk) > 300)
            ++loudChunks;
        heard.add(chunk);
        if (feeding)
            player->enqueue(nextTone(480));
    });
    ASSERT_TRUE(monitor.ok()) << monitor.error().message.toStdString();

    player->enqueue(nextTone(8639));
    ASSERT_TRUE(player->running());
    ASSERT_TRUE(qv::test::waitUntil([&] { return heardChunks >= 60; }, kAudioWait));
    EXPECT_EQ(loudChunks, 0) << "silent below the priming level";
    EXPECT_EQ(player->playedFrames(), 0);

    feeding = true;
    const auto measured = heard.measureNext(50, 48000, 1);
    EXPECT_NEAR(measured.hz, 440, 10);
    EXPECT_NEAR(measured.dbfs, -9, 2) << "a sine at half of full scale";
    EXPECT_GT(player->playedFrames(), 8640);
    // The monitor feeds the player from the sound server's thread, which holds the server's lock: it
    // must end before the player's stream, or a chunk fed during the stop would restart the player
    // and wait on the stop, which waits on that lock.
    feeding = false;
    monitor.value().reset();
    player->stop();
}

} // namespace

namespace {

TEST(ShareAudioPlayerPulseTest, AFloodIntoAnEmptyRingCountsItsOverflowsAndPlaysOnlyThePrimingLevel)
{
    qv::test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    auto player = ShareAudioPlayer::create(48000, 1, 180, qv::AudioSystem::create());
    player->enqueue(pcm(ramp(97000)));
    ASSERT_TRUE(player->running());
    EXPECT_EQ(player->overflows(), 1000);
    EXPECT_EQ(player->trimmed(), 96000 - 8640);
    EXPECT_TRUE(
        qv::test::waitUntil([&] { return player->playedFrames() == 8640 && player->underruns() > 0; }, kAudioWait))
        << "after the trim only the priming level is played, then silence";
    player->stop();
}

} // namespace
