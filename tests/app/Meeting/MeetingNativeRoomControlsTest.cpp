/*
 * Checks the actions a participant can take in a meeting room: microphone and media policies,
 * member actions, renaming, answering an unmute request, and switching the local microphone,
 * camera and raised hand. One table describes the server operations, and a single test drives each
 * of them through success, several failures and the time-out. The first tests use a model that is
 * never started, so the control's own request is the only traffic and its time-out the only
 * pending task. The last two need a started model with a real local participant, since they look
 * at its name, permissions and metadata.
 */
#include "app/Meeting/MeetingNativeRoomControls.h"

#include "app/Meeting/MeetingNativeRoomExit.h"
#include "livekit/LocalParticipant.h"
#include "livekit/Room.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace {

using Json = qv::json::Json;
using qv::test::envelope;
using qv::test::HttpFixture;
using qv::test::waitUntil;

const QString kBase = QStringLiteral("/api/v1/meeting/123456789");

MeetingNativeParticipant member(const QString &identity)
{
    MeetingNativeParticipant p;
    p.identity = identity;
    return p;
}

// One server operation of the controls: how to start it, what it sends, and the notice of success.
struct Control {
    const char *what;
    std::function<void(MeetingNativeRoomModel &)> start;
    QString path;
    // Compared as a whole with what arrives, so a setting the caller left open must be absent from
    // the request and not sent as null or false.
    Json body;
    // Measured on the virtual clock, to the millisecond: no notice one millisecond before, the
    // failure notice at the limit.
    int timeoutSeconds;
    std::optional<QString> done; // nothing: no notice on success
};

std::vector<Control> controls()
{
    using M = MeetingNativeRoomModel &;
    // The entries hold no model of their own; each start function gets a fresh one for every
    // outcome. An empty optional passed to setMediaPolicy means "leave as it is", which the
    // recording-only entry shows by sending one member out of three.
    return {
        {"mute all",
         [](M m) { m.controls().muteAll(); },
         kBase + "/mic/policy",
         {{"action", "mute_all"}, {"identity", ""}},
         20,
         QStringLiteral("已全员禁麦;在成员列表点名可开麦")},
        {"open all",
         [](M m) { m.controls().openAll(); },
         kBase + "/mic/policy",
         {{"action", "open_all"}, {"identity", ""}},
         20,
         QStringLiteral("已恢复全员开麦")},
        {"media policy, recording only",
         [](M m) { m.controls().setMediaPolicy(false, {}, {}); },
         kBase + "/media-policy",
         {{"recording", false}},
         65,
         QStringLiteral("会议设置已更新")},
        {"media policy, all three",
         [](M m) { m.controls().setMediaPolicy(true, false, true); },
         kBase + "/media-policy",
         {{"recording", true}, {"captions", false}, {"allowMultiDevice", true}},
         65,
         QStringLiteral("会议设置已更新")},
        {"member action",
         [](M m) { m.controls().memberAction("mute_mic", member("1012"), QString(), QString()); },
         kBase + "/members/action",
         {{"action", "mute_mic"}, {"target", "1012"}},
         20,
         std::nullopt},
        {"rename cut to 20",
         [](M m) {
             // Inside the blanks the name has 25 characters, and the first 20 are sent. Trimming
             // has to come before cutting: the other way round, the two leading blanks would use
             // up places and only 18 would remain.
             m.controls().rename(member("1012"),
                                 QStringLiteral("  一二三四五六七八九十一二三四五六七八九十一二三四五\n"));
         },
         kBase + "/members/action",
         {{"action", "rename"}, {"target", "1012"}, {"name", "一二三四五六七八九十一二三四五六七八九十"}},
         20,
         std::nullopt},
    };
}

class MeetingNativeRoomControlsTest : public qv::test::MeetingNativeRoomHarness {
protected:
    // A host's model that is not connected: no timer runs, only the control's request goes out.
    Model &model()
    {
        // The model is made but not started. Uid 11 is the target that the unmute request below is
        // addressed to.
        auto join = joinData();
        join.uid = 11;
        join.info.endAt = 1'900'000'000;
        return make(join);
    }
    std::vector<Json> reports()
    {
        // Draining comes before reading, so that events still on their way are among the files.
        errors_.drain();
        std::vector<Json> events;
        for (const auto &[name, event] : errors_.files())
            events.push_back(event);
        return events;
    }
    // Forgets the requests and notices seen so far.
    void forget()
    {
        // Only seen_ needs the lock that guards the recorded requests; the notices are cleared
        // along with it so that both lists start from the same moment.
        std::lock_guard guard(seenLock_);
        seen_.clear();
        notices_.clear();
    }
    // Waits until `count` notices were shown.
    bool noticed(int count)
    {
        // This holds with more notices than asked for as well, so tests that need an exact number
        // compare the list afterwards.
        return waitUntil([&] { return notices_.size() >= count; }, kWait);
    }
};

TEST_F(MeetingNativeRoomControlsTest, EachControlSendsItsRequestAndTellsHowItWent)
{
    // A business error shows the server's message word for word, even an empty one, which still
    // counts as a notice. The connection text is kept for failures of the transport. An answer
    // that did arrive but is no envelope must give some other, non-empty text.
    const struct {
        const char *what;
        HttpFixture::Reply reply;
        std::function<bool(const QString &)> notice;
    } outcomes[] = {
        {"business error", HttpFixture::Reply::json(200, {{"code", 50010}, {"message", "只有主持人可以操作"}}),
         [](const QString &n) { return n == "只有主持人可以操作"; }},
        {"business error without a message", HttpFixture::Reply::json(200, {{"code", 50010}, {"message", ""}}),
         [](const QString &n) { return n.isEmpty(); }},
        {"transport failure",
         [] {
             HttpFixture::Reply r;
             r.drop = true;
             return r;
         }(),
         [](const QString &n) { return n.startsWith("无法连接会议服务:"); }},
        {"an answer that is no envelope", HttpFixture::Reply::text(502, "bad gateway"),
         [](const QString &n) { return !n.isEmpty() && !n.startsWith("无法连接会议服务:"); }},
    };
    for (const Control &control : controls()) {
        SCOPED_TRACE(control.what);
        {
            Model &m = model();
            // Clears what earlier entries left behind, because several of them share a path and
            // the count below expects exactly one request.
            forget();
            control.start(m);
            ASSERT_TRUE(waitUntil([&] { return seenOn(control.path).size() == 1; }, kWait));
            const auto sent = seenOn(control.path)[0];
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.body, control.body);
            EXPECT_EQ(sent.authorization, "Bearer join-token");
            if (control.done) {
                ASSERT_TRUE(noticed(1));
                EXPECT_EQ(notices_, QStringList {*control.done});
            } else {
                // Success without a notice cannot be waited for, so things are left to settle
                // first and the list is then expected to be empty.
                settle();
                EXPECT_TRUE(notices_.isEmpty());
            }
        }
        for (const auto &outcome : outcomes) {
            SCOPED_TRACE(outcome.what);
            Model &m = model();
            notices_.clear();
            // The reply is copied into the script, which therefore does not depend on the loop
            // variable. The script is reset after each outcome so that it cannot answer for the
            // next one.
            const auto reply = outcome.reply;
            script([reply](const QString &) { return reply; });
            control.start(m);
            ASSERT_TRUE(noticed(1));
            EXPECT_TRUE(outcome.notice(notices_[0])) << notices_[0].toStdString();
            script({});
        }
        {
            // The request's own timeout, on virtual time.
            Model &m = model();
            notices_.clear();
            HttpFixture::Reply hang;
            hang.hang = true;
            script([hang](const QString &) { return hang; });
            const std::size_t before = business_.server.requests().size();
            control.start(m);
            ASSERT_TRUE(business_.server.waitForRequests(before + 1));
            // The time-out must be registered on the virtual clock before the clock moves. If the
            // time were advanced earlier, the task would start counting afterwards and the limit
            // would be missed.
            ASSERT_TRUE(waitUntil([&] { return business_.time.pendingTasks() == 1; }));
            // Stops 1 ms short, then allows 30 ms of real time for a premature notice to appear
            // before the last millisecond is added.
            business_.time.advance(std::chrono::seconds(control.timeoutSeconds) - std::chrono::milliseconds(1));
            waitUntil([] { return false; }, std::chrono::milliseconds(30));
            EXPECT_TRUE(notices_.isEmpty());
            business_.time.advance(std::chrono::milliseconds(1));
            ASSERT_TRUE(noticed(1));
            EXPECT_TRUE(notices_[0].startsWith("无法连接会议服务:"));
            script({});
        }
    }
}

TEST_F(MeetingNativeRoomControlsTest, AnswersSetOnlyWhatTheyCarry)
{
    Model &m = model();
    script([](const QString &path) -> std::optional<HttpFixture::Reply> {
        // The server answers "not locked" to a request to mute all. The success notice still
        // appears, but the lock follows the answer, which shows that the request does not set it
        // in advance.
        if (path.endsWith("/mic/policy"))
            return HttpFixture::Reply::json(200, envelope({{"locked", false}}));
        return std::nullopt;
    });
    m.controls().muteAll();
    ASSERT_TRUE(noticed(1));
    EXPECT_EQ(notices_[0], "已全员禁麦;在成员列表点名可开麦");
    EXPECT_FALSE(m.micLocked()) << "the answer, not the request, sets the lock";

    const bool captions = m.captions();
    const bool multi = m.allowMultiDevice();
    m.controls().setMediaPolicy(!m.recording(), {}, {});
    // Read after the call but before the answer has been handled. The state has not changed yet,
    // so its opposite is the value just requested; captions and multi-device were not part of the
    // request and must stay.
    const bool recording = !m.recording();
    ASSERT_TRUE(noticed(2));
    EXPECT_EQ(m.recording(), recording);
    EXPECT_EQ(m.captions(), captions);
    EXPECT_EQ(m.allowMultiDevice(), multi);
}

TEST_F(MeetingNativeRoomControlsTest, AFailedMemberActionIsReported)
{
    Model &m = model();
    // Dropping the connection on each path makes both the member action and the later mute all
    // fail in the same way.
    script([](const QString &) {
        HttpFixture::Reply r;
        r.drop = true;
        return r;
    });
    m.controls().memberAction("remove", member("1012"), QString(), QString());
    ASSERT_TRUE(noticed(1));
    EXPECT_TRUE(notices_[0].startsWith("无法连接会议服务:"));
    const auto events = reports();
    ASSERT_EQ(events.size(), 1u);
    // The report has to name the operation as well as the action, so that a failed removal can be
    // told from other member actions.
    EXPECT_EQ(events[0].dump().find("member_action") != std::string::npos, true) << events[0].dump();
    EXPECT_NE(events[0].dump().find("remove"), std::string::npos);
    // Mute all, open all and the media policy are shown only.
    m.controls().muteAll();
    ASSERT_TRUE(noticed(2));
    // The second failure produced a notice but no further report, so the count stays at one.
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(MeetingNativeRoomControlsTest, UnmuteAnswersCarryTheRequestIdOnly)
{
    // Accepting and declining go through the same steps and differ only in the action word sent.
    for (const auto &[accept, action] : {std::pair {true, "unmute_accept"}, std::pair {false, "unmute_decline"}}) {
        Model &m = model();
        forget();
        if (accept)
            m.controls().acceptUnmuteRequest();
        else
            m.controls().declineUnmuteRequest();
        settle();
        EXPECT_TRUE(seenOn(kBase + "/members/action").empty()) << "no request pending: nothing sent";

        // The message is handed straight to the engine's data callback, so no room is needed. Its
        // target is the local uid, 11.
        m.engine().onData(
            "qv-control",
            R"({"type":"member-action","action":"unmute-request","target":"11","requestId":"r7","byName":"王"})",
            QString());
        ASSERT_TRUE(m.unmuteRequest());
        EXPECT_EQ(m.unmuteRequest()->byName, "王");
        const int changes = changes_;
        if (accept)
            m.controls().acceptUnmuteRequest();
        else
            m.controls().declineUnmuteRequest();
        // The request is gone and the change announced before the server has answered. The body
        // then carries the id taken from the message, r7, and no target.
        EXPECT_FALSE(m.unmuteRequest());
        EXPECT_GT(changes_, changes) << "told at once";
        ASSERT_TRUE(waitUntil([&] { return seenOn(kBase + "/members/action").size() == 1; }, kWait));
        EXPECT_EQ(seenOn(kBase + "/members/action")[0].body, (Json {{"action", action}, {"requestId", "r7"}}));
        EXPECT_FALSE(m.micActive()) << "accepting does not switch the microphone on";
    }
}

TEST_F(MeetingNativeRoomControlsTest, ABlankRenameSendsNothing)
{
    Model &m = model();
    // Both ways of renaming trim first and give up when nothing is left, so no request goes out
    // and the own name stays as it was.
    m.controls().rename(member("1012"), QStringLiteral(" \n\t "));
    m.controls().renameSelf(QStringLiteral("  "));
    settle();
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(m.displayName(), "我自己");
}

TEST_F(MeetingNativeRoomControlsTest, RenamingOneselfRenamesInTheRoomAndSavesToTheAccount)
{
    // The name always changes in the meeting; the account is a second step, taken only with an
    // account token. The notice tells the three results apart, and a failed save does not undo the
    // name in the meeting.
    const struct {
        const char *what;
        QString account;
        std::optional<HttpFixture::Reply> profile;
        QString notice;
    } cases[] = {
        {"no account", QString(), std::nullopt, QStringLiteral("名字已更新")},
        {"saved", QStringLiteral("account-token"),
         HttpFixture::Reply::json(200, envelope({{"id", 7}, {"displayName", "新名字"}})),
         QStringLiteral("名字已更新(全局生效)")},
        {"not saved", QStringLiteral("account-token"), HttpFixture::Reply::json(200, {{"code", 500}, {"message", "x"}}),
         QStringLiteral("会议内名字已更新;账号名字保存失败")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous model is closed before the lists are cleared, so that what it still sends
        // or shows on closing is not counted for this case.
        close();
        forget();
        const auto profile = c.profile;
        script([profile](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path.endsWith("/auth/profile"))
                return profile;
            return std::nullopt;
        });
        auto join = joinData(QStringLiteral("1011"));
        // Built here directly, because the account token and the old name are constructor
        // arguments that differ from the other tests. The notice callback is set before the start,
        // so no early notice is missed.
        model_ = std::make_unique<Model>(business_.services, Model::Backends {api_, *errors_.reporter, *defaults_},
                                         join, c.account, QStringLiteral("旧名"), MeetingNativeVirtualBackground::off,
                                         false, false);
        model_->onNotice = [this](const QString &text) { notices_.push_back(text); };
        model_->start();
        ASSERT_TRUE(waitUntil([&] { return model_->clock().timersRunning(); }, kWait));
        settle();
        model_->controls().renameSelf(QStringLiteral(" 新名字 "));
        // The displayed name changes at once, while the notice waits for the account's answer, if
        // there is an account to ask.
        EXPECT_EQ(model_->displayName(), "新名字");
        ASSERT_TRUE(noticed(1));
        EXPECT_EQ(notices_, QStringList {c.notice});
        EXPECT_EQ(model_->engine().room()->localParticipant()->name(), "新名字");
        // Without an account token the profile request must not be made at all.
        EXPECT_EQ(seenOn("/api/v1/meeting/auth/profile").size(), c.account.isEmpty() ? 0u : 1u);
        if (!c.account.isEmpty())
            EXPECT_EQ(seenOn("/api/v1/meeting/auth/profile")[0].body, (Json {{"displayName", "新名字"}}));
        script({});
    }
}

TEST_F(MeetingNativeRoomControlsTest, LocalMediaControls)
{
    Model &m = joinRoom(joinData(QStringLiteral("1011")));
    ASSERT_EQ(m.phase(), Model::Phase::inRoom);
    // Without the microphone in the LiveKit permissions the switch is refused before the engine.
    livekit::ParticipantPermissions muted;
    // Listing the camera as the only allowed source is what takes the microphone away.
    muted.canPublishSources = {livekit::TrackSource::Camera};
    ASSERT_TRUE(hub_->setPermissions(QStringLiteral("1011"), muted).ok());
    // The permissions arrive asynchronously. Toggling before the snapshot shows them would test
    // the old state, in which the microphone is still allowed.
    ASSERT_TRUE(waitUntil([&] { return m.roster().selfSnapshot() && !m.roster().selfSnapshot()->canPublishMic; }));
    m.controls().toggleMic();
    EXPECT_EQ(notices_, QStringList {"主持人已全员禁麦,等待主持人点名开麦"});
    EXPECT_FALSE(m.engine().localMicPublication());
    // Default permissions carry no list of sources, which allows the microphone again.
    ASSERT_TRUE(hub_->setPermissions(QStringLiteral("1011"), {}).ok());
    ASSERT_TRUE(waitUntil([&] { return m.roster().selfSnapshot()->canPublishMic; }));
    m.controls().toggleMic();
    ASSERT_TRUE(waitUntil([&] { return m.micActive(); }, kWait));

    m.controls().toggleCamera();
    ASSERT_TRUE(waitUntil([&] { return m.cameraActive(); }, kWait));
    // The virtual clock does not move during the test, so the time the camera came on can be
    // compared exactly. Switching it off sets the time back to 0.
    EXPECT_EQ(m.cameraOnAt(), business_.time.nowMs());
    const auto local = m.engine().room()->localParticipant();
    // The camera state is also written to the participant's metadata, which is what others in the
    // room can read.
    ASSERT_TRUE(waitUntil([&] { return local->metadata().contains(R"("camOn":true)"); }));
    m.controls().toggleCamera();
    ASSERT_TRUE(waitUntil([&] { return !m.cameraActive(); }, kWait));
    EXPECT_EQ(m.cameraOnAt(), 0);
    EXPECT_FALSE(m.localVideoRendering());
    ASSERT_TRUE(waitUntil([&] {
        // The metadata is parsed here because both members must be right together. The condition
        // is retried until the text parses and shows the camera off with time 0.
        const auto meta = qv::json::parse(local->metadata().toUtf8());
        return meta && (*meta)["camOn"] == false && (*meta)["camAt"] == 0;
    }));

    m.controls().toggleHand();
    // The raised hand is read from the roster's snapshot and not from the control, so the whole
    // way round through the room is covered.
    ASSERT_TRUE(waitUntil([&] { return m.roster().selfSnapshot() && m.roster().selfSnapshot()->handRaised(); }));
    m.controls().toggleHand();
    ASSERT_TRUE(waitUntil([&] { return !m.roster().selfSnapshot()->handRaised(); }));
    // The only notice is still the one from the refused microphone; the switches that worked added
    // none.
    EXPECT_EQ(notices_.size(), 1);
}

} // namespace
