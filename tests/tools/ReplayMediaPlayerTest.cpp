// The FFmpeg replay player against real clips served by the dev server with byte ranges: exact
// seeks land on the asked-for picture, playback follows the shared clock, bad files fail with a
// reason.
#include "platform/base/Clock.h"
#include "platform/media/FfmpegMediaPlayer.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/DevServerSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::media::MediaStatus;
using qv::test::DevServerSession;

constexpr int kBits = 16;
constexpr int kBlock = 40; // 16 blocks of 40 px across 640

// A 640x360, 30 fps clip of `seconds` whose every picture shows its frame number in binary: block
// i is white when bit i is set. A key frame every second, so seeks decode and drop.
bool makeClip(const QString &path, int seconds)
{
    const QString blocks =
        QStringLiteral("geq=lum='if(mod(floor(N/pow(2,floor(X/%1))),2),235,16)':cb=128:cr=128").arg(kBlock);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            QStringLiteral("color=c=black:s=640x360:r=30:d=%1").arg(seconds),
                                            "-vf",
                                            blocks,
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-crf",
                                            "12",
                                            "-g",
                                            "30",
                                            "-pix_fmt",
                                            "yuv420p",
                                            path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

int frameIndex(const QImage &picture)
{
    int index = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        if (qGray(picture.pixel(bit * kBlock + kBlock / 2, picture.height() / 2)) > 128)
            index |= 1 << bit;
    }
    return index;
}

// The picture on screen at `ms`: the last one whose time (whole ms, rounded) is not later.
int frameAt(std::int64_t ms)
{
    int k = 0;
    while (std::llround((k + 1) * 1000.0 / 30.0) <= ms)
        ++k;
    return k;
}

class ReplayMediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        ASSERT_TRUE(makeClip(media->filePath(QStringLiteral("screen.mp4")), 6));
        QFile bad(media->filePath(QStringLiteral("broken.mp4")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        dev = new DevServerSession({QStringLiteral("--replay-media"), media->path()});
    }
    static void TearDownTestSuite()
    {
        delete dev;
        delete media;
    }

    QUrl url(const char *name) const
    {
        return QUrl(dev->base + QStringLiteral("/__dev/replay/media/") + QString::fromLatin1(name));
    }

    std::unique_ptr<qv::media::MediaPlayer> openReady(const char *name)
    {
        auto player = factory.open(url(name));
        EXPECT_TRUE(
            qv::test::waitUntil([&] { return player->status() != MediaStatus::unknown; }, std::chrono::seconds(10)));
        return player;
    }

    bool seekAndWait(qv::media::MediaPlayer &player, std::int64_t ms)
    {
        bool done = false;
        player.seek(ms, [&](bool finished) { done = finished; });
        return qv::test::waitUntil([&] { return done; }, std::chrono::seconds(10));
    }

    static inline QTemporaryDir *media = nullptr;
    static inline DevServerSession *dev = nullptr;
    qv::media::FfmpegMediaPlayerFactory factory {qv::SystemClock::shared()};
};

TEST_F(ReplayMediaPlayerTest, anExactSeekShowsThePictureAtItsTarget)
{
    ASSERT_TRUE(dev->listening());
    auto player = openReady("screen.mp4");
    ASSERT_EQ(player->status(), MediaStatus::readyToPlay);
    EXPECT_NEAR(player->durationSeconds(), 6.0, 0.05);
    for (const std::int64_t ms : {0, 1000, 2345, 5990, 417, 3033}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(seekAndWait(*player, ms));
        EXPECT_EQ(frameIndex(player->currentPicture()), frameAt(ms));
        EXPECT_EQ(static_cast<std::int64_t>(player->currentTimeSeconds() * 1000), ms);
    }
}

TEST_F(ReplayMediaPlayerTest, playbackFollowsTheClockAtEveryRateAndKeepsPicturesAcrossAChange)
{
    ASSERT_TRUE(dev->listening());
    auto player = openReady("screen.mp4");
    ASSERT_TRUE(seekAndWait(*player, 0));
    int last = 0;
    for (const float rate : {0.5F, 1.25F, 2.0F}) {
        SCOPED_TRACE(rate);
        player->setRate(rate);
        const std::int64_t until = qv::SystemClock::shared().monotonicMs() + 700;
        while (qv::SystemClock::shared().monotonicMs() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const int shown = frameIndex(player->currentPicture());
            const int due = frameAt(static_cast<std::int64_t>(player->currentTimeSeconds() * 1000));
            EXPECT_LE(std::abs(shown - due), 2);
            EXPECT_GE(shown, last);
            last = shown;
        }
    }
}

TEST_F(ReplayMediaPlayerTest, brokenAndMissingFilesFailWithAReason)
{
    ASSERT_TRUE(dev->listening());
    for (const char *name : {"broken.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        auto player = openReady(name);
        EXPECT_EQ(player->status(), MediaStatus::failed);
        EXPECT_FALSE(player->errorText().isEmpty());
    }
}

} // namespace
