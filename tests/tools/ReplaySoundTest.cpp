// The FFmpeg replay player's sound against a real clip of clicks served by the dev server, heard
// at a private sound server's speaker monitor: each click sounds where the shared clock puts it, at
// every rate after a seek and a rate change; muting silences it.
#include "platform/audio/AudioSystem.h"
#include "platform/base/Clock.h"
#include "platform/media/FfmpegMediaPlayer.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

using qv::media::MediaStatus;

// Media times of the clicks in the camera's sound track (ms): 20 ms bursts of 1 kHz in silence.
constexpr std::int64_t kClicks[] = {300, 1000, 2500, 4000};
constexpr std::int64_t kClickLengthMs = 20;

bool makeClicks(const QString &path)
{
    QString enabled;
    for (const std::int64_t at : kClicks)
        enabled += QStringLiteral("%1between(t,%2,%3)")
                       .arg(enabled.isEmpty() ? QString() : QStringLiteral("+"))
                       .arg(at / 1000.0)
                       .arg((at + kClickLengthMs) / 1000.0);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=5", "-af",
                                            QStringLiteral("volume=volume=0:enable='not(%1)'").arg(enabled), "-c:a",
                                            "aac", "-b:a", "128k", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// When the monitor heard each onset of sound (clock ms), from a capture running the whole time.
class Onsets {
public:
    void add(std::span<const std::int16_t> chunk, std::int64_t heardAtMs)
    {
        int peak = 0;
        for (const std::int16_t sample : chunk)
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        std::lock_guard guard(lock_);
        const bool loud = peak > 1500;
        if (loud && heardAtMs - lastLoudMs_ > 150)
            onsets_.push_back(heardAtMs);
        if (loud)
            lastLoudMs_ = heardAtMs;
    }
    std::vector<std::int64_t> onsets() const
    {
        std::lock_guard guard(lock_);
        return onsets_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::int64_t> onsets_;
    std::int64_t lastLoudMs_ = -1'000'000;
};

// Each case's first click is due at least 300 ms after it starts: sound the clock has already
// passed when the player has it decoded is dropped, and a seek starts decoding afresh.
struct SoundCase {
    const char *name;
    float rate;
    std::int64_t startMs;
    bool muted;
};

class ReplaySoundTest : public ::testing::TestWithParam<SoundCase> {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        ASSERT_TRUE(makeClicks(media->filePath(QStringLiteral("camera.m4a"))));
        dev = new qv::test::DevServerSession({QStringLiteral("--replay-media"), media->path()});
    }
    static void TearDownTestSuite()
    {
        delete dev;
        delete media;
    }

    static inline QTemporaryDir *media = nullptr;
    static inline qv::test::DevServerSession *dev = nullptr;
    qv::test::PulseServer server;
};

TEST_P(ReplaySoundTest, clicksAreHeardWhereTheClockPutsThem)
{
    const SoundCase c = GetParam();
    ASSERT_TRUE(dev->listening());
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    const std::shared_ptr<qv::AudioSystem> audio = qv::AudioSystem::create();
    ASSERT_TRUE(audio->isSupported()) << audio->error().message.toStdString();
    const qv::Clock &clock = qv::SystemClock::shared();

    Onsets heard;
    qv::Result<std::unique_ptr<qv::AudioStream>> capture =
        audio->startCapture(QStringLiteral("speaker.monitor"), {48000, 2},
                            [&](std::span<const std::int16_t> chunk) { heard.add(chunk, clock.monotonicMs() - 10); });
    ASSERT_TRUE(capture.ok()) << capture.error().message.toStdString();

    qv::media::FfmpegMediaPlayerFactory factory {clock, audio};
    auto player = factory.open(QUrl(dev->base + QStringLiteral("/__dev/replay/media/camera.m4a")));
    ASSERT_TRUE(qv::test::waitUntil([&] { return player->status() != MediaStatus::unknown; }));
    ASSERT_EQ(player->status(), MediaStatus::readyToPlay) << player->errorText().toStdString();
    // Playing already, muted: the seek and the rate change below happen to a running player.
    player->setMuted(true);
    player->playImmediately(1.0F);
    bool seeked = false;
    player->seek(c.startMs, [&](bool finished) { seeked = finished; });
    ASSERT_TRUE(qv::test::waitUntil([&] { return seeked; }));
    player->setMuted(c.muted);
    player->setRate(c.rate);
    const std::int64_t startedAtMs = clock.monotonicMs();

    std::vector<std::int64_t> expected;
    for (const std::int64_t at : kClicks) {
        if (at >= c.startMs)
            expected.push_back(startedAtMs + std::llround(static_cast<double>(at - c.startMs) / c.rate));
    }
    const std::int64_t untilMs = expected.back() + 400;
    while (clock.monotonicMs() < untilMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    player.reset();

    const std::vector<std::int64_t> onsets = heard.onsets();
    if (c.muted) {
        EXPECT_TRUE(onsets.empty()) << "a muted player is silent";
        return;
    }
    ASSERT_EQ(onsets.size(), expected.size())
        << ::testing::PrintToString(onsets) << " heard, " << ::testing::PrintToString(expected) << " expected";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Within two pictures (30 fps) of the timeline, as the tiles' pictures are.
        EXPECT_NEAR(static_cast<double>(onsets[i] - expected[i]) * c.rate, 0.0, 2000.0 / 30.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, ReplaySoundTest,
                         ::testing::Values(SoundCase {"FromTheStart", 1.0F, 0, false},
                                           SoundCase {"Slower", 0.5F, 0, false},
                                           SoundCase {"FasterAfterASeek", 2.0F, 400, false},
                                           SoundCase {"Muted", 1.0F, 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
