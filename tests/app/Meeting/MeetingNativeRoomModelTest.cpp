/*
 * Runs a meeting room model against an in-process LiveKit hub and a scripted business server, then
 * checks the phase, end card, notices, error events and requests it produces. Most tests build a
 * model with make() or joinRoom(), drive it through its own methods or by calling the engine's
 * callbacks directly, and compare what it shows with what reached the server or the reporter. Both
 * helpers close and destroy the previous model, so a reference to it must not outlive the next
 * call. Business timers run on virtual time that moves only through advanceSeconds(), while hub
 * and server work finishes on other threads and has to be waited for.
 */
#include "app/Meeting/MeetingNativeRoomModel.h"

#include "livekit/Room.h"
#include "livekit/RoomDelegate.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

#include <algorithm>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using qv::test::waitUntil;
using Json = qv::json::Json;
using EnginePhase = MeetingNativeLiveKitEngine::Phase;

// GoogleTest builds a new fixture for each test, so error events and recorded requests start empty
// per test but add up over the models made within one.
class MeetingNativeRoomModelTest : public qv::test::MeetingNativeRoomHarness {
protected:
    // The error events the reporter queued, oldest first by file name order.
    std::vector<Json> reports()
    {
        // Drain first, then list the files: the events are read back from what the reporter has
        // written, not from memory.
        errors_.drain();
        std::vector<Json> events;
        for (const auto &[name, event] : errors_.files())
            events.push_back(event);
        return events;
    }
    // Keeps only the model's join failures; the engine's own errors land in the same queue under
    // another category.
    std::vector<Json> joinReports()
    {
        std::vector<Json> events = reports();
        std::erase_if(events, [](const Json &event) { return event["category"] != "join"; });
        return events;
    }
};

// A switch is on only when the join answer grants the capability and the preference is not a
// stored false. A missing value or one that is not a boolean counts as on: {true, "text"} gives
// on, {false, "true"} gives off.
TEST_F(MeetingNativeRoomModelTest, ConstructionTakesTheJoinAnswerAndThePreferences)
{
    const struct {
        bool capability;
        std::optional<QString> stored; // "true", "false" or a text value
        bool on;
    } cases[] = {
        {false, "true", false}, {true, std::nullopt, true}, {true, "false", false},
        {true, "true", true},   {true, "text", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.capability) + " " + c.stored.value_or("none").toStdString());
        // The preferences file is shared by all rows, so each key is removed first; otherwise the
        // row with nothing stored would read the "true" left by the row before it.
        for (const QString &key : {Model::danmakuDefaultsKey, Model::subtitlesDefaultsKey}) {
            defaults_->remove(key);
            if (c.stored == "true" || c.stored == "false")
                defaults_->setBoolean(key, *c.stored == "true");
            else if (c.stored)
                defaults_->setString(key, *c.stored);
        }
        auto join = joinData();
        join.capabilities.danmaku = c.capability;
        join.capabilities.subtitles = c.capability;
        // Built directly, without make(), and never started. The account token is trimmed of its
        // blanks and newline, while the display name is kept exactly as given.
        const Model model(business_.services, {api_, *errors_.reporter, *defaults_}, join, QStringLiteral("  token\n"),
                          QStringLiteral("  名字 "), MeetingNativeVirtualBackground::off, false, false);
        EXPECT_EQ(model.danmakuOn(), c.on);
        EXPECT_EQ(model.subtitlesOn(), c.on);
        EXPECT_EQ(model.authToken(), "token");
        EXPECT_EQ(model.displayName(), "  名字 ");
    }

    auto join = joinData();
    join.micLocked = true;
    join.recording = true;
    join.captions = false;
    // A server time of 0 stands for none given and leaves the offset at 0, rather than placing the
    // server clock at the epoch.
    join.info.serverTime = 0;
    Model &plain = make(join);
    EXPECT_EQ(plain.phase(), Model::Phase::connecting);
    EXPECT_EQ(plain.connectionText(), "连接中…");
    EXPECT_TRUE(plain.micLocked());
    EXPECT_TRUE(plain.recording());
    EXPECT_FALSE(plain.captions());
    EXPECT_TRUE(plain.allowMultiDevice());
    EXPECT_TRUE(plain.shareVideosExpanded());
    EXPECT_EQ(plain.clock().serverOffsetMs(), 0);
    // Server time is in seconds and the offset in milliseconds, so 90 s ahead gives 90 * 1000 =
    // 90'000. This make() destroys the model behind `plain`, which must not be used from here on.
    join.info.serverTime = nowSeconds() + 90;
    EXPECT_EQ(make(join).clock().serverOffsetMs(), 90'000);
    EXPECT_TRUE(seen().empty()) << "construction makes no network call";
}

// A missing LiveKit section, an empty token and an empty url are all treated alike: start() ends
// the meeting synchronously, so the phase is checked with no wait.
TEST_F(MeetingNativeRoomModelTest, UnusableCredentialsEndAtOnceWithoutANetworkCall)
{
    auto noToken = joinData();
    noToken.livekit->token.clear();
    auto noUrl = joinData();
    noUrl.livekit->url.clear();
    auto none = joinData();
    none.livekit.reset();
    for (const auto &join : {noToken, noUrl, none}) {
        Model &model = make(join);
        model.start();
        EXPECT_EQ(model.phase(), Model::Phase::ended);
        EXPECT_EQ(model.finalTitle(), "会议已结束");
        EXPECT_EQ(model.finalText(), "当前会议未开启音视频服务");
        EXPECT_FALSE(model.awakeHeld());
        model.start();
        EXPECT_EQ(model.phase(), Model::Phase::ended) << "start after the end does nothing";
    }
    // Gives a request that was wrongly sent time to arrive before the empty checks; without it
    // they could pass too early.
    settle();
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(hub_->participantIdentities().empty());
}

// A refusal by LiveKit, unlike missing credentials, arrives asynchronously and gets the join
// failure card, with the server's message kept inside the text.
TEST_F(MeetingNativeRoomModelTest, ARefusedTokenEndsWithTheJoinCardAndOneJoinReport)
{
    // Armed before start(), so that it is this model's join that meets the failure.
    hub_->failNextJoin(livekit::makeError(livekit::ErrorCode::Unauthorized, "token refused"));
    Model &model = make(joinData());
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Model::Phase::ended; }, kWait));
    EXPECT_EQ(model.finalTitle(), "无法加入会议");
    EXPECT_TRUE(model.finalText().startsWith("入会失败:")) << model.finalText().toStdString();
    EXPECT_TRUE(model.finalText().contains("token refused"));
    EXPECT_FALSE(model.joined());
    EXPECT_FALSE(model.leaving());
    EXPECT_FALSE(model.awakeHeld());
    EXPECT_FALSE(model.clock().timersRunning());
    std::vector<Json> events;
    // The engine reports the same refusal on its own, so the events are narrowed to the join
    // category before they are counted.
    for (const Json &event : reports())
        if (event["category"] == "join")
            events.push_back(event);
    ASSERT_EQ(events.size(), 1u) << "besides the engine's own error, one join report";
    EXPECT_EQ(events[0]["page"], "meeting_room");
    EXPECT_FALSE(events[0]["exceptionType"].get<std::string>().empty());
    EXPECT_EQ(events[0]["context"]["meetingNo"], "123456789");
    EXPECT_EQ(events[0]["context"]["role"], "host");
    settle();
    EXPECT_TRUE(seen().empty());
}

TEST_F(MeetingNativeRoomModelTest, DismissWhileConnectingLeavesOnceConnectedWithoutGuardOrTimers)
{
    // Held joins keep the engine in its connecting phase, which gives the dismiss a fixed moment
    // to land in instead of a race with the connect.
    hub_->holdJoins();
    Model &model = make(joinData());
    // Set where the teardown's dismiss, after this body, still finds it.
    const auto exited = std::make_shared<bool>(false);
    model.onExit = [exited] { *exited = true; };
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.engine().phase() == EnginePhase::connecting; }, kWait));
    model.dismiss();
    // onExit runs inside dismiss(), so the window goes at once and does not wait for the pending
    // connect.
    EXPECT_TRUE(*exited);
    hub_->releaseJoins();
    ASSERT_TRUE(waitUntil([&] { return model.engine().phase() == EnginePhase::disconnected; }, kWait));
    // The hub drops the participant on its own schedule, so an engine that is already disconnected
    // does not yet prove an empty room.
    EXPECT_TRUE(waitUntil([&] { return hub_->participantIdentities().empty(); }, kWait));
    settle();
    EXPECT_FALSE(model.joined());
    EXPECT_NE(model.phase(), Model::Phase::inRoom);
    EXPECT_FALSE(model.awakeHeld());
    EXPECT_FALSE(model.clock().timersRunning());
    EXPECT_TRUE(seen().empty()) << "no report, no loader, no leave presence";
}

// Leaving, ending or closing the window before the room has connected is what the user asked
// for: the end card that the leave wrote stands (or, for a closed window, none is written), and the
// connect that the leave cancelled, or that fails afterwards, is neither shown nor reported.
TEST_F(MeetingNativeRoomModelTest, AConnectEndedByALeaveOrAClosedWindowIsNoJoinFailure)
{
    // Each row ends a pending connect by finish() or by dismiss(), then lets the held join either
    // go through or be refused. An empty title and text mean that no end card was written.
    const struct {
        const char *name;
        std::optional<QString> finishWith; // nothing: the window closes
        bool refuseLater;                  // the held join is then refused
        QString title, text;
    } cases[] = {
        {"leave", QStringLiteral("你已离开会议"), false, QStringLiteral("已离开会议"), QStringLiteral("你已离开会议")},
        {"leave, join refused later", QStringLiteral("你已离开会议"), true, QStringLiteral("已离开会议"),
         QStringLiteral("你已离开会议")},
        {"meeting ended", QStringLiteral("会议已结束"), false, QStringLiteral("会议已结束"),
         QStringLiteral("会议已结束")},
        {"window closed, join refused later", std::nullopt, true, QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Events from earlier rows stay queued, so the check at the end compares with this
        // snapshot instead of expecting none.
        const std::vector<Json> joinReportsBefore = joinReports();
        hub_->holdJoins();
        Model &model = make(joinData());
        model.start();
        ASSERT_TRUE(waitUntil([&] { return model.engine().phase() == EnginePhase::connecting; }, kWait));
        if (c.finishWith)
            model.finish(*c.finishWith);
        else
            model.dismiss();
        // The order matters: the model has already left when the refusal is armed, and the join is
        // released only after that, so the failure reaches a model that no longer wants the
        // connection.
        if (c.refuseLater)
            hub_->failNextJoin(livekit::makeError(livekit::ErrorCode::Unauthorized, "token refused"));
        hub_->releaseJoins();
        ASSERT_TRUE(waitUntil([&] { return model.engine().phase() == EnginePhase::disconnected; }, kWait));
        settle();
        // The model is still alive after dismiss(); only close() or the next make() destroys it,
        // so its state can be read here.
        EXPECT_EQ(model.finalTitle(), c.title);
        EXPECT_EQ(model.finalText(), c.text);
        EXPECT_NE(model.phase(), Model::Phase::inRoom);
        EXPECT_FALSE(model.joined());
        EXPECT_FALSE(model.awakeHeld());
        EXPECT_FALSE(model.clock().timersRunning());
        EXPECT_TRUE(waitUntil([&] { return hub_->participantIdentities().empty(); }, kWait));
        EXPECT_EQ(joinReports(), joinReportsBefore);
    }
}

// Snapshots one identity's record at each change, on the room's own thread, so no change
// is folded into the next one.
class MetadataHistory : public livekit::RoomDelegate {
public:
    explicit MetadataHistory(QString identity)
        : identity_(std::move(identity))
    {}
    // Returns a copy made under the lock, since the room's thread may append while the test looks
    // through the result.
    std::vector<MeetingNativeParticipant> records() const
    {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // False before the identity first appears as well as after it has left, so wait for a record
    // before taking false to mean that it left.
    bool present() const
    {
        std::lock_guard lock(mutex_);
        return present_;
    }

    void onParticipantConnected(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &p) override
    {
        record(*p, true);
    }
    void onParticipantDisconnected(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &p) override
    {
        record(*p, false);
    }
    void onParticipantMetadataChanged(livekit::Room &, const std::shared_ptr<livekit::Participant> &p) override
    {
        record(*p, true);
    }

private:
    // Shared by the three callbacks. Other participants are ignored, and a departure adds a last
    // snapshot too, so the newest record may describe someone who is already gone.
    void record(const livekit::Participant &p, bool present)
    {
        if (p.identity() != identity_)
            return;
        std::lock_guard lock(mutex_);
        present_ = present;
        records_.push_back(MeetingNativeParticipant::snapshot(p, false));
    }

    // Fixed at construction, so record() can compare it before taking the lock.
    const QString identity_;
    // Guards records_ and present_, which the room's thread writes and the test thread reads.
    mutable std::mutex mutex_;
    std::vector<MeetingNativeParticipant> records_;
    bool present_ = false;
};

TEST_F(MeetingNativeRoomModelTest, AJoinPublishesTheMetadataOffThenOnWithTheCamera)
{
    // Declared before the observer room, which is given its address, so that it is destroyed after
    // the room.
    MetadataHistory history(QStringLiteral("2002"));
    const auto observer = livekit::Room::create({}, &history);
    // The observer has to be connected before the model joins, or it could miss the first
    // metadata, which this test is about.
    ASSERT_TRUE((qv::test::awaitCompletion<qv::Result<void>>(
                     [&](auto done) {
                         observer->connect(hub_->url(), hub_->issueToken({QStringLiteral("9009")}).value(),
                                           std::nullopt, done);
                     },
                     kWait))
                    ->ok());
    // The same identity that the history filters on; with a generated one nothing would be
    // recorded.
    auto join = joinData(QStringLiteral("2002"));
    Model &model = joinRoom(join, true, true);
    EXPECT_EQ(model.phase(), Model::Phase::inRoom);
    EXPECT_TRUE(model.joined());
    EXPECT_TRUE(model.awakeHeld());
    EXPECT_TRUE(model.cameraActive());
    EXPECT_GT(model.cameraOnAt(), 0);
    EXPECT_EQ(model.connectionText(), "已连接");
    // Metadata reaches the observer after the model's own state has changed, so wait until the
    // newest record shows the camera on with the very start time the model holds.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto records = history.records();
            return !records.empty() && records.back().camOn() && records.back().cameraOnAt() == model.cameraOnAt();
        },
        kWait));
    const auto records = history.records();
    // Searches for the key itself: a snapshot taken before any camera state was published has no
    // camOn and must not pass for a stated off.
    const auto firstStated =
        std::find_if(records.begin(), records.end(), [](const auto &p) { return p.metadata.contains("camOn"); });
    ASSERT_NE(firstStated, records.end());
    EXPECT_FALSE(firstStated->camOn()) << "first with the camera off";
    EXPECT_EQ(firstStated->cameraOnAt(), 0);
    EXPECT_EQ(firstStated->metadata.value("role", ""), "host");

    model.finish(QStringLiteral("你已离开会议"));
    EXPECT_FALSE(model.awakeHeld());
    EXPECT_TRUE(waitUntil([&] { return !history.present(); }, kWait)) << "the model left the room";
    // Waits for the observer to disconnect before the locals go out of scope, so that no callback
    // is left to reach the history.
    qv::test::awaitCompletion<bool>([&](auto done) { observer->disconnect([done](auto) { done(true); }); }, kWait);
}

// The rows fit a title chosen by the wording: a message containing 离开 gets 已离开会议, any other gets
// 会议已结束. The last row shows that the whole sentence need not match.
TEST_F(MeetingNativeRoomModelTest, FinishWritesTheEndCardOnce)
{
    const struct {
        QString message;
        QString title;
    } cases[] = {{"你已离开会议", "已离开会议"},
                 {"会议已结束", "会议已结束"},
                 {"你已被移出会议", "会议已结束"},
                 {"主持人让你离开了", "已离开会议"}};
    for (const auto &c : cases) {
        Model &model = joinRoom(joinData());
        model.finish(c.message);
        // A second finish must change nothing. In the first row it would otherwise turn the title
        // from 已离开会议 into 会议已结束.
        model.finish(QStringLiteral("会议已结束"));
        EXPECT_EQ(model.phase(), Model::Phase::ended);
        EXPECT_EQ(model.finalTitle(), c.title);
        EXPECT_EQ(model.finalText(), c.message) << "the first message stays";
        EXPECT_FALSE(model.joined());
    }
}

TEST_F(MeetingNativeRoomModelTest, ForcedDisconnectsAndEnginePhasesReachTheWindow)
{
    const struct {
        MeetingNative::ForcedDisconnect reason;
        QString text;
    } cases[] = {{MeetingNative::ForcedDisconnect::removedByHost, "你已被移出会议"},
                 {MeetingNative::ForcedDisconnect::roomDeleted, "会议已结束"},
                 {MeetingNative::ForcedDisconnect::duplicateIdentity, "你已在其他设备加入会议"}};
    for (const auto &c : cases) {
        // Never started: the callback is called by hand, so the mapping from reason to text is
        // checked without a room.
        Model &model = make(joinData());
        model.engine().onForcedDisconnect(c.reason);
        EXPECT_EQ(model.finalText(), c.text);
        EXPECT_EQ(model.finalTitle(), "会议已结束");
    }

    Model &model = joinRoom(joinData());
    notices_.clear();
    // Only the callback is called and the real connection stays up, so the model is tested on how
    // it reacts to a phase, not on how the engine reaches it.
    model.engine().onPhase(EnginePhase::reconnecting);
    EXPECT_EQ(model.connectionText(), "重连中…");
    model.engine().onPhase(EnginePhase::disconnected);
    EXPECT_EQ(model.connectionText(), "连接已断开");
    EXPECT_EQ(notices_, QStringList {"连接已断开,请检查网络"});
    // joinRoom() has settled and virtual time stands still, so no earlier request or timer poll
    // should slip in between the count and the three refresh calls.
    const std::size_t before = seen().size();
    model.engine().onPhase(EnginePhase::connected);
    ASSERT_TRUE(waitUntil([&] { return seen().size() >= before + 3; }, kWait));
    const auto refreshed = seen();
    EXPECT_TRUE(refreshed[before].path.endsWith("/recording/ensure"));
    EXPECT_TRUE(refreshed[before + 1].path.endsWith("/asr/ensure"));
    EXPECT_TRUE(refreshed[before + 2].path.endsWith("/role-policy")) << "bots, then the role policy";

    // After finish() the model expects to be disconnected, so the same phase that gave a notice
    // above must now stay silent.
    model.finish(QStringLiteral("你已离开会议"));
    notices_.clear();
    model.engine().onPhase(EnginePhase::disconnected);
    EXPECT_TRUE(notices_.isEmpty()) << "no notice while leaving";
}

// The engine's text is shown unchanged as the notice, and one event is queued with the meeting,
// the role and whether the room had been joined.
TEST_F(MeetingNativeRoomModelTest, AnEngineErrorIsShownAndReportedAsMedia)
{
    Model &model = joinRoom(joinData());
    notices_.clear();
    model.engine().onError(QStringLiteral("连接已断开:boom"));
    EXPECT_EQ(notices_, QStringList {"连接已断开:boom"});
    const auto events = reports();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["category"], "media");
    EXPECT_EQ(events[0]["page"], "meeting_room");
    EXPECT_EQ(events[0]["context"]["meetingNo"], "123456789");
    EXPECT_EQ(events[0]["context"]["role"], "host");
    EXPECT_EQ(events[0]["context"]["joined"], true);
}

TEST_F(MeetingNativeRoomModelTest, ReportFailureNamesTheErrorTypeOrHandsBusinessCodesOn)
{
    Model &model = make(joinData());
    // With no error value the type falls back to MeetingError. The caller's context is merged with
    // the model's: "op" is kept, but "meetingNo" is overwritten.
    model.reportFailure(ErrorCategory::network, QStringLiteral("结束失败"), std::monostate {},
                        Json {{"op", "end"}, {"meetingNo", "other"}});
    model.reportFailure(ErrorCategory::media, QStringLiteral("摄像头失败"),
                        qv::Error {QStringLiteral("LiveKitError"), 3, QStringLiteral("x")});
    model.reportFailure(ErrorCategory::network, QStringLiteral("延时失败"),
                        MeetingNative::ApiError::biz(40021, QStringLiteral("server says")));
    // Keyed by message, so the checks do not depend on the order of the event files; the size
    // check then shows three distinct messages.
    std::map<std::string, Json> byMessage;
    for (const Json &event : reports())
        byMessage[event["message"].get<std::string>()] = event;
    ASSERT_EQ(byMessage.size(), 3u);
    EXPECT_EQ(byMessage["结束失败"]["exceptionType"], "MeetingError");
    EXPECT_EQ(byMessage["结束失败"]["context"]["meetingNo"], "123456789") << "the model's number wins";
    EXPECT_EQ(byMessage["结束失败"]["context"]["op"], "end");
    EXPECT_EQ(byMessage["摄像头失败"]["exceptionType"], "LiveKitError");
    EXPECT_EQ(byMessage["延时失败"]["exceptionType"], "BusinessError");
    EXPECT_EQ(byMessage["延时失败"]["context"]["code"], 40021);
}

TEST_F(MeetingNativeRoomModelTest, TranscriptHistoryKeepsOneLinePerMessageAndTheNewest2000)
{
    // Five lines become three. The m1 lines merge: time 0 counts as unset and gives way to 5000,
    // and 9000 is later so it is dropped. The two lines without an id cannot be matched and both
    // stay, though their text and time are equal.
    Json lines = Json::array();
    lines.push_back({{"msgId", "m1"}, {"text", "第一句"}, {"at", 0}});
    lines.push_back({{"msgId", "m1"}, {"text", "重复"}, {"at", 5000}, {"atText", "later"}});
    lines.push_back({{"msgId", "m1"}, {"text", "更晚"}, {"at", 9000}});
    lines.push_back({{"text", "无编号"}, {"at", 100}});
    lines.push_back({{"text", "无编号"}, {"at", 100}});
    // The lines are captured by value because the server's thread can still call the script after
    // this test body has returned.
    const auto answerTranscript = [this](Json lines) {
        script([lines](const QString &path) -> std::optional<qv::test::HttpFixture::Reply> {
            if (path.endsWith("/transcript"))
                return qv::test::HttpFixture::Reply::json(200, qv::test::envelope({{"lines", lines}}));
            return std::nullopt;
        });
    };
    // Set before the join, because the transcript is fetched by one of the loaders that run on
    // joining.
    answerTranscript(lines);
    Model &model = joinRoom(joinData());
    // Refers into the model's own list, so it is valid only until the second joinRoom() below
    // replaces that model.
    const auto &held = model.transcript();
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0].text, "第一句") << "the held line keeps its text";
    EXPECT_EQ(held[0].at, 5000) << "and takes the earlier positive time";
    EXPECT_EQ(held[0].atText, "later");
    EXPECT_EQ(held[1].text, "无编号");
    EXPECT_EQ(held[2].text, "无编号");
    EXPECT_TRUE(model.finalizedMsgIds().contains("m1"));

    // 2500 lines with distinct ids and rising times exceed the limit by 500, so n0 to n499 are
    // dropped and the list starts at n500.
    Json many = Json::array();
    for (int i = 0; i < 2500; ++i)
        many.push_back({{"msgId", "n" + std::to_string(i)}, {"text", "句 " + std::to_string(i)}, {"at", 1000 + i}});
    answerTranscript(many);
    Model &busy = joinRoom(joinData());
    ASSERT_EQ(busy.transcript().size(), 2000u);
    EXPECT_EQ(busy.transcript().front().text, "句 500") << "the oldest go";
    EXPECT_EQ(busy.transcript().back().text, "句 2499");
}

// The LiveKit credentials are separate from the business join token, so the room is still entered;
// only the business calls are left out.
TEST_F(MeetingNativeRoomModelTest, WithoutAJoinTokenNoBusinessCallIsMade)
{
    auto join = joinData();
    join.token.clear();
    // Joins with the camera on, so that there is a camera state which could have been reported.
    Model &model = joinRoom(join, false, true);
    EXPECT_EQ(model.phase(), Model::Phase::inRoom);
    // Runs the one-second ticks for just over a minute of virtual time, giving periodic calls a
    // chance to show up.
    advanceSeconds(61);
    model.finish(QStringLiteral("你已离开会议"));
    settle();
    EXPECT_TRUE(seen().empty()) << "no report, poll, bot, role-policy or transcript call";
}

// Quality reports only feed the monitor; the banner changes on the clock's tick, so virtual time
// has to advance after each report before the flag is read.
TEST_F(MeetingNativeRoomModelTest, TheWeakNetworkBannerFollowsTheMonitorOnTheTick)
{
    Model &model = joinRoom(joinData());
    model.engine().onLocalQuality(true);
    advanceSeconds(4);
    EXPECT_FALSE(model.clock().networkWarning());
    // Repeated at 4 s. If it restarted the count, only 1 s of poor quality would have passed at
    // the next check and the banner would stay off.
    model.engine().onLocalQuality(true);
    advanceSeconds(1);
    EXPECT_TRUE(model.clock().networkWarning()) << "5 s of poor quality; a repeat keeps the first time";
    // Clearing takes longer than raising: the banner stays through 7 s of good quality and goes at
    // the eighth.
    model.engine().onLocalQuality(false);
    advanceSeconds(7);
    EXPECT_TRUE(model.clock().networkWarning());
    advanceSeconds(1);
    EXPECT_FALSE(model.clock().networkWarning()) << "8 s of good quality";
    model.engine().onLocalQuality(true);
    advanceSeconds(3);
    // Splits 6 s of poor quality in two. Without the reset the 3 s before and 3 s after would pass
    // the 5 s limit and raise the banner.
    model.engine().onPhase(EnginePhase::reconnecting);
    advanceSeconds(3);
    EXPECT_FALSE(model.clock().networkWarning()) << "a reconnection resets the monitor";
}

} // namespace
