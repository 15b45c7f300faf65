/*
 * Joins room models to one demo meeting over a local room server and dev server and checks that
 * what one side does reaches the other. The first test builds its two models itself; the later
 * ones start from joinBoth(), which returns only when each model lists the other, so their actions
 * begin in a settled room. Effects are read from the other model's roster, phase, chat and
 * controls, and from the notices that Pair keeps for both. Where something must not happen, a
 * short pause comes before the check. Models are dismissed at the end of a test, while the servers
 * still run.
 */
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "livekit/LocalParticipant.h"
#include "livekit/Room.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "sdk/RoomSignaling.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/PowerServices.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/app/DevServerSession.h"

#include <gtest/gtest.h>

namespace {

using Model = MeetingNativeRoomModel;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
constexpr auto kWait = std::chrono::seconds(30);

// Returns a copy, so the record stays usable when the roster changes later but does not follow
// those changes.
std::optional<MeetingNativeParticipant> listed(const Model &model, const QString &identity)
{
    for (const auto &p : model.roster().roster())
        if (p.identity == identity)
            return p;
    return std::nullopt;
}

bool lists(const Model &model, const QString &identity)
{
    return listed(model, identity).has_value();
}

// True for a notice with exactly this text at any time since the list was last cleared, not only
// for the newest one.
bool shown(const QStringList &notices, const QString &text)
{
    return notices.contains(text);
}

// The host and a member of demo meeting 123456789, each with a room model built from the dev
// server's join answer, on the local room server, with the call awake guard on private buses.
class MeetingNativeRoomModelRoomTest : public ::testing::Test {
protected:
    // Calls shared() for its effect alone: the buses are to be there before a model of this suite
    // looks for one.
    static void SetUpTestSuite() { qv::test::DBusBuses::shared(); }

    void SetUp() override
    {
        // The buses are checked first because the models hold their awake guard on them. An ASSERT
        // that fails here keeps the test body from running.
        ASSERT_TRUE(qv::test::DBusBuses::shared().running())
            << qv::test::DBusBuses::shared().diagnostics().toStdString();
        ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
        session.emplace(DevServerSession::liveKitArguments(roomServer.url()));
        ASSERT_TRUE(session->listening()) << session->server.output().toStdString();
        devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        livekit::setCaptureDevices(devices);
        // modelFor() hands errors.reporter to the model, so the harness is started before a test
        // can call it.
        errors.start();
    }
    void TearDown() override { livekit::setCaptureDevices(nullptr); }

    // Logs in, joins and builds the model but does not start it, so the caller can set callbacks
    // first. Each call logs in anew, and a login code is given once a minute, so a test uses a
    // phone only once. A failed join gives null, which callers must check.
    std::unique_ptr<Model> modelFor(const QString &phone, const QString &name)
    {
        const QString account = session->login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
            [&](auto d) { session->api->join(kMeetingNo, name, account, d); });
        EXPECT_TRUE(joined && joined->ok() && joined->value().livekit);
        if (!joined || !joined->ok())
            return nullptr;
        return std::make_unique<Model>(
            qv::Services::live(), Model::Backends {*session->api, *errors.reporter, session->defaults}, joined->value(),
            account, name, MeetingNativeVirtualBackground::off, false, false);
    }
    // Leaves for good: the end card, and the engine out of the room.
    static void leave(Model &model)
    {
        // The end card is there as soon as finish() returns and is checked without a wait; the
        // engine leaves the room afterwards, which the connection text shows.
        model.finish(QStringLiteral("你已离开会议"));
        EXPECT_EQ(model.finalTitle(), "已离开会议");
        EXPECT_TRUE(waitUntil([&] { return model.connectionText() == QStringLiteral("连接已断开"); }, kWait));
    }

    // The host and the member of the demo meeting, both in the room and seeing each other; every
    // notice each one shows is kept.
    struct Pair {
        std::unique_ptr<Model> host;
        std::unique_ptr<Model> member;
        QStringList hostNotices;
        QStringList memberNotices;
    };
    // Gives null when a join fails or when the two do not see each other within kWait; the tests
    // assert on the result before using it.
    std::unique_ptr<Pair> joinBoth()
    {
        auto pair = std::make_unique<Pair>();
        pair->host = modelFor(DevServerSession::kPhone, QStringLiteral("主持人"));
        pair->member = modelFor(DevServerSession::kMemberPhone, QStringLiteral("参会者"));
        if (!pair->host || !pair->member)
            return nullptr;
        // The callbacks keep this plain pointer. It stays right when the unique_ptr is moved out
        // to the caller, because the Pair itself does not move.
        Pair *p = pair.get();
        // Set before start(), so that notices shown while joining are kept as well.
        p->host->onNotice = [p](const QString &text) { p->hostNotices.push_back(text); };
        p->member->onNotice = [p](const QString &text) { p->memberNotices.push_back(text); };
        p->host->start();
        p->member->start();
        // Both conditions are asked of both models: the clock's timers run, and each roster holds
        // the other's identity from the join answer.
        const bool ready = waitUntil(
            [&] {
                return p->host->clock().timersRunning() && p->member->clock().timersRunning() &&
                       lists(*p->host, memberIdentity(*p)) && lists(*p->member, p->host->join().room->identity);
            },
            kWait);
        EXPECT_TRUE(ready) << p->host->finalText().toStdString() << p->member->finalText().toStdString()
                           << roomServer.output().toStdString();
        // The move has to be written out: inside a conditional expression pair is not moved by
        // itself, and a unique_ptr cannot be copied.
        return ready ? std::move(pair) : nullptr;
    }
    // Taken from the join answer, so it is known before the member shows up in a roster.
    static QString memberIdentity(const Pair &pair) { return pair.member->join().room->identity; }
    static void dismiss(Pair &pair)
    {
        pair.host->dismiss();
        pair.member->dismiss();
    }

    // Declared first and so destroyed last, after the dev server that was started with its URL.
    RoomServerProcess roomServer;
    std::optional<DevServerSession> session;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices;
    qv::test::ErrorReporterHarness errors;
};

TEST_F(MeetingNativeRoomModelRoomTest, HostAndMemberSeeEachOtherAndTheMemberLeaves)
{
    // Registered on the buses before the models exist, so that the services are there when the
    // awake guard asks for them.
    qv::test::ScreenSaverFixture screenSaver;
    qv::test::Login1Fixture login1;
    ASSERT_TRUE(screenSaver.registered() && login1.registered());

    auto host = modelFor(DevServerSession::kPhone, QStringLiteral("主持人"));
    auto member = modelFor(DevServerSession::kMemberPhone, QStringLiteral("参会者"));
    ASSERT_TRUE(host && member);
    const QString hostIdentity = host->join().room->identity;
    const QString memberIdentity = member->join().room->identity;
    host->start();
    member->start();
    // Both calls holding the awake guard is taken as the sign that both are in the room, which is
    // why the phases below are checked without a wait.
    ASSERT_TRUE(waitUntil([&] { return host->awakeHeld() && member->awakeHeld(); }, kWait))
        << host->finalText().toStdString() << member->finalText().toStdString() << roomServer.output().toStdString();
    EXPECT_EQ(host->phase(), Model::Phase::inRoom);
    EXPECT_EQ(member->phase(), Model::Phase::inRoom);

    ASSERT_TRUE(waitUntil([&] { return lists(*host, memberIdentity) && lists(*member, hostIdentity); }, kWait));
    EXPECT_EQ(host->roster().onlineCount(), 2);
    EXPECT_EQ(member->roster().onlineCount(), 2);
    // Both rosters begin with the host, in the host's own model as in the member's, so the order
    // goes by role and not by who is local.
    EXPECT_TRUE(host->roster().roster().front().isLocal) << "the host first: its role ranks highest";
    EXPECT_EQ(member->roster().roleOf(member->roster().roster().front()), "host");
    EXPECT_TRUE(waitUntil([&] { return screenSaver.inhibits().size() == 1; }, kWait));
    // inhibits() keeps the calls made and held() tells what is still in force. Through this test
    // they go from 1 call and 1 held, to the same after the member leaves, to 1 call, 1 release
    // and 0 held after the host leaves.
    EXPECT_EQ(screenSaver.held(), 1u) << "two calls of one process share one inhibit";

    leave(*member);
    EXPECT_TRUE(waitUntil([&] { return !lists(*host, memberIdentity); }, kWait))
        << "the host's roster drops the member";
    EXPECT_EQ(host->roster().onlineCount(), 1);
    EXPECT_EQ(screenSaver.held(), 1u) << "the host still holds it";
    // The member's leaving must not send a release, or the screen could sleep during the host's
    // call.
    EXPECT_TRUE(screenSaver.uninhibits().empty());

    leave(*host);
    EXPECT_TRUE(waitUntil([&] { return screenSaver.held() == 0; }, kWait));
    EXPECT_EQ(screenSaver.inhibits().size(), 1u);
    EXPECT_EQ(screenSaver.uninhibits().size(), 1u);
    host->dismiss();
    member->dismiss();
}

TEST_F(MeetingNativeRoomModelRoomTest, AChatArrivesOnceAndTranscriptsComeFromTheServerOrTheTranscriber)
{
    auto pair = joinBoth();
    ASSERT_TRUE(pair);
    Model &host = *pair->host;
    Model &member = *pair->member;
    // The spaces around the text are there to be trimmed: the member gets it without them.
    host.chat().sendChat(QStringLiteral(" 大家好 "));
    // The sender's own message is in its list at once, with no wait for the room.
    ASSERT_EQ(host.chat().messages().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !member.chat().messages().empty(); }, kWait));
    // A condition that is never true makes this a pause of 500 ms. A chat is sent twice, as an
    // envelope and as a legacy copy, and the second needs time to arrive before a count of one
    // means anything.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_EQ(member.chat().messages().size(), 1u) << "the envelope and its legacy copy count once";
    EXPECT_EQ(member.chat().messages()[0].text, "大家好");
    EXPECT_EQ(member.chat().messages()[0].name, "主持人");
    EXPECT_EQ(member.chat().messages()[0].uid, QString::number(host.join().uid));
    EXPECT_EQ(member.chat().unreadChat(), 1);
    EXPECT_EQ(host.chat().messages().size(), 1u) << "the host's own message is not shown twice";

    // Pushed through the dev server and not by a participant, so the line has to reach host and
    // member alike.
    const auto pushed = awaitCompletion<R<qv::json::Json>>([&](auto d) {
        session->api->postData(
            QStringLiteral("/__dev/meeting/123456789/data"),
            {{"type", "transcript"}, {"uid", 5}, {"name", "甲"}, {"text", "服务器的字幕"}, {"final", true}}, QString(),
            std::chrono::seconds(10), d);
    });
    ASSERT_TRUE(pushed && pushed->ok());
    const auto hasLine = [](const Model &m, const QString &text) {
        return std::any_of(m.transcript().begin(), m.transcript().end(), [&](const auto &l) { return l.text == text; });
    };
    ASSERT_TRUE(waitUntil([&] { return hasLine(member, "服务器的字幕") && hasLine(host, "服务器的字幕"); }, kWait));

    // A transcription participant's lines and state count; a member's do not.
    const auto asr = livekit::Room::create();
    // A bare room joined as "asr-1" plays the transcriber. Its token names the room from the
    // host's join answer, so it is in the same room as the models.
    const auto asrJoined = awaitCompletion<qv::Result<void>>(
        [&](auto d) {
            asr->connect(roomServer.url(), roomServer.joinToken(host.join().livekit->room, QStringLiteral("asr-1")),
                         std::nullopt, d);
        },
        kWait);
    ASSERT_TRUE(asrJoined && asrJoined->ok()) << roomServer.output().toStdString();
    // True once the send has completed without an error. Whether a model takes the message is a
    // separate matter and is waited for below.
    const auto publish = [&](const std::shared_ptr<livekit::Room> &room, const qv::json::Json &message) {
        const auto sent = awaitCompletion<qv::Result<void>>(
            [&](auto d) {
                room->localParticipant()->publishData(QByteArray::fromStdString(message.dump()),
                                                      livekit::DataPublishOptions {{}, QStringLiteral("qv-asr"), true},
                                                      d);
            },
            kWait);
        return sent && sent->ok();
    };
    ASSERT_TRUE(publish(asr, {{"type", "transcript"}, {"uid", 5}, {"text", "识别的字幕"}, {"final", true}}));
    ASSERT_TRUE(publish(asr, {{"type", "state"}, {"asr", false}}));
    ASSERT_TRUE(waitUntil([&] { return hasLine(member, "识别的字幕"); }, kWait));
    // The transcriber's state turns asrOn() off and leaves subtitle() on: the two are kept apart.
    EXPECT_TRUE(waitUntil([&] { return !member.asrOn(); }, kWait));
    EXPECT_TRUE(member.chat().subtitle());
    // Waits until the transcriber is out, so that no message of its own is under way while the
    // models are dismissed.
    awaitCompletion<qv::Result<void>>([&](auto d) { asr->disconnect(d); }, kWait);
    dismiss(*pair);
}

// Follows one microphone through on, muted for all, refused, asked for, granted and unlocked. Two
// locks are involved: the model's micLocked() and the room server's permission, seen as
// canPublishMic.
TEST_F(MeetingNativeRoomModelRoomTest, MuteAllLocksTheMemberUntilItAcceptsTheHostsRequest)
{
    auto pair = joinBoth();
    ASSERT_TRUE(pair);
    Model &host = *pair->host;
    Model &member = *pair->member;
    // The microphone is on first, so that muting all has something to turn off.
    member.controls().toggleMic();
    ASSERT_TRUE(waitUntil([&] { return member.micActive(); }, kWait));

    host.controls().muteAll();
    ASSERT_TRUE(waitUntil([&] { return shown(pair->hostNotices, "已全员禁麦;在成员列表点名可开麦"); }, kWait));
    EXPECT_TRUE(host.micLocked());
    ASSERT_TRUE(waitUntil([&] { return !member.micActive() && member.micLocked(); }, kWait));
    EXPECT_TRUE(shown(pair->memberNotices, "主持人已全员禁麦,等待主持人点名开麦"));
    // The server's permission reaches the member apart from the control message that locks the
    // model, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil(
        [&] { return member.roster().selfSnapshot() && !member.roster().selfSnapshot()->canPublishMic; }, kWait))
        << "the room server took the microphone away";
    // Emptied so that the comparison below sees only what the next toggle shows: one refusal,
    // given at once and without asking a server.
    pair->memberNotices.clear();
    member.controls().toggleMic();
    EXPECT_EQ(pair->memberNotices, QStringList {"主持人已全员禁麦,等待主持人点名开麦"});
    EXPECT_FALSE(member.micActive());

    bool asked = false;
    member.onUnmuteRequest = [&] { asked = true; };
    const auto target = listed(host, memberIdentity(*pair));
    ASSERT_TRUE(target);
    // Only asks. The microphone stays off until the member accepts, and the request is kept in
    // unmuteRequest() until then.
    host.controls().memberAction(QStringLiteral("request_unmute"), *target, QString(), QString());
    ASSERT_TRUE(waitUntil([&] { return asked; }, kWait));
    ASSERT_TRUE(member.unmuteRequest());
    EXPECT_EQ(member.unmuteRequest()->byName, "主持人");
    member.controls().acceptUnmuteRequest();
    // Accepting goes by way of the host, which gets its notice, and the microphone comes on after
    // that; hence two waits.
    ASSERT_TRUE(waitUntil([&] { return shown(pair->hostNotices, "对方已同意解除静音"); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return member.micActive(); }, kWait)) << "on within the grant's checks";
    EXPECT_TRUE(shown(pair->memberNotices, "主持人/管理员已给你开麦"));
    EXPECT_FALSE(shown(pair->memberNotices, "开麦失败,请重试"));
    EXPECT_TRUE(host.micActive() == false) << "the grant was for the member only";

    // Lifts the lock for the whole meeting, where the grant before concerned one member.
    host.controls().openAll();
    ASSERT_TRUE(waitUntil([&] { return shown(pair->memberNotices, "主持人已恢复全员开麦"); }, kWait));
    EXPECT_FALSE(member.micLocked());
    dismiss(*pair);
}

TEST_F(MeetingNativeRoomModelRoomTest, TheHostSwitchesTheMembersCameraAndRemovesItAndARenameReachesEveryone)
{
    auto pair = joinBoth();
    ASSERT_TRUE(pair);
    Model &host = *pair->host;
    Model &member = *pair->member;
    const QString identity = memberIdentity(*pair);
    // A copy from before the camera changes. It serves to name the member in both actions, while
    // the state is read anew through listed().
    const auto target = *listed(host, identity);

    host.controls().memberAction(QStringLiteral("camera_on"), target, QString(), QString());
    ASSERT_TRUE(waitUntil([&] { return member.cameraActive(); }, kWait));
    EXPECT_TRUE(shown(pair->memberNotices, "你已被主持人打开摄像头"));
    // The fallback is false when camOn is expected and true when it is not, so metadata without
    // the member satisfies neither wait.
    ASSERT_TRUE(waitUntil(
        [&] { return listed(host, identity) && listed(host, identity)->metadata.value("camOn", false); }, kWait));
    host.controls().memberAction(QStringLiteral("camera_off"), target, QString(), QString());
    ASSERT_TRUE(waitUntil([&] { return !member.cameraActive(); }, kWait));
    EXPECT_TRUE(shown(pair->memberNotices, "你已被主持人关闭摄像头"));
    EXPECT_TRUE(waitUntil(
        [&] { return listed(host, identity) && !listed(host, identity)->metadata.value("camOn", true); }, kWait));

    // A livekit-client peer in the same meeting sees the new name.
    const QString peerAccount = session->login(DevServerSession::kStudentPhone);
    // The peer takes a seat through the dev server like the others, with an account of its own,
    // and connects with the token of that answer.
    const auto peerSeat = awaitCompletion<R<MeetingNative::JoinData>>(
        [&](auto d) { session->api->join(kMeetingNo, QStringLiteral("旁听"), peerAccount, d); });
    ASSERT_TRUE(peerSeat && peerSeat->ok() && peerSeat->value().livekit);
    qv::test::JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(peerSeat->value().livekit->url, peerSeat->value().livekit->token));
    // The spaces around the name are trimmed, and the member's own model shows the new name at
    // once. The notice follows when the server has taken it, and then the host's roster and the
    // peer hear of it.
    member.controls().renameSelf(QStringLiteral("  小林同学  "));
    EXPECT_EQ(member.displayName(), "小林同学");
    ASSERT_TRUE(waitUntil([&] { return shown(pair->memberNotices, "名字已更新(全局生效)"); }, kWait))
        << pair->memberNotices.join('|').toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return listed(host, identity) && host.roster().displayName(*listed(host, identity)) == "小林同学"; },
        kWait));
    EXPECT_TRUE(
        peer.waitFor(qv::test::JsPeer::is("nameChanged", {{"identity", identity.toStdString()}, {"name", "小林同学"}})))
        << peer.diagnostics().toStdString();

    // The host renames the member back through the server.
    host.controls().rename(*listed(host, identity), QStringLiteral("参会者"));
    ASSERT_TRUE(waitUntil([&] { return shown(pair->memberNotices, "成员名已改为「参会者」"); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return host.roster().displayName(*listed(host, identity)) == "参会者"; }, kWait));

    // Uses a fresh record, as the name has changed twice since the first copy was taken.
    host.controls().memberAction(QStringLiteral("remove"), *listed(host, identity), QString(), QString());
    // The removed model ends by itself, with a text of its own, and nothing is called on the
    // member for it; the host stays in the room.
    ASSERT_TRUE(waitUntil([&] { return member.phase() == Model::Phase::ended; }, kWait));
    EXPECT_EQ(member.finalText(), "你已被移出会议");
    EXPECT_TRUE(waitUntil([&] { return !lists(host, identity); }, kWait));
    EXPECT_EQ(host.phase(), Model::Phase::inRoom);
    dismiss(*pair);
}

TEST_F(MeetingNativeRoomModelRoomTest, AnExtensionReachesBothAndEndingEndsBothRooms)
{
    auto pair = joinBoth();
    ASSERT_TRUE(pair);
    Model &host = *pair->host;
    Model &member = *pair->member;
    // Noted before the extension, so that the new end can be checked as a difference.
    const std::int64_t end = host.join().info.endAt;

    host.exit().extendMeeting(10);
    ASSERT_TRUE(waitUntil([&] { return shown(pair->hostNotices, "会议已延长 10 分钟"); }, kWait))
        << pair->hostNotices.join('|').toStdString();
    // endAt counts in seconds: 10 minutes add 600. The host has the new value by the time its
    // notice shows; the member gets it through the room and is waited for.
    EXPECT_EQ(host.join().info.endAt, end + 600);
    ASSERT_TRUE(waitUntil([&] { return member.join().info.endAt == end + 600; }, kWait));
    // The time is written by the same timeText() the notice uses, so the text fits whatever local
    // time the machine has.
    const QString expected =
        QStringLiteral("主持人已延长会议 10 分钟,新的结束时间 ") + MeetingNativeApi::timeText(end + 600);
    EXPECT_TRUE(waitUntil([&] { return shown(pair->memberNotices, expected); }, kWait))
        << pair->memberNotices.join('|').toStdString();
    // A pause in which the host could hear of its own extension, so that the count of 0 afterwards
    // has a meaning.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(pair->hostNotices.count(expected), 0) << "the host's own extension comes back silently";

    host.exit().endMeeting();
    // Only the host ends the meeting; the member's model must reach the same phase and the same
    // text without a call of its own.
    ASSERT_TRUE(
        waitUntil([&] { return host.phase() == Model::Phase::ended && member.phase() == Model::Phase::ended; }, kWait));
    EXPECT_EQ(host.finalText(), "会议已结束");
    EXPECT_EQ(member.finalText(), "会议已结束");
    dismiss(*pair);
}

// Control messages are data that a participant can send too, so the models must not act on them
// merely because they have the right form.
TEST_F(MeetingNativeRoomModelRoomTest, ForgedControlMessagesFromAPeerChangeNothing)
{
    auto pair = joinBoth();
    ASSERT_TRUE(pair);
    Model &host = *pair->host;
    Model &member = *pair->member;
    const QString peerAccount = session->login(DevServerSession::kStudentPhone);
    const auto peerSeat = awaitCompletion<R<MeetingNative::JoinData>>(
        [&](auto d) { session->api->join(kMeetingNo, QStringLiteral("捣乱"), peerAccount, d); });
    ASSERT_TRUE(peerSeat && peerSeat->ok() && peerSeat->value().livekit);
    qv::test::JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(peerSeat->value().livekit->url, peerSeat->value().livekit->token));
    const auto policyBefore = member.roster().rolePolicy();
    // The messages name the member in two ways, by uid and by room identity, so that neither form
    // is left untried.
    const std::string uid = std::to_string(member.join().uid);
    const std::string identity = memberIdentity(*pair).toStdString();
    // All but the last of these messages have a check of their own below: phase, camera, role
    // policy, microphone lock and end time.
    for (const qv::json::Json &forged : {
             qv::json::Json {{"type", "member-action"}, {"action", "removed"}, {"target", uid}},
             qv::json::Json {{"type", "member-action"}, {"action", "camera-on"}, {"target", identity}},
             qv::json::Json {
                 {"type", "role-policy"}, {"hostUserId", member.join().userId}, {"admins", qv::json::Json::array()}},
             qv::json::Json {{"type", "mic-policy"}, {"action", "mute_all"}, {"locked", true}},
             qv::json::Json {{"type", "meeting-extended"}, {"endAt", 2'000'000'000}, {"byRole", "host"}},
             qv::json::Json {{"type", "state"}, {"asr", false}},
         }) {
        // Sent in both forms: bare on "qv-control" and wrapped in an envelope on the room topic,
        // so that each way into the model is tried.
        peer.publishData(QByteArray::fromStdString(forged.dump()), QStringLiteral("qv-control"));
        peer.publishData(
            QByteArray::fromStdString(RoomSignaling::encode(QString::fromStdString(forged["type"].get<std::string>()),
                                                            RoomSignaling::kindMeeting, RoomSignaling::Data(forged),
                                                            QString(), 1)
                                          .toStdString()),
            RoomSignaling::topic);
    }
    // A chat from the same peer is taken, after all the rest.
    peer.publishData(R"({"type":"chat","uid":"9","name":"捣乱","text":"最后一条"})", QStringLiteral("chat"));
    // Shows that data from this peer does get through. Without it the checks below would also pass
    // if nothing had arrived at all.
    ASSERT_TRUE(waitUntil([&] { return !member.chat().messages().empty(); }, kWait))
        << peer.diagnostics().toStdString();
    EXPECT_EQ(member.chat().messages().back().text, "最后一条");
    // Leaves time for a late effect, such as a camera that needs a moment to start.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(member.phase(), Model::Phase::inRoom);
    EXPECT_FALSE(member.cameraActive());
    EXPECT_EQ(member.roster().rolePolicy(), policyBefore);
    EXPECT_EQ(member.roster().localRole(), "participant");
    EXPECT_FALSE(member.micLocked());
    EXPECT_NE(member.join().info.endAt, 2'000'000'000);
    EXPECT_EQ(host.phase(), Model::Phase::inRoom);
    EXPECT_EQ(host.roster().localRole(), "host");
    // Catches an effect announced but not kept in a state: opening the camera, for one, shows
    // "你已被主持人打开摄像头", which contains this word.
    for (const QString &notice : pair->memberNotices)
        EXPECT_FALSE(notice.contains("主持人")) << notice.toStdString();
    dismiss(*pair);
}

} // namespace
