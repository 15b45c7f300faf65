/*
 * Checks a member's own screen share as the meeting room handles it: starting, timing, stopping,
 * being interrupted, and what happens when a stop overtakes the start. Each test joins a room,
 * starts a share of a synthetic display and compares the model's state, the notices and the log of
 * share changes. The model's state changes at once on a stop, while the engine withdraws its
 * publication later, so the tests wait for the latter. Time comes from the harness's clock and
 * moves only when a test advances it.
 */
#include "app/Meeting/MeetingNativeRoomShare.h"

#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace {

using namespace std::chrono_literals;
using Json = qv::json::Json;
using qv::test::waitUntil;
using Kind = livekit::ScreenCaptureSource::Kind;

// The 7 has to match the id of the display set up below, or the source would not name a listed
// display.
const MeetingScreenSource kDisplay {MeetingScreenSource::Kind::display, 7, QStringLiteral("整个屏幕(主显示器)")};

class MeetingNativeRoomShareTest : public qv::test::MeetingNativeRoomHarness {
protected:
    void SetUp() override
    {
        // The harness has to be set up first, because the displays are then replaced on its
        // `devices_`.
        MeetingNativeRoomHarness::SetUp();
        // 5:4, so the size the engine publishes is not the profile's 1920x1080.
        devices_->setDisplays({{Kind::Display, 7, QStringLiteral("main"), QRect(0, 0, 1280, 1024), 0}});
    }
    // The callback appends to the fixture's log and does not clear it, so a test that joins more
    // than once has to empty the log itself.
    Model &joinWithShareLog()
    {
        Model &model = joinRoom(joinData());
        model.onLocalShareChanged = [this](bool sharing) { shareChanges_.push_back(sharing); };
        return model;
    }
    // Starts a share and waits for its outcome.
    static std::optional<qv::Result<void>> startShare(Model &model)
    {
        // The outer optional stays empty if no answer comes within the wait; the result inside
        // tells whether the share started.
        return qv::test::awaitCompletion<qv::Result<void>>([&](auto d) { model.share().startShare(kDisplay, d); },
                                                           kWait);
    }

    // Receives true when a share begins and false when it ends, so both the number and the order
    // of changes can be checked.
    std::vector<bool> shareChanges_;
};

TEST_F(MeetingNativeRoomShareTest, TheStartNoticeNamesTheEnginesSizeAndTheElapsedTimeCounts)
{
    Model &model = joinWithShareLog();
    EXPECT_EQ(model.share().shareElapsedText(), "00:00");
    // Collapsed beforehand, so that finding the strip expanded later proves the start did it.
    model.share().setShareVideosExpanded(false);
    const auto started = startShare(model);
    ASSERT_TRUE(started && started->ok());
    EXPECT_TRUE(model.localSharing());
    EXPECT_TRUE(model.shareVideosExpanded()) << "a share starts with the strip expanded";
    EXPECT_TRUE(model.engine().localScreenPublication());
    // The display is 1280x1024, a ratio of 1.25. Fitted into 1920x1080 the height is the limit,
    // and 1080 x 1.25 gives a width of 1350.
    EXPECT_EQ(notices_.back(), "已开始共享屏幕(1350×1080)");
    EXPECT_EQ(shareChanges_, std::vector<bool> {true});
    ASSERT_TRUE(model.share().shareStartedAt());
    EXPECT_EQ(*model.share().shareStartedAt(), business_.time.nowMs());

    struct Step {
        std::chrono::milliseconds advance;
        const char *text;
    };
    // The advances add up. After 65.5 s the half second is cut off, giving 01:05; another 3534.5 s
    // makes exactly 3600 s, where the hours appear.
    for (const Step step : {Step {0ms, "00:00"}, Step {65500ms, "01:05"}, Step {3534500ms, "01:00:00"}}) {
        business_.time.advance(step.advance);
        EXPECT_EQ(model.share().shareElapsedText(), step.text);
    }
    // The second start still answers with success, so its caller is not left waiting, but it logs
    // no further change.
    const auto again = startShare(model);
    EXPECT_TRUE(again && again->ok()) << "a start while sharing is ignored";
    EXPECT_EQ(shareChanges_, std::vector<bool> {true});

    model.stopShare();
    EXPECT_FALSE(model.localSharing());
    EXPECT_EQ(model.share().shareElapsedText(), "00:00");
    EXPECT_EQ(shareChanges_, (std::vector<bool> {true, false}));
    ASSERT_TRUE(waitUntil([&] { return !model.engine().localScreenPublication(); }, kWait));
    model.stopShare();
    EXPECT_EQ(shareChanges_, (std::vector<bool> {true, false})) << "a second stop does nothing";
}

TEST_F(MeetingNativeRoomShareTest, InterruptsGoingOutAndComingIn)
{
    Model &model = joinWithShareLog();
    const QStringList before = notices_;
    model.stopShareForInterrupt();
    EXPECT_EQ(notices_, before) << "without a share nothing is shown";

    // The outgoing direction: asking for someone else's share to end is a request to the server,
    // authorised with the token from the join and with an empty object as its body.
    model.share().interruptRemoteShare();
    ASSERT_TRUE(waitUntil([&] { return !seenOn("/api/v1/meeting/123456789/screen/interrupt").empty(); }, kWait));
    const Seen sent = seenOn("/api/v1/meeting/123456789/screen/interrupt").front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, Json::object());
    EXPECT_EQ(sent.authorization, "Bearer join-token");

    // The incoming direction: the same member now shares and is interrupted, which ends the share
    // and tells them why.
    ASSERT_TRUE(startShare(model)->ok());
    model.stopShareForInterrupt();
    EXPECT_FALSE(model.localSharing());
    EXPECT_EQ(notices_.back(), "你的屏幕共享已被其他参会人打断");
    ASSERT_TRUE(waitUntil([&] { return !model.engine().localScreenPublication(); }, kWait));
}

TEST_F(MeetingNativeRoomShareTest, CollapsingTheStripReportsNoCamerasWatched)
{
    Model &model = joinWithShareLog();
    ASSERT_TRUE(startShare(model)->ok());
    // A remote camera beside the shared screen.
    MeetingNativeParticipant self = model.roster().participants().front();
    MeetingNativeParticipant other;
    // This member exists only in the injected list. The model's own entry is passed along too,
    // because the new list replaces the whole old one.
    other.identity = QStringLiteral("2002");
    other.metadata = Json {{"camOn", true}, {"camAt", 5}, {"userId", 2002}};
    model.engine().onParticipants({self, other});
    // Lets the report caused by the new list go out first, so that it is not counted as the answer
    // to the collapse.
    settle();

    struct Step {
        bool expanded;
        Json watching;
    };
    // A collapsed strip shows no cameras, so the report must carry an empty list; expanding it has
    // to bring 2002 back.
    for (const Step &step : {Step {false, Json::array()}, Step {true, Json {"2002"}}}) {
        const std::size_t reports = seenOn(kVisibilityPath).size();
        model.share().setShareVideosExpanded(step.expanded);
        EXPECT_EQ(model.shareVideosExpanded(), step.expanded);
        business_.time.advance(120ms);
        ASSERT_TRUE(waitUntil([&] { return seenOn(kVisibilityPath).size() > reports; }, kWait));
        EXPECT_EQ(seenOn(kVisibilityPath).back().body["watching"], step.watching) << step.expanded;
    }
}

// A stop that comes while the share is still starting (the user's own, another member's
// "screen-interrupt", the host's "stop-share" from the server) ends the share once it has started.
TEST_F(MeetingNativeRoomShareTest, AStopDuringTheStartEndsTheShareOnceStarted)
{
    enum class Stop { own, interrupt, host };
    struct Case {
        Stop stop;
        // The user's own stop adds no notice, so the start notice remains the last one. The other
        // two stops explain themselves after it.
        QString lastNotice;
    };
    for (const Case &c : {Case {Stop::own, QStringLiteral("已开始共享屏幕(1350×1080)")},
                          Case {Stop::interrupt, QStringLiteral("你的屏幕共享已被其他参会人打断")},
                          Case {Stop::host, QStringLiteral("主持人已停止你的屏幕共享")}}) {
        SCOPED_TRACE(c.lastNotice.toStdString());
        // All three cases share one fixture, and the entries of the previous case would spoil the
        // comparison.
        shareChanges_.clear();
        Model &model = joinWithShareLog();
        // Held by a shared pointer, so the completion has a valid place to write to even if the
        // test has already given up waiting.
        const auto outcome = std::make_shared<std::optional<qv::Result<void>>>();
        model.share().startShare(kDisplay, [outcome](qv::Result<void> done) { *outcome = done; });
        EXPECT_TRUE(model.share().shareStarting());
        if (c.stop == Stop::interrupt) {
            model.stopShareForInterrupt();
        } else if (c.stop == Stop::own) {
            model.stopShare();
        } else {
            // As the engine hands the server's message on, before the start has completed.
            model.engine().onData(QStringLiteral("qv-control"),
                                  QByteArray(R"({"type":"member-action","action":"stop-share"})"), QString());
        }
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, kWait));
        // The room lets the start finish and then ends the share, so the start reports success and
        // the log holds true, then false. The engine's own stop behaves differently and cancels a
        // running start.
        EXPECT_TRUE((*outcome)->ok());
        EXPECT_FALSE(model.localSharing());
        EXPECT_FALSE(model.share().shareStarting());
        EXPECT_EQ(shareChanges_, (std::vector<bool> {true, false}));
        EXPECT_EQ(notices_.back(), c.lastNotice);
        ASSERT_TRUE(waitUntil([&] { return !model.engine().localScreenPublication(); }, kWait));
    }
}

// The host's stop kept for a start that fails is forgotten: the next share runs.
TEST_F(MeetingNativeRoomShareTest, AHostsStopKeptForAFailedStartIsForgotten)
{
    Model &model = joinWithShareLog();
    // With no display to capture the start has to fail, yet it does not fail before the host's
    // stop has arrived.
    devices_->setDisplays({});
    const auto failed = std::make_shared<std::optional<qv::Result<void>>>();
    model.share().startShare(kDisplay, [failed](qv::Result<void> done) { *failed = done; });
    model.share().stopShareForHost();
    ASSERT_TRUE(waitUntil([&] { return failed->has_value(); }, kWait));
    EXPECT_FALSE((*failed)->ok());
    devices_->setDisplays({{Kind::Display, 7, QStringLiteral("main"), QRect(0, 0, 1920, 1080), 0}});
    ASSERT_TRUE(startShare(model)->ok());
    EXPECT_TRUE(model.localSharing());
    // A single true means that the failed start logged nothing and that the earlier stop did not
    // end this share.
    EXPECT_EQ(shareChanges_, (std::vector<bool> {true}));
    EXPECT_FALSE(notices_.contains(QStringLiteral("主持人已停止你的屏幕共享")));
}

TEST_F(MeetingNativeRoomShareTest, AFailedStartChangesNothingAndFinishStopsTheShare)
{
    Model &model = joinWithShareLog();
    devices_->setDisplays({});
    const auto failed = startShare(model);
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(failed->error().message, "没有可共享的显示器");
    EXPECT_FALSE(model.localSharing());
    EXPECT_FALSE(model.share().shareStarting());
    // Observers hear only of shares that really began, so a failed start must not log a true
    // followed by a false.
    EXPECT_TRUE(shareChanges_.empty());

    devices_->setDisplays({{Kind::Display, 7, QStringLiteral("main"), QRect(0, 0, 1920, 1080), 0}});
    ASSERT_TRUE(startShare(model)->ok());
    // Leaving the meeting ends the share as well, including the engine's publication, which goes a
    // little later.
    model.finish(QStringLiteral("你已离开会议"));
    EXPECT_FALSE(model.localSharing());
    EXPECT_EQ(shareChanges_, (std::vector<bool> {true, false}));
    ASSERT_TRUE(waitUntil([&] { return !model.engine().localScreenPublication(); }, kWait));
}

} // namespace
