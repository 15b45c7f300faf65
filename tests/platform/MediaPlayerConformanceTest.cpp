// One set of player cases run over the FFmpeg player and the scripted fake, so the fake the replay
// engine's tests stand on keeps the real player's ways: loading, play and pause, seek completion,
// rate, the end and a failed load.
#include "platform/media/FfmpegMediaPlayer.h"
#include "tests/fixtures/FakeMediaPlayer.h"
#include "tests/fixtures/NumberedClips.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using qv::media::MediaPlayer;
using qv::media::MediaStatus;

constexpr int kClipSeconds = 2;
constexpr auto kWait = std::chrono::seconds(10);

// The file a case plays: a numbered clip, or bytes no demuxer takes.
enum class Clip { good, broken };

std::int64_t positionMs(const MediaPlayer &player)
{
    return std::llround(player.currentTimeSeconds() * 1000);
}

// What surrounds the player under test. The real player loads and seeks on its own thread and
// follows a clock; for the fake the rig's script does that work, as the replay engine's tests do.
class PlayerRig {
public:
    virtual ~PlayerRig() = default;
    virtual std::unique_ptr<MediaPlayer> open(Clip clip) = 0;
    // Lets the load end, however it ends.
    virtual bool load(MediaPlayer &player) = 0;
    // Lets the pending seek land.
    virtual void landSeek(MediaPlayer &player) = 0;
    // Lets `ms` of time go by.
    virtual void pass(MediaPlayer &player, std::int64_t ms) = 0;
};

class Media {
public:
    static Media &shared()
    {
        static Media media;
        return media;
    }
    QUrl url(Clip clip) const
    {
        return QUrl::fromLocalFile(
            dir_.filePath(clip == Clip::good ? QStringLiteral("clip.mp4") : QStringLiteral("broken.mp4")));
    }
    bool made() const { return made_; }

private:
    Media()
    {
        made_ = qv::test::makeNumberedClip(dir_.filePath(QStringLiteral("clip.mp4")), kClipSeconds);
        QFile broken(dir_.filePath(QStringLiteral("broken.mp4")));
        made_ = made_ && broken.open(QIODevice::WriteOnly) && broken.write(QByteArray(4096, 'x')) == 4096;
    }
    QTemporaryDir dir_;
    bool made_ = false;
};

class FfmpegRig final : public PlayerRig {
public:
    std::unique_ptr<MediaPlayer> open(Clip clip) override { return factory_.open(Media::shared().url(clip)); }
    bool load(MediaPlayer &player) override
    {
        return qv::test::waitUntil([&] { return player.status() != MediaStatus::unknown; }, kWait);
    }
    void landSeek(MediaPlayer &) override {}
    void pass(MediaPlayer &, std::int64_t ms) override { time_.advance(std::chrono::milliseconds(ms)); }

private:
    qv::test::VirtualTime time_;
    qv::media::FfmpegMediaPlayerFactory factory_ {time_};
};

class FakeRig final : public PlayerRig {
public:
    std::unique_ptr<MediaPlayer> open(Clip clip) override { return factory_.open(Media::shared().url(clip)); }
    bool load(MediaPlayer &player) override
    {
        auto &fake = static_cast<qv::test::FakeMediaPlayer &>(player);
        if (fake.url == Media::shared().url(Clip::good))
            fake.becomeReady(kClipSeconds);
        else
            fake.fail(QStringLiteral("Invalid data found when processing input"), qv::media::MediaFailure::invalidData);
        return true;
    }
    void landSeek(MediaPlayer &player) override { static_cast<qv::test::FakeMediaPlayer &>(player).completeSeeks(); }
    // The position moves as the clock would move it; what the player makes of that is its own.
    void pass(MediaPlayer &player, std::int64_t ms) override
    {
        auto &fake = static_cast<qv::test::FakeMediaPlayer &>(player);
        fake.setCurrentMs(positionMs(fake) + std::llround(ms * fake.rate()));
    }

private:
    qv::test::FakeMediaPlayerFactory factory_;
};

struct RigKind {
    const char *name;
    std::function<std::unique_ptr<PlayerRig>()> make;
};

void PrintTo(const RigKind &kind, std::ostream *out)
{
    *out << kind.name;
}

class MediaPlayerConformance : public ::testing::TestWithParam<RigKind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Media::shared().made());
        rig = GetParam().make();
    }

    std::unique_ptr<MediaPlayer> loaded()
    {
        auto player = rig->open(Clip::good);
        EXPECT_TRUE(rig->load(*player));
        return player;
    }
    // Seeks and waits for the completion: finished or not; none when it never came.
    std::optional<bool> seekAndLand(MediaPlayer &player, std::int64_t ms)
    {
        std::optional<bool> finished;
        player.seek(ms, [&](bool f) { finished = f; });
        rig->landSeek(player);
        qv::test::waitUntil([&] { return finished.has_value(); }, kWait);
        return finished;
    }

    std::unique_ptr<PlayerRig> rig;
};

TEST_P(MediaPlayerConformance, LoadsWithItsLengthStandingPausedAtTheStart)
{
    auto player = rig->open(Clip::good);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(positionMs(*player), 0);
    EXPECT_TRUE(player->errorText().isEmpty());
    ASSERT_TRUE(rig->load(*player));
    EXPECT_EQ(player->status(), MediaStatus::readyToPlay);
    EXPECT_NEAR(player->durationSeconds(), kClipSeconds, 0.05);
    EXPECT_TRUE(player->errorText().isEmpty());
    EXPECT_EQ(player->failure(), qv::media::MediaFailure::none);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(positionMs(*player), 0);
}

TEST_P(MediaPlayerConformance, PlaysAtItsRateAndHoldsWhilePaused)
{
    auto player = loaded();
    player->playImmediately(1);
    EXPECT_EQ(player->rate(), 1);
    rig->pass(*player, 500);
    EXPECT_EQ(positionMs(*player), 500);
    player->pause();
    EXPECT_EQ(player->rate(), 0);
    rig->pass(*player, 400);
    EXPECT_EQ(positionMs(*player), 500);
    player->playImmediately(2);
    rig->pass(*player, 250);
    EXPECT_EQ(positionMs(*player), 1000);
}

TEST_P(MediaPlayerConformance, ARateChangeKeepsThePositionAndSetsTheSpeed)
{
    auto player = loaded();
    player->playImmediately(1);
    rig->pass(*player, 200);
    player->setRate(0.5F);
    EXPECT_FLOAT_EQ(player->rate(), 0.5F);
    EXPECT_EQ(positionMs(*player), 200);
    rig->pass(*player, 600);
    EXPECT_EQ(positionMs(*player), 500);
    player->setRate(2);
    rig->pass(*player, 250);
    EXPECT_EQ(positionMs(*player), 1000);
    // A rate set on a paused player starts it.
    player->pause();
    player->setRate(1.5F);
    EXPECT_FLOAT_EQ(player->rate(), 1.5F);
    rig->pass(*player, 200);
    EXPECT_EQ(positionMs(*player), 1300);
}

TEST_P(MediaPlayerConformance, ASeekMovesAtOnceAndCompletesLater)
{
    auto player = loaded();
    std::optional<bool> finished;
    player->seek(1200, [&](bool f) { finished = f; });
    EXPECT_FALSE(finished.has_value()); // never inside the call
    EXPECT_EQ(positionMs(*player), 1200);
    rig->landSeek(*player);
    ASSERT_TRUE(qv::test::waitUntil([&] { return finished.has_value(); }, kWait));
    EXPECT_TRUE(*finished);
    EXPECT_EQ(positionMs(*player), 1200);

    // Below the start it lands on the start; a playing player goes on from where it landed.
    EXPECT_EQ(seekAndLand(*player, -300), true);
    EXPECT_EQ(positionMs(*player), 0);
    player->playImmediately(1);
    EXPECT_EQ(seekAndLand(*player, 700), true);
    EXPECT_EQ(player->rate(), 1);
    rig->pass(*player, 300);
    EXPECT_EQ(positionMs(*player), 1000);
}

TEST_P(MediaPlayerConformance, AnOvertakenSeekCompletesUnfinishedBeforeTheLastLands)
{
    auto player = loaded();
    std::vector<std::pair<int, bool>> completions;
    player->seek(300, [&](bool f) { completions.emplace_back(300, f); });
    player->seek(900, [&](bool f) { completions.emplace_back(900, f); });
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(positionMs(*player), 900);
    rig->landSeek(*player);
    ASSERT_TRUE(qv::test::waitUntil([&] { return completions.size() == 2; }, kWait));
    EXPECT_EQ(completions, (std::vector<std::pair<int, bool>> {{300, false}, {900, true}}));
    EXPECT_EQ(positionMs(*player), 900);
}

TEST_P(MediaPlayerConformance, TheEndPausesThePlayerUntilItIsPlayedAgain)
{
    auto player = loaded();
    const std::int64_t end = std::llround(player->durationSeconds() * 1000);
    ASSERT_EQ(seekAndLand(*player, end - 300), true);
    player->playImmediately(1);
    rig->pass(*player, 200);
    EXPECT_EQ(player->rate(), 1);
    rig->pass(*player, 200);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(positionMs(*player), end);
    rig->pass(*player, 500);
    EXPECT_EQ(positionMs(*player), end);

    // A seek back leaves it paused; playing starts it again.
    ASSERT_EQ(seekAndLand(*player, 500), true);
    EXPECT_EQ(player->rate(), 0);
    rig->pass(*player, 300);
    EXPECT_EQ(positionMs(*player), 500);
    player->playImmediately(1);
    rig->pass(*player, 300);
    EXPECT_EQ(positionMs(*player), 800);
    // A seek past the end stands at the end.
    EXPECT_EQ(seekAndLand(*player, end + 5000), true);
    EXPECT_EQ(positionMs(*player), end);
    EXPECT_EQ(player->rate(), 0);
}

TEST_P(MediaPlayerConformance, AFailedLoadSaysWhyAndItsSeeksCompleteUnfinished)
{
    auto player = rig->open(Clip::broken);
    std::optional<bool> during;
    player->seek(500, [&](bool f) { during = f; });
    ASSERT_TRUE(rig->load(*player));
    EXPECT_EQ(player->status(), MediaStatus::failed);
    EXPECT_FALSE(player->errorText().isEmpty());
    EXPECT_EQ(player->failure(), qv::media::MediaFailure::invalidData);
    EXPECT_FALSE(player->durationSeconds() > 0);
    ASSERT_TRUE(qv::test::waitUntil([&] { return during.has_value(); }, kWait));
    EXPECT_FALSE(*during);
    EXPECT_EQ(seekAndLand(*player, 800), false);
}

INSTANTIATE_TEST_SUITE_P(Players, MediaPlayerConformance,
                         ::testing::Values(RigKind {"Ffmpeg", [] { return std::make_unique<FfmpegRig>(); }},
                                           RigKind {"Fake", [] { return std::make_unique<FakeRig>(); }}),
                         [](const ::testing::TestParamInfo<RigKind> &info) { return std::string(info.param.name); });

} // namespace
