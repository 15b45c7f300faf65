/*
 * Drives ReplayPlayerEngine with fake media players and a virtual clock, and checks positions,
 * tile texts, seeks, rates, logs and reports. The helpers build a payload bottom-up: variants go
 * into segments, segments into tiles, tiles into a payload that may or may not carry a timeline.
 * The fixture turns that payload into an engine whose outside effects land in lists the tests read
 * back. A typical test calls play() so that a player is opened, marks that fake ready with a
 * length in seconds, runs tick() so the engine acts on it, and then moves the position or the
 * clock. Time passes only when a test advances it, so exact millisecond limits can be checked.
 */
#include "app/Replay/ReplayPlayerEngine.h"

#include "tests/fixtures/FakeMediaPlayer.h"
#include "tests/fixtures/VirtualTime.h"

#include <gtest/gtest.h>

namespace {

using qv::test::FakeMediaPlayer;
using std::nullopt;
using std::optional;

// Absolute millisecond time that counts as timeline position 0. segment() adds it to its offsets,
// payload() stores it as zeroAtMs and the virtual clock starts at it, so these must stay the same
// value for the small relative times in the tests to hold.
constexpr std::int64_t zero = 1'789'000'000'000;

// One call of the engine's report callback. The fixture fills it by position, so the field order
// must match the braces in make().
struct Report {
    ErrorCategory category;
    QString message, exceptionType, page;
    qv::json::Json context;
};

// The kind is a parameter because the same helper also makes "raw" and "audio" variants. The
// variant is finalized, meaning ready to play; the upload test clears that flag again.
ReplayVariant video(const QString &url, const char *kind = "video")
{
    ReplayVariant v;
    v.kind = QString::fromUtf8(kind);
    v.viewUrl = url;
    v.finalized = true;
    return v;
}

// A segment declared from `from` to `to` ms on the timeline.
ReplaySegment segment(const QString &key, std::int64_t from, std::int64_t to, std::vector<ReplayVariant> variants)
{
    ReplaySegment s;
    s.key = key;
    s.participant = key;
    // Both bounds are stored as absolute times, not as timeline positions: from = 65000 becomes
    // zero + 65000.
    s.offsetMs = zero + from;
    s.endMs = zero + to;
    s.primary = QStringLiteral("video");
    s.variants = std::move(variants);
    return s;
}

ReplayTile tile(const char *role, std::vector<ReplaySegment> segments)
{
    ReplayTile t;
    t.role = QString::fromUtf8(role);
    t.segments = std::move(segments);
    return t;
}

// With timeline false the payload has no timeline at all and durationMs is ignored, which is how
// the tests get an independent engine.
ReplayPayload payload(std::vector<ReplayTile> tiles, optional<std::int64_t> durationMs = 120000, bool timeline = true)
{
    ReplayPayload p;
    p.roomId = QStringLiteral("r-1");
    if (timeline) {
        p.timeline = ReplayTimeline {};
        p.timeline->zeroAtMs = zero;
        p.timeline->durationMs = durationMs;
    }
    p.tiles = std::move(tiles);
    return p;
}

class ReplayPlayerEngineTest : public ::testing::Test {
protected:
    // The engine is built with preferred before preview, the reverse of this parameter list. The
    // callbacks capture the fixture, so an engine has to be gone before the fixture is; tests keep
    // it in a local variable.
    std::unique_ptr<ReplayPlayerEngine> make(ReplayPayload p, bool preview = false, QString preferred = {})
    {
        // The same virtual time fills the first two services, so one advance() both moves the
        // position and runs the ticks that fall due.
        ReplayEngineServices services {time, time, players, [this](const QString &line) { log.push_back(line); },
                                       [this](ErrorCategory category, const QString &message, const QString &type,
                                              const QString &page, const qv::json::Json &context) {
                                           reports.push_back({category, message, type, page, context});
                                       }};
        return std::make_unique<ReplayPlayerEngine>(services, std::move(p), preferred, preview);
    }

    // Plays a one-tile engine whose 100 s video is loaded and placed at timeline 0.
    std::unique_ptr<ReplayPlayerEngine> playingLoaded(FakeMediaPlayer *&player)
    {
        auto engine = make(payload({tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4")})})}));
        engine->play();
        player = players.find("https://m/a.mp4");
        player->becomeReady(100);
        engine->tick();
        // Finishes any seek the tick has started. A seek still in flight would suppress the next
        // drift seek and upset the counts in tests that use this helper.
        player->completeSeeks();
        return engine;
    }

    qv::test::VirtualTime time {zero};
    // Its opened list keeps growing even after a player is released, while live holds just the
    // players that still exist. Tests compare the two to tell a reopen from a release.
    qv::test::FakeMediaPlayerFactory players;
    std::vector<QString> log;
    std::vector<Report> reports;
};

// A missing or 500 ms duration is raised to 1000 ms, and a longer one is kept. Without a timeline
// the floor does not apply: the total is 0 and the engine is independent, even when a duration was
// passed to the helper.
TEST_F(ReplayPlayerEngineTest, totalLengthHasAOneSecondFloor)
{
    struct Case {
        optional<std::int64_t> duration;
        bool timeline;
        std::int64_t total;
    };
    for (const Case &c :
         std::vector<Case> {{nullopt, true, 1000}, {500, true, 1000}, {1830000, true, 1830000}, {1830000, false, 0}}) {
        auto engine = make(payload({}, c.duration, c.timeline));
        EXPECT_EQ(engine->totalMs(), c.total);
        EXPECT_EQ(engine->independent(), !c.timeline);
    }
}

// A preview reports itself as playing but opens no player and schedules no tick. Its position is
// fixed at 40% of the total: 1830000 × 0.4 = 732000.
TEST_F(ReplayPlayerEngineTest, previewStandsStillAtFortyPercent)
{
    auto engine = make(payload({tile("host", {segment("a", 0, 1830000, {video("https://m/a.mp4")})})}, 1830000), true);
    EXPECT_EQ(engine->positionMs(), 732000);
    EXPECT_TRUE(engine->playing());
    EXPECT_TRUE(players.opened.empty());
    EXPECT_EQ(engine->tiles()[0]->statusText, QStringLiteral("播放中"));
    EXPECT_EQ(time.pendingTasks(), 0U);
}

// A drift of up to 300 ms is left alone, up to 1200 ms is corrected through the player's rate, and
// anything larger by a seek. Both limits are inclusive on the gentler side, hence the pairs
// 300/301 and 1200/1201.
TEST_F(ReplayPlayerEngineTest, driftIsSeekedOnlyBeyond1200MsAndNudgedAbove300)
{
    struct Case {
        float rate;
        std::int64_t drift; // player minus timeline
        bool seek;
        optional<float> nudged;
    };
    // The expected rates fit rate × (1 − drift / 10000), held between 0.25 and 4. At rate 1 a
    // drift of −1200 gives 1.12 and 301 gives 0.9699. At 3.8 a drift of −1200 would give 4.256 and
    // is cut to 4; at 0.25 a drift of 1200 would give 0.22 and is raised to 0.25.
    const std::vector<Case> cases = {
        {1, -1201, true, nullopt}, {1, -1200, false, 1.12F},    {1, 300, false, nullopt},   {1, -300, false, nullopt},
        {1, 301, false, 0.9699F},  {0.25F, 1200, false, 0.25F}, {3.8F, -1200, false, 4.0F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drift);
        FakeMediaPlayer *player = nullptr;
        auto engine = playingLoaded(player);
        engine->setRate(c.rate);
        // Loading may already have caused seeks, so the count is taken here and compared as a
        // difference. The rate list is cleared for the same reason: setRate() must not count as a
        // nudge.
        const std::size_t seeks = player->seeks.size();
        player->rateChanges.clear();
        player->setCurrentMs(50000 + c.drift);
        engine->seekToAndSync(50000);
        EXPECT_EQ(player->seeks.size(), seeks + (c.seek ? 1 : 0));
        // This has to be an ASSERT, because the next check reads element 0 of the list.
        ASSERT_EQ(player->rateChanges.size(), c.nudged ? 1U : 0U);
        if (c.nudged)
            EXPECT_FLOAT_EQ(player->rateChanges[0], *c.nudged);
    }
}

// While a seek is pending the tile is marked as seeking and further drift is ignored, so a slow
// player is not flooded with seeks. Once the seek completes, the next large drift causes a new
// one.
TEST_F(ReplayPlayerEngineTest, aDriftSeekInFlightIsNotRepeated)
{
    FakeMediaPlayer *player = nullptr;
    auto engine = playingLoaded(player);
    const std::size_t seeks = player->seeks.size();
    player->setCurrentMs(0);
    engine->seekToAndSync(60000);
    // The target has moved on by 10 s, yet no second seek may be issued because the one to 60000
    // has not completed.
    engine->seekToAndSync(70000);
    EXPECT_EQ(player->seeks.size(), seeks + 1);
    EXPECT_TRUE(engine->tiles()[0]->seeking);
    player->completeSeeks();
    EXPECT_FALSE(engine->tiles()[0]->seeking);
    engine->seekToAndSync(90000);
    EXPECT_EQ(player->seeks.back(), 90000);
}

// The limit is exclusive: at 90200 the tile still plays, at 90201 it has ended.
TEST_F(ReplayPlayerEngineTest, theTileEndsMoreThan200MsPastItsMedia)
{
    for (const auto &[past, status] : std::vector<std::pair<std::int64_t, QString>> {{200, QStringLiteral("播放中")},
                                                                                     {201, QStringLiteral("已结束")}}) {
        // The 90 s media sits at 0 of a span declared to 95 s, so the segment outlives it.
        auto engine = make(payload({tile("host", {segment("a", 0, 95000, {video("https://m/a.mp4")})})}));
        engine->play();
        FakeMediaPlayer *player = players.find("https://m/a.mp4");
        player->becomeReady(90);
        engine->tick();
        engine->seekToAndSync(90000 + past);
        EXPECT_EQ(engine->tiles()[0]->statusText, status);
        EXPECT_EQ(engine->tiles()[0]->playing, past == 200);
    }
}

// The end is the timeline's total of 120 s, not the 100 s of the media. Reaching it pauses the
// players too, and play() from there goes back to 0 instead of staying at the end.
TEST_F(ReplayPlayerEngineTest, theClockPastTheEndPausesThereAndPlayStartsOver)
{
    FakeMediaPlayer *player = nullptr;
    auto engine = playingLoaded(player);
    // One second beyond the total, so the position has to be clamped and not merely read from the
    // clock.
    time.advance(std::chrono::milliseconds(121000));
    EXPECT_FALSE(engine->playing());
    EXPECT_EQ(engine->positionMs(), 120000);
    EXPECT_EQ(player->rate(), 0);
    engine->play();
    EXPECT_EQ(engine->positionMs(), 0);
    EXPECT_TRUE(engine->playing());

    // Positions are clamped at both ends: −5 becomes 0 and 999999 becomes 120000. seekToAndSync()
    // also closes a scrub that is still open.
    engine->beginScrub();
    engine->scrub(-5);
    EXPECT_EQ(engine->positionMs(), 0);
    engine->seekToAndSync(999999);
    EXPECT_EQ(engine->positionMs(), 120000);
    EXPECT_FALSE(engine->scrubbing());
}

// The preferred role wins only if its tile has something other than raw variants. Otherwise
// another tile with real video is chosen, and with raw tiles alone there is no audio role at all.
TEST_F(ReplayPlayerEngineTest, defaultAudioRoleSkipsRawTiles)
{
    auto raw = [](const char *role) { return tile(role, {segment("a", 0, 1000, {video("https://m/r", "raw")})}); };
    auto real = [](const char *role) { return tile(role, {segment("a", 0, 1000, {video("https://m/v")})}); };
    struct Case {
        const char *name;
        std::vector<ReplayTile> tiles;
        optional<QString> role;
    };
    const std::vector<Case> cases = {
        {"preferred participant with video", {real("host"), real("participant")}, QStringLiteral("participant")},
        {"preferred participant only raw", {real("host"), raw("participant")}, QStringLiteral("host")},
        {"nothing but raw", {raw("host"), raw("screen")}, nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = make(payload(c.tiles), false, QStringLiteral("participant"));
        EXPECT_EQ(engine->audioRole(), c.role);
    }
}

// The percentage is shown only for an upload in progress whose expected size is known. With an
// expected size of 0, or a file that is merely declared, the text says that the content has not
// arrived.
TEST_F(ReplayPlayerEngineTest, pendingUploadsSayHowFarTheyAre)
{
    auto pending = [](const char *state, std::int64_t expected) {
        ReplayVariant v = video("https://m/a.mp4");
        v.finalized = false;
        v.uploadState = QString::fromUtf8(state);
        v.expectedSize = expected;
        // Already a percentage, not a byte count: it appears as 38% while the expected size is
        // 1000.
        v.progress = 38;
        ReplaySegment s = segment("a", 0, 10000, {v});
        // Set even though the only variant is not finalized; the tile is still expected to show
        // the pending texts.
        s.playable = true;
        return s;
    };
    struct Case {
        const char *state;
        std::int64_t expected;
        QString status, placeholder;
    };
    const std::vector<Case> cases = {
        {"uploading", 1000, QStringLiteral("补传中"), QStringLiteral("这一路正在补传 · 38%")},
        {"uploading", 0, QStringLiteral("补传中"), QStringLiteral("这一路的内容还没传上来(客户端声明有这份文件)")},
        {"declared", 1000, QStringLiteral("待补传"), QStringLiteral("这一路的内容还没传上来(客户端声明有这份文件)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        auto engine = make(payload({tile("host", {pending(c.state, c.expected)})}));
        // This is past the segment's end at 10000, so the pending texts must win over the ended
        // state.
        engine->seekToAndSync(20000);
        EXPECT_EQ(engine->tiles()[0]->statusText, c.status);
        EXPECT_EQ(engine->tiles()[0]->placeholder, c.placeholder);
    }
    // A finalized segment that lies ahead gives its start as minutes and seconds: 65000 ms reads
    // 01:05. None of these waiting states may be reported as an error.
    auto later = make(payload({tile("host", {segment("a", 65000, 90000, {video("https://m/a.mp4")})})}));
    later.get()->seekToAndSync(0);
    EXPECT_EQ(later->tiles()[0]->statusText, QStringLiteral("未开始"));
    EXPECT_EQ(later->tiles()[0]->placeholder, QStringLiteral("这一路还没开始 · 01:05 后开始"));
    EXPECT_TRUE(reports.empty());
}

// The failure arrives from inside the open call, before play() has returned, so the engine must
// cope with losing a player it is still attaching.
TEST_F(ReplayPlayerEngineTest, aPlayerFailingAtOnceMarksItsSegmentAndReportsOnce)
{
    players.onOpen = [](FakeMediaPlayer &p) {
        p.fail(QStringLiteral("Server returned 404 Not Found https://m/a.mp4?sig=secret"),
               qv::media::MediaFailure::notFound);
    };
    auto engine = make(payload({tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4?sig=secret")})})}));
    engine->play();
    // The reference is kept across later ticks, so the engine has to update the tile state in
    // place rather than replace it.
    const ReplayTileState &state = *engine->tiles()[0];
    // The tile says it in Chinese; the log and the report keep the player's words, without the query.
    const QString reason = QStringLiteral("录像文件找不到了");
    const QString said = QStringLiteral("Server returned 404 Not Found https://m/a.mp4");
    EXPECT_TRUE(state.runtime.segments[0].failed);
    EXPECT_EQ(state.runtime.segments[0].failureReason, reason);
    EXPECT_EQ(state.statusText, QStringLiteral("放不出来"));
    EXPECT_EQ(state.placeholder, QStringLiteral("这一路暂时放不出来:") + reason);
    // The failed player is released at once, not kept until the engine goes away.
    EXPECT_TRUE(players.live.empty());

    // Two seconds of ticks must neither retry the file nor log or report it again, and must leave
    // the tile's text unchanged.
    time.advance(std::chrono::seconds(2));
    EXPECT_EQ(state.statusText, QStringLiteral("放不出来"));
    EXPECT_EQ(state.placeholder, QStringLiteral("这一路暂时放不出来:") + reason);
    EXPECT_EQ(players.opened.size(), 1U);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0], QStringLiteral("replay: 这一路放不出来 role=host 原因=") + said);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].category, ErrorCategory::playback);
    EXPECT_EQ(reports[0].exceptionType, QStringLiteral("ReplayMediaError"));
    EXPECT_EQ(reports[0].page, QStringLiteral("replay_player"));
    EXPECT_EQ(reports[0].message, QStringLiteral("回放画面放不出来(role=host): ") + said);
    EXPECT_EQ(reports[0].context, (qv::json::Json {{"roomId", "r-1"}, {"role", "host"}}));
}

// The tile's wording depends on the failure kind, not on the player's message: both rows with the
// kind "other" show the same text although one message is empty.
TEST_F(ReplayPlayerEngineTest, aFailedTileDescribesEachKindOfFailureInChinese)
{
    using qv::media::MediaFailure;
    struct Case {
        MediaFailure failure;
        const char *said; // the player's own words
        const char *shown;
    };
    const Case cases[] = {
        {MediaFailure::ioError, "Input/output error", "读取录像时出错"},
        {MediaFailure::connectionRefused, "Connection refused", "连不上录像服务器"},
        {MediaFailure::connectionReset, "Connection reset by peer", "和录像服务器的连接断了"},
        {MediaFailure::timedOut, "Connection timed out", "录像服务器太久没有响应"},
        {MediaFailure::unreachable, "Network is unreachable", "网络不通"},
        {MediaFailure::notFound, "Server returned 404 Not Found", "录像文件找不到了"},
        {MediaFailure::forbidden, "Server returned 403 Forbidden (access denied)", "没有权限读取这份录像"},
        {MediaFailure::serverError, "Server returned 5XX Server Error reply", "录像服务器出错了"},
        {MediaFailure::requestRejected, "Server returned 400 Bad Request", "录像服务器拒绝了这次读取"},
        {MediaFailure::invalidData, "Invalid data found when processing input", "录像文件已损坏或格式不对"},
        {MediaFailure::unsupportedFormat, "Protocol not found", "不支持这种录像格式"},
        {MediaFailure::noDecoder, "Decoder not found", "无法解码这种视频"},
        {MediaFailure::endOfFile, "End of file", "录像文件不完整"},
        {MediaFailure::other, "Unknown error occurred", "播放出错"},
        {MediaFailure::other, "", "播放出错"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        // The log belongs to the fixture and outlives each engine in the loop, so it is emptied to
        // let the count of 1 below refer to this case alone.
        log.clear();
        players.onOpen = [&c](FakeMediaPlayer &p) { p.fail(QString::fromUtf8(c.said), c.failure); };
        auto engine = make(payload({tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4")})})}));
        engine->play();
        const ReplayTileState &state = *engine->tiles()[0];
        EXPECT_EQ(state.placeholder, QStringLiteral("这一路暂时放不出来:") + QString::fromUtf8(c.shown));
        EXPECT_EQ(state.errorNote, QString::fromUtf8(c.shown));
        // Every later tick says the same through the segment's reason.
        time.advance(std::chrono::seconds(1));
        EXPECT_EQ(state.placeholder, QStringLiteral("这一路暂时放不出来:") + QString::fromUtf8(c.shown));
        ASSERT_EQ(log.size(), 1U);
        // When the player gave no words of its own, the log falls back to the Chinese text shown
        // on the tile.
        EXPECT_EQ(log[0], QStringLiteral("replay: 这一路放不出来 role=host 原因=") +
                              QString::fromUtf8(*c.said ? c.said : c.shown));
    }
}

// Losing the separate sound file drops only the audio player. The picture keeps its player, the
// segment is not marked as failed, and the problem goes to a report but not to the log.
TEST_F(ReplayPlayerEngineTest, aFailingCompanionSoundLeavesThePicture)
{
    players.onOpen = [](FakeMediaPlayer &p) {
        // The test looks at the path alone, so just the companion sound fails and the picture
        // opens normally.
        if (p.url.path().endsWith(QLatin1String(".m4a")))
            p.fail(QString());
    };
    auto engine = make(payload(
        {tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4"), video("https://m/a.m4a", "audio")})})}));
    engine->play();
    EXPECT_FALSE(engine->tiles()[0]->audioPlayer);
    EXPECT_TRUE(engine->tiles()[0]->mainPlayer);
    EXPECT_FALSE(engine->tiles()[0]->runtime.segments[0].failed);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].exceptionType, QStringLiteral("ReplayAudioError"));
    // The player failed with an empty message, so the report carries a fixed text in its place.
    EXPECT_EQ(reports[0].message, QStringLiteral("回放音频放不出来(role=host): 音频轨放不出来"));
    EXPECT_TRUE(log.empty());
}

// Local paths, other schemes and an https address without a host must never reach the player
// factory; plain http is accepted. A refused address leaves the tile's status as playing rather
// than failed.
TEST_F(ReplayPlayerEngineTest, onlyWebAddressesAreOpened)
{
    for (const char *url : {"file:///etc/passwd", "/dev/video0", "rtsp://cam/1", "https://", "http://m/a.mp4"}) {
        SCOPED_TRACE(url);
        // Opens from earlier rounds would otherwise be counted in this one.
        players.opened.clear();
        auto engine = make(payload({tile("host", {segment("a", 0, 100000, {video(QString::fromUtf8(url))})})}));
        engine->play();
        EXPECT_EQ(players.opened.size(), QByteArray(url).startsWith("http://m") ? 1U : 0U);
        EXPECT_EQ(engine->tiles()[0]->statusText, QStringLiteral("播放中"));
    }
}

// A new rate goes to the clock and to running players only. Applying it to a waiting player as
// well would start it, since a rate of 0 is what keeps it paused.
TEST_F(ReplayPlayerEngineTest, aRateChangeLeavesWaitingTilesPaused)
{
    auto engine = make(payload({tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4")})}),
                                tile("participant", {segment("b", 60000, 100000, {video("https://m/b.mp4")})})}));
    engine->play();
    FakeMediaPlayer *running = players.find("https://m/a.mp4");
    running->becomeReady(100);
    engine->tick();
    // The participant's player exists only once its segment is reached; open it by passing it.
    engine->seekToAndSync(61000);
    FakeMediaPlayer *waiting = players.find("https://m/b.mp4");
    ASSERT_TRUE(waiting);
    waiting->becomeReady(40);
    engine->tick();
    // Back before the second segment's start at 60000: its player stays open but must be paused.
    engine->seekToAndSync(10000);
    EXPECT_EQ(engine->tiles()[1]->statusText, QStringLiteral("未开始"));
    ASSERT_EQ(waiting->rate(), 0);
    engine->setRate(2);
    EXPECT_EQ(waiting->rate(), 0);
    EXPECT_EQ(running->rate(), 2);
    EXPECT_FLOAT_EQ(engine->clock().rate(), 2);
}

// Picture and sound of one segment are placed separately, so either can be running while the other
// waits, and the tile counts as playing as long as one of them is.
TEST_F(ReplayPlayerEngineTest, aCameraSoundStartingFirstPlaysWhileThePictureWaits)
{
    // The 50 s picture ends at the declared end (100 s), so it starts at 50 s; its 10 s sound was
    // recorded from 0.
    ReplayVariant sound = video("https://m/cam.m4a", "audio");
    // Only the sound gets a recorded start. The picture has none set here, so its place is worked
    // out from the declared end and its length: 100 s − 50 s = 50 s.
    sound.recStartMs = zero;
    ReplaySegment s = segment("cam", 0, 100000, {video("https://m/cam.mp4"), sound});
    s.source = QStringLiteral("recStart");
    auto engine = make(payload({tile("host", {s})}));
    engine->play();
    FakeMediaPlayer *main = players.find("https://m/cam.mp4");
    FakeMediaPlayer *audio = players.find("https://m/cam.m4a");
    main->becomeReady(50);
    audio->becomeReady(10);
    // 5 s lies within the sound's 0 to 10 s and before the picture's start at 50 s.
    engine->seekToAndSync(5000);
    engine->tick();
    const ReplayTileState &state = *engine->tiles()[0];
    EXPECT_TRUE(state.runtime.segments[0].tailAligned);
    EXPECT_TRUE(state.active);
    EXPECT_EQ(state.statusText, QStringLiteral("播放中"));
    EXPECT_EQ(main->rate(), 0);
    EXPECT_NE(audio->rate(), 0);
    // At 20 s the sound is over and the picture has not begun, so the tile falls back to waiting
    // and names the picture's start, not the segment's.
    engine->seekToAndSync(20000);
    EXPECT_EQ(state.statusText, QStringLiteral("未开始"));
    EXPECT_EQ(state.placeholder, QStringLiteral("这一路还没开始 · 从 00:50 起才有画面"));
    EXPECT_EQ(audio->rate(), 0);
}

// Switching kinds releases the old player and opens one for the new file. Choosing the kind
// already in use changes nothing, so the open count stays at 2.
TEST_F(ReplayPlayerEngineTest, pickingAnotherKindReattachesAtTheSamePosition)
{
    auto engine = make(payload(
        {tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4"), video("https://m/raw.mp4", "raw")})})}));
    engine->play();
    players.find("https://m/a.mp4")->becomeReady(100);
    engine->seekToAndSync(30000);
    engine->pickVariant(QStringLiteral("host"), QStringLiteral("raw"));
    ASSERT_EQ(players.opened.size(), 2U);
    engine->pickVariant(QStringLiteral("host"), QStringLiteral("raw"));
    EXPECT_EQ(players.opened.size(), 2U);
    FakeMediaPlayer *raw = players.find("https://m/raw.mp4");
    ASSERT_TRUE(raw);
    EXPECT_EQ(players.live.size(), 1U);
    raw->becomeReady(100);
    engine->tick();
    // The new player starts without the old one's position. Its first seek must go to 30000, where
    // the timeline still stands because the virtual clock has not moved.
    ASSERT_FALSE(raw->seeks.empty());
    EXPECT_EQ(raw->seeks.front(), 30000);
}

// Without a timeline, play() opens the player but leaves it paused until toggleTile() starts that
// tile. The tile's position is then read from its player, and the engine's own position stays at
// 0.
TEST_F(ReplayPlayerEngineTest, independentTilesKeepTheirOwnPositionAndStopBeforeTheEnd)
{
    auto engine = make(payload({tile("host", {segment("a", 0, 0, {video("https://m/a.mp4")})})}, nullopt, false));
    engine->play();
    FakeMediaPlayer *player = players.find("https://m/a.mp4");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->rate(), 0);
    engine->toggleTile(QStringLiteral("host"));
    EXPECT_EQ(player->rate(), 1);
    player->becomeReady(10);
    // The tile stops 200 ms before the end of its 10 s media: 9799 still plays, 9800 does not. The
    // stopping row has to come last, because nothing restarts the tile afterwards.
    for (const auto &[at, playing] :
         std::vector<std::pair<std::int64_t, bool>> {{4000, true}, {9799, true}, {9800, false}}) {
        player->setCurrentMs(at);
        // One tick interval, so the engine gets to read the position just set on the player.
        time.advance(ReplayPlayerEngine::kTick);
        EXPECT_EQ(engine->tiles()[0]->localPositionMs, at);
        EXPECT_EQ(engine->tiles()[0]->playing, playing);
    }
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(engine->positionMs(), 0);
}

// Independent tiles are held to the same rule as those on a timeline: a failed file is opened once
// and reported once, however many ticks follow.
TEST_F(ReplayPlayerEngineTest, anIndependentTileDoesNotReopenAFailedFile)
{
    players.onOpen = [](FakeMediaPlayer &p) {
        p.fail(QStringLiteral("Invalid data found when processing input"), qv::media::MediaFailure::invalidData);
    };
    auto engine = make(payload({tile("host", {segment("a", 0, 0, {video("https://m/a.mp4")})})}, nullopt, false));
    engine->play();
    time.advance(std::chrono::seconds(2));
    EXPECT_EQ(players.opened.size(), 1U);
    EXPECT_EQ(reports.size(), 1U);
    EXPECT_EQ(engine->tiles()[0]->statusText, QStringLiteral("放不出来"));
    EXPECT_EQ(engine->tiles()[0]->placeholder, QStringLiteral("这一路暂时放不出来:录像文件已损坏或格式不对"));
}

// After dispose() both a direct tick() and a scheduled one must do nothing: no update callback and
// no reopened player.
TEST_F(ReplayPlayerEngineTest, disposeDropsEveryPlayerAndStopsTheTick)
{
    auto engine = make(payload(
        {tile("host", {segment("a", 0, 100000, {video("https://m/a.mp4"), video("https://m/a.m4a", "audio")})})}));
    int updates = 0;
    engine->onUpdate = [&] { ++updates; };
    engine->play();
    EXPECT_EQ(players.live.size(), 2U);
    engine->dispose();
    EXPECT_TRUE(players.live.empty());
    // Taken after dispose(), so an update sent during the disposal itself is not held against it.
    const int before = updates;
    engine->tick();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(updates, before);
    EXPECT_EQ(players.opened.size(), 2U);
}

// Destroying the engine without calling dispose() must be enough. The second that passes lets a
// tick still queued come due, and one that kept rescheduling itself would show up as a pending
// task.
TEST_F(ReplayPlayerEngineTest, aDroppedEngineIsNotKeptTicking)
{
    auto engine = make(payload({}));
    engine.reset();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(time.pendingTasks(), 0U);
}

} // namespace
