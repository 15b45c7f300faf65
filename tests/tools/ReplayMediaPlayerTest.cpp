// The FFmpeg replay player against real clips served by the dev server with byte ranges: exact
// seeks land on the asked-for picture, playback follows the shared clock, a failed load says its
// kind of failure and the library's words.
#include "app/Replay/ReplayPlayerEngine.h"
#include "platform/base/Clock.h"
#include "platform/media/FfmpegMediaPlayer.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/NumberedClips.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::media::MediaStatus;
using qv::test::DevServerSession;

// The engine's rate test starts at 2 s and plays 67.5 s of media, so it ends near 69.5 s and
// leaves about 5 s of clip. A new rate or a longer kMsAtEachRate eats into that: 11 s at each rate
// would end at 76.25 s, past the clip.
constexpr int kLongClipSeconds = 75;
// How long each rate plays in the rate tests.
constexpr std::int64_t kMsAtEachRate = 10'000;

using qv::test::clipFrameAt;
using qv::test::clipFrameIndex;
using qv::test::makeNumberedClip;

// Shares one set of clips and one dev server among the tests of a suite, since encoding and
// starting are slow next to a test. GoogleTest runs the suite setup again for a derived fixture's
// suite, so the engine tests below get a directory and a server of their own.
class ReplayMediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        ASSERT_TRUE(makeNumberedClip(media->filePath(QStringLiteral("screen.mp4")), 12));
        // The third argument asks for B-pictures, which the seek test among them needs. Its last
        // target is 3990 ms, so the clip must keep its 4 s.
        ASSERT_TRUE(makeNumberedClip(media->filePath(QStringLiteral("reordered.mp4")), 4, true));
        for (const char *copy : {"host.mp4", "participant.mp4"})
            ASSERT_TRUE(
                QFile::copy(media->filePath(QStringLiteral("screen.mp4")), media->filePath(QLatin1String(copy))));
        // Long enough for 10 s at each rate one after the other (67.5 s of media) from 2 s on.
        ASSERT_TRUE(makeNumberedClip(media->filePath(QStringLiteral("long-screen.mp4")), kLongClipSeconds));
        for (const char *copy : {"long-host.mp4", "long-participant.mp4"})
            ASSERT_TRUE(
                QFile::copy(media->filePath(QStringLiteral("long-screen.mp4")), media->filePath(QLatin1String(copy))));
        // The file exists and is served, but 4096 equal bytes hold no container a demuxer could
        // recognise. The load therefore fails on the data and not on the HTTP answer, which sets
        // it apart from a missing file.
        QFile bad(media->filePath(QStringLiteral("broken.mp4")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        // Closing flushes QFile's buffer, so the bytes are on disk before the server below can be
        // asked for them.
        bad.close();
        dev = new DevServerSession({QStringLiteral("--replay-media"), media->path()});
    }
    static void TearDownTestSuite()
    {
        // The server goes first because it serves from the directory that QTemporaryDir removes in
        // its destructor. If setup stopped early, a pointer still null makes its delete do
        // nothing.
        delete dev;
        delete media;
    }

    // Does not check that the file exists: a test names a file that was not made to get a 404.
    QUrl url(const char *name) const
    {
        return QUrl(dev->base + QStringLiteral("/__dev/replay/media/") + QString::fromLatin1(name));
    }

    // Returns once the status has left unknown, which a failed load does too, and also after the
    // 10 s run out. A caller that needs a playable clip has to check for readyToPlay or for a seek
    // that lands.
    std::unique_ptr<qv::media::MediaPlayer> openReady(const char *name)
    {
        auto player = factory.open(url(name));
        EXPECT_TRUE(
            qv::test::waitUntil([&] { return player->status() != MediaStatus::unknown; }, std::chrono::seconds(10)));
        return player;
    }

    // True means the seek reported that it finished. A callback with false leaves done unset, so
    // such a seek shows up as a false result after the full 10 s wait.
    bool seekAndWait(qv::media::MediaPlayer &player, std::int64_t ms)
    {
        bool done = false;
        player.seek(ms, [&](bool finished) { done = finished; });
        return qv::test::waitUntil([&] { return done; }, std::chrono::seconds(10));
    }

    static inline QTemporaryDir *media = nullptr;
    static inline DevServerSession *dev = nullptr;
    // Not static, unlike the clips: a new factory for each test. A player held by a local of the
    // test body is destroyed before it.
    qv::media::FfmpegMediaPlayerFactory factory {qv::SystemClock::shared()};
};

TEST_F(ReplayMediaPlayerTest, anExactSeekShowsThePictureAtItsTarget)
{
    ASSERT_TRUE(dev->listening());
    auto player = openReady("screen.mp4");
    ASSERT_EQ(player->status(), MediaStatus::readyToPlay);
    EXPECT_NEAR(player->durationSeconds(), 12.0, 0.05);
    // The targets go forwards and backwards, so a seek can't pass just by decoding on from where
    // the last one ended. 11990 lies 10 ms before the clip's end.
    for (const std::int64_t ms : {0, 1000, 2345, 11990, 417, 3033}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(seekAndWait(*player, ms));
        EXPECT_EQ(clipFrameIndex(player->currentPicture()), clipFrameAt(ms));
        // The position has to be the target itself, not the start of the picture that covers it.
        // The cast cuts off fractions, so a time of 2344.9 ms would read as 2344 and fail for
        // 2345.
        EXPECT_EQ(static_cast<std::int64_t>(player->currentTimeSeconds() * 1000), ms);
    }
}

// A seek leaves out the B-pictures before its target that nothing refers to; it still lands on
// the picture at the target, a B-picture or not.
TEST_F(ReplayMediaPlayerTest, anExactSeekAmongBPicturesShowsThePictureAtItsTarget)
{
    ASSERT_TRUE(dev->listening());
    auto player = openReady("reordered.mp4");
    ASSERT_EQ(player->status(), MediaStatus::readyToPlay);
    // The targets from 1000 to 1133 lie about 33 ms apart, to step through neighbouring pictures
    // and so meet different picture types. The rest jump ahead, back and close to the end of the 4
    // s clip.
    for (const std::int64_t ms : {1000, 1034, 1067, 1100, 1133, 1967, 2345, 417, 3033, 3990}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(seekAndWait(*player, ms));
        EXPECT_EQ(clipFrameIndex(player->currentPicture()), clipFrameAt(ms));
    }
}

// The player draws pictures into memory it takes back from images nobody holds any more: a picture
// still held is never drawn over, not by later seeks and their pictures ahead, and outlives its player.
TEST_F(ReplayMediaPlayerTest, aHeldPictureKeepsItsContentThroughLaterPicturesAndThePlayersEnd)
{
    ASSERT_TRUE(dev->listening());
    auto player = openReady("screen.mp4");
    ASSERT_TRUE(seekAndWait(*player, 1000));
    // Copying a QImage shares its pixels instead of duplicating them, so this reference is what
    // must keep the player from reusing the memory. A deep copy here would make the checks below
    // pass whatever the player did.
    const QImage held = player->currentPicture();
    ASSERT_EQ(clipFrameIndex(held), clipFrameAt(1000));
    for (const std::int64_t ms : {5000, 2345, 9000, 417, 11000}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(seekAndWait(*player, ms));
        EXPECT_EQ(clipFrameIndex(player->currentPicture()), clipFrameAt(ms));
        EXPECT_EQ(clipFrameIndex(held), clipFrameAt(1000));
    }
    const QImage last = player->currentPicture();
    // Destroys the player while two of its pictures are still held, one from before the seeks and
    // one from the last of them. Both are read again afterwards.
    player.reset();
    EXPECT_EQ(clipFrameIndex(held), clipFrameAt(1000));
    EXPECT_EQ(clipFrameIndex(last), clipFrameAt(11000));
}

TEST_F(ReplayMediaPlayerTest, playbackFollowsTheClockAtEveryRateAndKeepsPicturesAcrossAChange)
{
    ASSERT_TRUE(dev->listening());
    auto player = openReady("long-screen.mp4");
    ASSERT_TRUE(seekAndWait(*player, 0));
    // Carried over from one rate to the next, so a step back at the moment of a rate change fails
    // as well as one during steady play.
    int last = 0;
    for (const float rate : {0.5F, 1.25F, 2.0F}) {
        SCOPED_TRACE(rate);
        player->setRate(rate);
        // The same clock that the factory was given, so the test's 10 s and the player's progress
        // are measured alike. At these three rates they add up to 37.5 s of media.
        const std::int64_t until = qv::SystemClock::shared().monotonicMs() + kMsAtEachRate;
        while (qv::SystemClock::shared().monotonicMs() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The picture is read before the time, and the clock may move on in between. The
            // tolerance of two pictures below covers that as well as the player's own lag.
            const int shown = clipFrameIndex(player->currentPicture());
            const int due = clipFrameAt(static_cast<std::int64_t>(player->currentTimeSeconds() * 1000));
            EXPECT_LE(std::abs(shown - due), 2);
            EXPECT_GE(shown, last);
            last = shown;
        }
    }
}

TEST_F(ReplayMediaPlayerTest, aFailedLoadSaysWhatItRanIntoBesideTheLibrarysWords)
{
    using qv::media::MediaFailure;
    ASSERT_TRUE(dev->listening());
    qv::test::HttpFixture server;
    // The table is used twice, to script the server's answers and to build the cases, so a new
    // status needs one entry here. 401 and 403 share a kind, while 400 has its own.
    const std::pair<int, MediaFailure> answers[] = {{401, MediaFailure::forbidden},
                                                    {403, MediaFailure::forbidden},
                                                    {400, MediaFailure::requestRejected},
                                                    {500, MediaFailure::serverError}};
    for (const auto &[status, failure] : answers)
        server.on("GET", QByteArray("/") + QByteArray::number(status) + ".mp4",
                  qv::test::HttpFixture::Reply::text(status, "no"), true);
    qv::test::HttpFixture::Reply dropped;
    dropped.drop = true;
    server.on("GET", "/dropped.mp4", dropped, true);
    // A port nobody listens on any more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), as a QTcpServer that no longer listens reports port
    // 0. Listening first makes the system pick a free port, and closing it makes a connection
    // there be refused.
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct Case {
        QUrl url;
        MediaFailure failure;
    };
    std::vector<Case> cases = {
        {url("broken.mp4"), MediaFailure::invalidData},
        {url("missing.mp4"), MediaFailure::notFound},
        {QUrl(server.baseUrl() + QStringLiteral("/dropped.mp4")), MediaFailure::endOfFile},
        {QUrl(QStringLiteral("http://127.0.0.1:%1/a.mp4").arg(closedPort)), MediaFailure::connectionRefused},
    };
    for (const auto &[status, failure] : answers)
        cases.push_back({QUrl(server.baseUrl() + QStringLiteral("/%1.mp4").arg(status)), failure});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        auto player = factory.open(c.url);
        ASSERT_TRUE(
            qv::test::waitUntil([&] { return player->status() != MediaStatus::unknown; }, std::chrono::seconds(10)));
        EXPECT_EQ(player->status(), MediaStatus::failed);
        EXPECT_EQ(player->failure(), c.failure) << player->errorText().toStdString();
        EXPECT_FALSE(player->errorText().isEmpty());
    }
}

// Counts the seeks the engine asks of its real players.
class CountingFactory final : public qv::media::MediaPlayerFactory {
public:
    std::unique_ptr<qv::media::MediaPlayer> open(const QUrl &url) override
    {
        // Wraps a real player and forwards each call to it, adding only the counting. It holds
        // references to the factory's counters, so the factory must outlive the players it opened.
        struct Counted final : qv::media::MediaPlayer {
            Counted(std::unique_ptr<qv::media::MediaPlayer> p, int &seeks, int &live)
                : inner(std::move(p))
                , seeks(seeks)
                , live(live)
            {
                // In this body live is the constructor's parameter, which hides the member of that
                // name. Both refer to the factory's counter, so live there is the number of
                // wrappers that exist now, not of those ever opened.
                ++live;
            }
            ~Counted() override { --live; }
            MediaStatus status() const override { return inner->status(); }
            QString errorText() const override { return inner->errorText(); }
            qv::media::MediaFailure failure() const override { return inner->failure(); }
            double durationSeconds() const override { return inner->durationSeconds(); }
            double currentTimeSeconds() const override { return inner->currentTimeSeconds(); }
            float rate() const override { return inner->rate(); }
            void setRate(float r) override { inner->setRate(r); }
            void playImmediately(float r) override { inner->playImmediately(r); }
            void pause() override { inner->pause(); }
            void setVolume(float v) override { inner->setVolume(v); }
            void setMuted(bool m) override { inner->setMuted(m); }
            void seek(std::int64_t ms, std::function<void(bool)> done) override
            {
                // Counted when asked for, before the real player sees it, so a seek that is later
                // cut short or fails counts too.
                ++seeks;
                inner->seek(ms, std::move(done));
            }
            QImage currentPicture() const override { return inner->currentPicture(); }
            std::unique_ptr<qv::media::MediaPlayer> inner;
            int &seeks;
            int &live;
        };
        return std::make_unique<Counted>(real.open(url), seeks, live);
    }

    qv::media::FfmpegMediaPlayerFactory real {qv::SystemClock::shared()};
    int seeks = 0;
    int live = 0;
};

// Three tiles of the same numbered clip, placed at 0, 1 s and 2 s on a 12 s timeline.
class ReplayEngineOnClipsTest : public ReplayMediaPlayerTest {
protected:
    static constexpr std::int64_t kZero = 1'789'000'000'000;
    static constexpr std::int64_t kOffsets[3] = {0, 1000, 2000};

    // Builds one tile with a single finished video segment for each file, in the order screen,
    // host, participant. At most three files fit, because the index also picks from roles and
    // kOffsets.
    std::unique_ptr<ReplayPlayerEngine> makeEngine(const std::vector<const char *> &files, std::int64_t clipMs = 12000)
    {
        ReplayPayload payload;
        payload.roomId = QStringLiteral("r-clips");
        payload.timeline = ReplayTimeline {};
        payload.timeline->zeroAtMs = kZero;
        payload.timeline->durationMs = clipMs;
        const char *roles[3] = {"screen", "host", "participant"};
        for (std::size_t i = 0; i < files.size(); ++i) {
            ReplayVariant v;
            v.kind = QStringLiteral("video");
            v.finalized = true;
            // The query stands for a signed address. Its value is what the test of failed clips
            // looks for in the log and the reports.
            v.viewUrl = url(files[i]).toString() + QStringLiteral("?sig=s3cret");
            ReplaySegment seg;
            seg.key = QString::fromLatin1(roles[i]);
            seg.participant = seg.key;
            // Segment times are absolute, so the timeline's zero is added. With 12 s clips the
            // participant's segment runs from 2 s to 14 s after zero, 2 s past the timeline's own
            // end.
            seg.offsetMs = kZero + kOffsets[i];
            seg.endMs = kZero + kOffsets[i] + clipMs;
            seg.primary = v.kind;
            seg.variants = {v};
            ReplayTile tile;
            tile.role = seg.key;
            tile.segments = {seg};
            payload.tiles.push_back(tile);
        }
        // The two callbacks write into the fixture's vectors through this, so the engine may not
        // outlive the fixture. The tests keep it in a local, which goes first.
        ReplayEngineServices services {qv::SystemClock::shared(), qv::QtScheduler::shared(), counting,
                                       [this](const QString &line) { log.push_back(line); },
                                       [this](ErrorCategory, const QString &message, const QString &, const QString &,
                                              const qv::json::Json &) { reports.push_back(message); }};
        return std::make_unique<ReplayPlayerEngine>(services, payload, QStringLiteral("host"), false);
    }

    // Each tile's picture matches the timeline's position once its seek has landed.
    bool settledAt(const ReplayPlayerEngine &engine, std::int64_t t)
    {
        // A tile's clip time is the timeline position less its offset: at 2500 the three tiles
        // must show the pictures at 2500, 1500 and 500 ms. Callers pass 2000 or more, so that the
        // participant's clip time is not negative.
        for (std::size_t i = 0; i < engine.tiles().size(); ++i) {
            const ReplayTileState &tile = *engine.tiles()[i];
            // A tile with a seek running or waiting is not settled even if its picture happens to
            // match, since that seek could still change it.
            if (!tile.mainPlayer || !tile.prepared || tile.seeking || tile.pendingSeekMs)
                return false;
            const QImage picture = tile.mainPlayer->currentPicture();
            if (picture.isNull() || clipFrameIndex(picture) != clipFrameAt(t - kOffsets[i]))
                return false;
        }
        return true;
    }

    CountingFactory counting;
    std::vector<QString> log;
    std::vector<QString> reports;
};

TEST_F(ReplayEngineOnClipsTest, everyTileShowsThePictureTheTimelinePutsThere)
{
    ASSERT_TRUE(dev->listening());
    auto engine = makeEngine({"screen.mp4", "host.mp4", "participant.mp4"});
    for (const std::int64_t t : {2500, 6000, 3100, 9990, 4400}) {
        SCOPED_TRACE(t);
        engine->seekToAndSync(t);
        EXPECT_TRUE(qv::test::waitUntil([&] { return settledAt(*engine, t); }, std::chrono::seconds(10)));
    }
    // One open player for each tile after five seeks: seeking must not open further ones or leave
    // old ones behind.
    EXPECT_EQ(counting.live, 3);
    // The engine object still exists when the count is checked, so dispose() itself has to close
    // the players, not the destructor.
    engine->dispose();
    EXPECT_EQ(counting.live, 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ReplayEngineOnClipsTest, tilesStayWithinTwoPicturesOfTheTimelineAtEveryRate)
{
    ASSERT_TRUE(dev->listening());
    auto engine = makeEngine({"long-screen.mp4", "long-host.mp4", "long-participant.mp4"}, kLongClipSeconds * 1000);
    engine->seekToAndSync(2000);
    ASSERT_TRUE(qv::test::waitUntil([&] { return settledAt(*engine, 2000); }, std::chrono::seconds(10)));
    // Taken once the opening seek has landed and before play(), so a seek made on starting counts
    // too. The comparison at the end demands none at all: tiles must keep up with the timeline by
    // their playback alone, without jumps to correct drift.
    const int seeksBefore = counting.seeks;
    engine->play();
    std::vector<int> last(3, 0);
    for (const float rate : {0.5F, 1.25F, 2.0F, 3.0F}) {
        SCOPED_TRACE(rate);
        engine->setRate(rate);
        const std::int64_t until = qv::SystemClock::shared().monotonicMs() + kMsAtEachRate;
        while (qv::SystemClock::shared().monotonicMs() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // One position is read for the three tiles, so they are held to the same moment and
            // not to three slightly different ones.
            const std::int64_t t = engine->clock().positionMs();
            for (std::size_t i = 0; i < 3; ++i) {
                const int shown = clipFrameIndex(engine->tiles()[i]->mainPlayer->currentPicture());
                EXPECT_LE(std::abs(shown - clipFrameAt(t - kOffsets[i])), 2) << "tile " << i;
                EXPECT_GE(shown, last[i]) << "tile " << i;
                last[i] = shown;
            }
        }
    }
    EXPECT_EQ(counting.seeks, seeksBefore);
    engine->dispose();
}

TEST_F(ReplayEngineOnClipsTest, brokenAndMissingClipsEndInTheirReasons)
{
    ASSERT_TRUE(dev->listening());
    auto engine = makeEngine({"screen.mp4", "broken.mp4", "missing.mp4"});
    engine->seekToAndSync(3000);
    // Waits for both failures before any text is checked, as the two loads can end in either
    // order. makeEngine gives each tile one segment, hence index 0.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            return engine->tiles()[1]->runtime.segments[0].failed && engine->tiles()[2]->runtime.segments[0].failed;
        },
        std::chrono::seconds(10)));
    for (std::size_t i : {1U, 2U}) {
        const ReplayTileState &tile = *engine->tiles()[i];
        EXPECT_EQ(tile.statusText, QStringLiteral("放不出来"));
        EXPECT_TRUE(tile.placeholder.startsWith(QStringLiteral("这一路暂时放不出来:")));
        // Longer than the prefix means that a reason follows it; the prefix alone would satisfy
        // the check above.
        EXPECT_GT(tile.placeholder.size(), QStringLiteral("这一路暂时放不出来:").size());
    }
    // One report and one log line for each of the two broken tiles. A repeated report, or one for
    // the healthy screen tile, would break the count.
    ASSERT_EQ(reports.size(), 2U);
    ASSERT_EQ(log.size(), 2U);
    // Reports and log lines are checked together, because the library's words in either could
    // carry the clip's full address with its signature.
    std::vector<QString> texts = reports;
    texts.insert(texts.end(), log.begin(), log.end());
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
    engine->dispose();
}

} // namespace
