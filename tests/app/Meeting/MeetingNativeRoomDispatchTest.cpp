/*
 * Checks how a meeting model reacts to data messages arriving through a LiveKit room: who may send
 * which type, in which of two forms, and what repeats, malformed bytes and messages about the
 * local user do. A test joins a model with joined(), which wraps the engine's data callback in a
 * counter, then sends with deliver(), which returns once that counter has risen. Expectations can
 * therefore follow a delivery directly, even when the message should have had no effect. Gaps
 * between messages are made by advancing the harness clock, while waitUntil() covers work that
 * finishes after the handler returns, such as starting a camera.
 */
#include "app/Meeting/MeetingNativeRoomDispatch.h"

#include "livekit/LocalParticipant.h"
#include "livekit/Room.h"
#include "sdk/RoomSignaling.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace {

using Json = qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::waitUntil;

const QString kIdentity = QStringLiteral("1011"); // the local participant's LiveKit identity
constexpr std::int64_t kUid = 11;                 // and its user number in the room
const QString kServer;                            // the server sends without an identity
const QString kMember = QStringLiteral("1012");
const QString kAsr = QStringLiteral("asr-1");
const QString kJsonTopic = QStringLiteral("qv-control");

// The bare form: the message type travels inside the JSON itself, whereas envelope() names the
// event beside the data.
QByteArray bytes(const Json &object)
{
    return QByteArray::fromStdString(object.dump());
}

// The last two arguments are the same for every envelope built here, so two envelopes differ only
// in their event and data.
QByteArray envelope(const QString &event, const Json &data)
{
    return RoomSignaling::encode(event, RoomSignaling::kindMeeting, RoomSignaling::Data(data), QString(), 1).toUtf8();
}

// A participant's model on the hub, a member and a transcription participant beside it, and the
// server's own data; every delivery waits until the model's engine has handed the message on.
class MeetingNativeRoomDispatchTest : public qv::test::MeetingNativeRoomHarness {
protected:
    // Called anew for each case of a table, because expectations such as "one message shown" or
    // "not locked" assume that nothing is left over from the case before.
    Model &joined(const QString &role = QStringLiteral("participant"))
    {
        auto join = joinData(kIdentity);
        join.uid = kUid;
        join.role = role;
        Model &model = joinRoom(join);
        // A non-fatal check, since GoogleTest's ASSERT macros return without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_EQ(model.phase(), Model::Phase::inRoom);
        delivered_ = 0;
        auto wired = model.engine().onData;
        // The lambda holds its own copy of the original handler, because the member it was read
        // from is overwritten here. It calls that handler before counting: a risen count then
        // means the model has finished with the message, not merely that it arrived.
        model.engine().onData = [this, wired](const QString &topic, const QByteArray &data, const QString &sender) {
            wired(topic, data, sender);
            ++delivered_;
        };
        return model;
    }
    // A room of the hub that sends as `identity`.
    std::shared_ptr<livekit::Room> peer(const QString &identity)
    {
        // Looking up a new identity inserts an empty pointer, and the reference lets the room
        // created below land in the map. Later sends by that identity reuse the open connection.
        auto &room = peers_[identity];
        if (!room) {
            room = livekit::Room::create();
            // The identity is fixed by the token, so what the model sees as the sender does not
            // depend on anything written in the payload.
            const auto token = hub_->issueToken({identity, identity}).value();
            const auto joined = awaitCompletion<qv::Result<void>>(
                [&](auto done) { room->connect(hub_->url(), token, std::nullopt, done); }, kWait);
            EXPECT_TRUE(joined && joined->ok());
        }
        return room;
    }
    // Sends `payload` on `topic` from `from` and waits until the model has taken it.
    void deliver(const QString &from, const QString &topic, const QByteArray &payload)
    {
        // Read before sending, as the message may be handled before the wait below begins. Read
        // afterwards, the count could already include it and the wait would run out.
        const int before = delivered_;
        // An empty sender goes out through the hub itself; any other name goes through a room
        // connected under that identity.
        if (from.isEmpty()) {
            hub_->sendData(payload, topic);
        } else {
            const auto sent = awaitCompletion<qv::Result<void>>([&](auto done) {
                peer(from)->localParticipant()->publishData(payload, livekit::DataPublishOptions {{}, topic, true},
                                                            done);
            });
            // A fatal assertion in a helper leaves only the helper: the test is marked as failed
            // but carries on with its next statement.
            ASSERT_TRUE(sent && sent->ok());
        }
        ASSERT_TRUE(waitUntil([&] { return delivered_ > before; }, kWait));
    }
    void deliver(const QString &from, const Json &object) { deliver(from, kJsonTopic, bytes(object)); }

    // The peers are connected to the harness's hub, so each is disconnected and waited for before
    // the base class takes its own parts down.
    void TearDown() override
    {
        for (auto &[identity, room] : peers_)
            awaitCompletion<qv::Result<void>>([&](auto done) { room->disconnect(done); }, kWait);
        peers_.clear();
        MeetingNativeRoomHarness::TearDown();
    }

    // Connected senders by identity, opened on first use and kept across the cases of one test.
    std::map<QString, std::shared_ptr<livekit::Room>> peers_;
    // Messages that the current model's handler has returned from; set back to zero whenever a
    // test wires another model.
    int delivered_ = 0;
};

// One message of each type with what shows that the model acted on it.
struct Kind {
    const char *type;
    Json payload;
    // Has to be false for a freshly joined model, otherwise a refused message could not be told
    // from an accepted one.
    std::function<bool(const MeetingNativeRoomModel &)> acted;
};

// Every payload names its own type, so the same object serves as bare JSON and as the data of an
// envelope. The values are chosen to differ from a new model's state: host 99, for instance, can
// only have come from the message.
std::vector<Kind> kinds()
{
    using M = const MeetingNativeRoomModel &;
    return {
        {"chat",
         {{"type", "chat"}, {"uid", "5"}, {"name", "甲"}, {"text", "你好"}},
         [](M m) { return m.chat().messages().size() == 1; }},
        {"transcript",
         {{"type", "transcript"}, {"uid", 5}, {"name", "甲"}, {"text", "一句话"}, {"final", true}},
         [](M m) { return m.transcript().size() == 1; }},
        {"state", {{"type", "state"}, {"asr", true}}, [](M m) { return m.asrOn(); }},
        {"mic-policy",
         {{"type", "mic-policy"}, {"action", "mute_all"}, {"locked", true}},
         [](M m) { return m.micLocked(); }},
        {"role-policy",
         {{"type", "role-policy"}, {"hostUserId", 99}},
         [](M m) { return m.roster().rolePolicy() && m.roster().rolePolicy()->hostUserId == 99; }},
        {"member-action",
         {{"type", "member-action"}, {"action", "unmute-request"}, {"target", "11"}, {"requestId", "r1"}},
         [](M m) { return m.unmuteRequest().has_value(); }},
        {"meeting-extended",
         {{"type", "meeting-extended"}, {"endAt", 1'900'000'000}},
         [](M m) { return m.join().info.endAt == 1'900'000'000; }},
        {"video-policy",
         {{"type", "video-policy"}, {"enabled", true}, {"gate", true}, {"standby", true}},
         [](M m) { return m.clock().localStandby(); }},
    };
}

TEST_F(MeetingNativeRoomDispatchTest, EachTypeIsTakenOnlyFromTheSendersItMayComeFrom)
{
    // Chat from anyone; transcript and state from the server or a transcription participant;
    // everything else from the server alone.
    const std::map<std::string, std::set<QString>> senders = {
        {"chat", {kServer, kMember, kAsr}}, {"transcript", {kServer, kAsr}}, {"state", {kServer, kAsr}}};
    // Eight types from three senders give 24 cases, each with its own model.
    for (const Kind &kind : kinds()) {
        for (const QString &from : {kServer, kMember, kAsr}) {
            SCOPED_TRACE(std::string(kind.type) + " from " + (from.isEmpty() ? "the server" : from.toStdString()));
            const auto allowed = senders.find(kind.type);
            // A type without an entry in the map falls to the server-only rule: "mic-policy" is
            // not found, so only the empty sender counts. "transcript" is found, and its set holds
            // asr-1 but not 1012.
            const bool taken = allowed == senders.end() ? from.isEmpty() : allowed->second.contains(from);
            Model &model = joined();
            deliver(from, kind.payload);
            EXPECT_EQ(kind.acted(model), taken);
        }
    }
}

TEST_F(MeetingNativeRoomDispatchTest, EnvelopesCarryOnlyTheSixDeduplicatedTypes)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.type);
        const QString type = QString::fromLatin1(kind.type);
        // The expectation is read from the model's own list, so a type added to or removed from
        // that list changes what is expected here without an edit to this test.
        const bool carried = Model::signalingEvents().contains(type);
        Model &model = joined();
        deliver(kServer, RoomSignaling::topic, envelope(type, kind.payload));
        EXPECT_EQ(kind.acted(model), carried);
        if (!carried) {
            // The same payload as JSON takes effect, every time it comes.
            deliver(kServer, kind.payload);
            EXPECT_TRUE(kind.acted(model));
        }
    }
}

// A repeat is dropped up to and including 800 ms after the first message and shown again from 801
// ms. The topic of a bare message plays no part, an envelope and its bare copy count as one
// message in either order, and a different text is a different message even with no gap. A member
// can be the sender throughout because chat is open to anyone.
TEST_F(MeetingNativeRoomDispatchTest, DuplicatesWithinTheWindowAreDroppedInBothForms)
{
    const Json chat = {{"type", "chat"}, {"uid", "5"}, {"name", "甲"}, {"text", "一次"}};
    const struct {
        const char *what;
        QString firstTopic;
        QByteArray first;
        std::int64_t gapMs;
        QString secondTopic;
        QByteArray second;
        // Chat messages on the model after both deliveries: 1 if the second was dropped, 2 if both
        // were shown.
        std::size_t shown;
    } cases[] = {
        {"the same JSON 800 ms later", kJsonTopic, bytes(chat), 800, kJsonTopic, bytes(chat), 1},
        {"the same JSON 801 ms later", kJsonTopic, bytes(chat), 801, kJsonTopic, bytes(chat), 2},
        {"the same JSON 900 ms later", QStringLiteral("chat"), bytes(chat), 900, kJsonTopic, bytes(chat), 2},
        {"envelope, then its legacy copy", RoomSignaling::topic, envelope("chat", chat), 300, QStringLiteral("chat"),
         bytes(chat), 1},
        {"legacy copy, then the envelope", QStringLiteral("chat"), bytes(chat), 300, RoomSignaling::topic,
         envelope("chat", chat), 1},
        {"another text", kJsonTopic, bytes(chat), 0, kJsonTopic,
         bytes({{"type", "chat"}, {"uid", "5"}, {"name", "甲"}, {"text", "两次"}}), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &model = joined();
        deliver(kMember, c.firstTopic, c.first);
        // The first delivery has already been handled at this point, so the whole gap lies between
        // the two messages.
        business_.time.advance(std::chrono::milliseconds(c.gapMs));
        deliver(kMember, c.secondTopic, c.second);
        EXPECT_EQ(model.chat().messages().size(), c.shown);
    }
}

// The clock is not advanced between the three sends. If a refused copy were remembered as already
// seen, the server's identical policy would be dropped as a repeat and the microphone would stay
// unlocked, letting any member block the host's orders.
TEST_F(MeetingNativeRoomDispatchTest, AForgedCopyNeitherActsNorSpendsTheServersKey)
{
    Model &model = joined();
    const Json policy = {{"type", "mic-policy"}, {"action", "mute_all"}, {"locked", true}};
    deliver(kMember, RoomSignaling::topic, envelope("mic-policy", policy));
    deliver(kMember, policy);
    EXPECT_FALSE(model.micLocked());
    deliver(kServer, policy);
    EXPECT_TRUE(model.micLocked()) << "the server's message within the window still counts";
}

TEST_F(MeetingNativeRoomDispatchTest, BadBytesAreDropped)
{
    Model &model = joined();
    // "[1,2]" and "\"chat\"" are valid JSON but not objects; the other three do not parse at all.
    // Each goes out on both topics, so the bare and the envelope path both have to cope with it.
    for (const QByteArray &data : {QByteArray("\xff\xfe{\"type\":\"chat\"}"), QByteArray("[1,2]"),
                                   QByteArray("\"chat\""), QByteArray("{\"type\":"), QByteArray()}) {
        deliver(kServer, kJsonTopic, data);
        deliver(kServer, RoomSignaling::topic, data);
    }
    // Here the structure is sound and only the text is not: 0xC3 opens a two-byte UTF-8 sequence
    // that the closing quote cuts short. The message is dropped whole, with no chat line showing a
    // repaired text.
    deliver(kServer, RoomSignaling::topic, QByteArray("{\"v\":2,\"t\":\"chat\",\"data\":{\"text\":\"\xc3\"}}"));
    deliver(kServer, kJsonTopic, QByteArray("{\"type\":\"chat\",\"uid\":\"5\",\"text\":\"\xc3\"}"));
    EXPECT_TRUE(model.chat().messages().empty());
    EXPECT_EQ(model.phase(), Model::Phase::inRoom);
}

// The server addresses a member action to its member alone: what "target" says is not compared.
TEST_F(MeetingNativeRoomDispatchTest, MemberActionsAreTheLocalParticipantsWhateverTheirTarget)
{
    // The values cover the local user number as text and as a number, the LiveKit identity,
    // another user's number and an empty text. Null stands for a message without the member, as
    // the key is added only for other values.
    for (const Json &target : {Json("11"), Json("1011"), Json("12"), Json(11), Json(nullptr), Json("")}) {
        SCOPED_TRACE(target.dump());
        Model &model = joined();
        Json action = {{"type", "member-action"}, {"action", "unmute-request"}};
        if (!target.is_null())
            action["target"] = target;
        deliver(kServer, action);
        EXPECT_TRUE(model.unmuteRequest().has_value());
    }
    {
        Model &model = joined();
        // Clears what the loop above may have left, since the list below is compared as a whole.
        notices_.clear();
        deliver(kServer, {{"type", "member-action"}, {"action", "mute-mic"}});
        deliver(kServer, {{"type", "member-action"}, {"action", "renamed"}, {"name", "小王"}, {"by", "9"}});
        // Sent twice with no time between and on a topic used nowhere else. Both notices are
        // expected, so member actions are neither dropped as repeats nor tied to a topic name.
        deliver(kServer, QStringLiteral("x"), bytes({{"type", "member-action"}, {"action", "camera-off"}}));
        deliver(kServer, QStringLiteral("x"), bytes({{"type", "member-action"}, {"action", "camera-off"}}));
        EXPECT_EQ(notices_, (QStringList {"你已被主持人静音", "成员名已改为「小王」", "你已被主持人关闭摄像头",
                                          "你已被主持人关闭摄像头"}));
        // No text is sent along, so the model's own wording becomes the final text. The phase is
        // checked without waiting, which requires the handler itself to end the room.
        deliver(kServer, {{"type", "member-action"}, {"action", "removed"}});
        EXPECT_EQ(model.phase(), Model::Phase::ended);
        EXPECT_EQ(model.finalText(), "你已被移出会议");
    }
}

TEST_F(MeetingNativeRoomDispatchTest, MemberActionsForTheLocalParticipant)
{
    // Works on its own copy of the members and addresses the action to user number 11, the local
    // participant.
    const auto action = [](Json members) {
        members["type"] = "member-action";
        members["target"] = "11";
        return members;
    };
    {
        Model &model = joined();
        deliver(kServer, action({{"action", "unmute-request"}}));
        ASSERT_TRUE(model.unmuteRequest());
        // The request named neither a person nor an id, so these are the model's fallbacks.
        EXPECT_EQ(model.unmuteRequest()->byName, "主持人");
        EXPECT_EQ(model.unmuteRequest()->requestId, "");
        // Of the three renames only the last gives a notice: the first was made by the local user,
        // number 11, and the second has an empty name. The stop-share further down gives none
        // either, which leaves three notices for six messages.
        deliver(kServer, action({{"action", "renamed"}, {"name", "新名"}, {"by", "11"}}));
        deliver(kServer, action({{"action", "renamed"}, {"name", ""}, {"by", "3"}}));
        deliver(kServer, action({{"action", "renamed"}, {"name", "新名"}, {"by", "3"}}));
        deliver(kServer, action({{"action", "unmute-accepted"}}));
        deliver(kServer, action({{"action", "unmute-declined"}}));
        deliver(kServer, action({{"action", "stop-share"}}));
        EXPECT_EQ(notices_, (QStringList {"成员名已改为「新名」", "对方已同意解除静音", "对方拒绝解除静音"}));
        deliver(kServer, action({{"action", "removed"}}));
        EXPECT_EQ(model.phase(), Model::Phase::ended);
        EXPECT_EQ(model.finalText(), "你已被移出会议");
    }
    {
        Model &model = joined();
        notices_.clear();
        deliver(kServer, action({{"action", "camera-on"}}));
        // The camera starts after the handler has returned, hence the wait. Switching it off,
        // further down, is expected to show at once.
        ASSERT_TRUE(waitUntil([&] { return model.cameraActive(); }, kWait));
        EXPECT_GT(model.cameraOnAt(), 0);
        // The camera is already on, yet the notice appears again; it follows the order, not a
        // change of state.
        deliver(kServer, action({{"action", "camera-on"}}));
        deliver(kServer, action({{"action", "camera-off"}}));
        EXPECT_FALSE(model.cameraActive());
        EXPECT_EQ(notices_,
                  (QStringList {"你已被主持人打开摄像头", "你已被主持人打开摄像头", "你已被主持人关闭摄像头"}));
        // A text sent with the removal replaces the default wording.
        deliver(kServer, action({{"action", "removed"}, {"text", "请离开"}}));
        EXPECT_EQ(model.finalText(), "请离开");
    }
}

TEST_F(MeetingNativeRoomDispatchTest, MicPolicyNeedsItsOwnTypeAndSparesManagers)
{
    {
        Model &model = joined();
        deliver(kServer, RoomSignaling::topic, envelope("mic-policy", {{"action", "mute_all"}, {"locked", true}}));
        EXPECT_FALSE(model.micLocked()) << "an envelope's data without its type changes nothing";
        EXPECT_TRUE(notices_.isEmpty());
        // Two parts of one message are judged separately: the lock applies to the room, while the
        // grant is for user 12 and must not be announced to user 11.
        deliver(kServer, {{"type", "mic-policy"}, {"action", "allow"}, {"target", "12"}, {"locked", true}});
        EXPECT_TRUE(model.micLocked());
        EXPECT_TRUE(notices_.isEmpty()) << "another member's grant";
        deliver(kServer, {{"type", "mic-policy"}, {"action", "open_all"}, {"locked", false}});
        EXPECT_FALSE(model.micLocked());
        EXPECT_EQ(notices_, QStringList {"主持人已恢复全员开麦"});
    }
    {
        Model &model = joined(QStringLiteral("host"));
        // The microphone is on before the policy arrives, so that a wrongly applied mute would
        // have something to switch off.
        model.controls().toggleMic();
        ASSERT_TRUE(waitUntil([&] { return model.micActive(); }, kWait));
        notices_.clear();
        deliver(kServer, {{"type", "mic-policy"}, {"action", "mute_all"}, {"locked", true}});
        EXPECT_TRUE(notices_.isEmpty());
        // A condition that is never true makes this a plain 50 ms pause, giving a late mute time
        // to show before the check.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_TRUE(model.micActive()) << "a host keeps speaking";
    }
}

TEST_F(MeetingNativeRoomDispatchTest, MeetingExtendedUpdatesTheEndAndTellsOthersOnly)
{
    const std::int64_t end = 1'900'000'000;
    // End times are in seconds. With minutes at 0 the notice takes them from the shift of the end:
    // 600 / 60 = 10. An extension by the local user, number 11, still moves the end but gives no
    // notice, and an unchanged end gives none either.
    const struct {
        const char *what;
        Json members;
        std::int64_t endAt;
        QStringList notices;
    } cases[] = {
        {"by the host, no minutes",
         {{"by", "3"}, {"byRole", "host"}, {"minutes", 0}},
         end + 600,
         {"主持人已延长会议 10 分钟,新的结束时间 " + MeetingNativeApi::timeText(end + 600)}},
        {"by an admin",
         {{"by", "3"}, {"byRole", "admin"}, {"minutes", 15}},
         end + 900,
         {"管理员已延长会议 15 分钟,新的结束时间 " + MeetingNativeApi::timeText(end + 900)}},
        {"by someone else",
         {{"byRole", "participant"}},
         end + 60,
         {"会议已延时,新的结束时间 " + MeetingNativeApi::timeText(end + 60)}},
        {"by the local participant", {{"by", "11"}, {"byRole", "host"}}, end + 600, {}},
        {"an end equal to the current one", {{"by", "3"}, {"byRole", "host"}}, end, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // joined() sets no end time, so this test joins by itself and has to install the delivery
        // counter too; without it deliver() would wait in vain.
        auto join = joinData(kIdentity);
        join.uid = kUid;
        join.info.endAt = end;
        Model &model = joinRoom(join);
        auto wired = model.engine().onData;
        delivered_ = 0;
        model.engine().onData = [this, wired](const QString &t, const QByteArray &d, const QString &s) {
            wired(t, d, s);
            ++delivered_;
        };
        notices_.clear();
        Json message = c.members;
        message["type"] = "meeting-extended";
        message["endAt"] = c.endAt;
        // 25 matches none of the shifts in the table, so finding it on the model shows that the
        // total is taken from the message and not added up.
        message["extendedMinutes"] = 25;
        // The division drops up to 999 ms, hence the tolerance below. At 5,400 ms the message says
        // 35 s, and 35,000 - 5,400 gives an offset of 29,600.
        message["serverTime"] = business_.time.nowMs() / 1000 + 30;
        deliver(kServer, message);
        EXPECT_EQ(model.join().info.endAt, c.endAt);
        EXPECT_EQ(model.join().info.extendedMinutes, 25);
        EXPECT_NEAR(model.clock().serverOffsetMs(), 30'000, 1000);
        EXPECT_EQ(notices_, c.notices);
        EXPECT_EQ(model.clock().endMarks(), RoomEndReminderPlan::Marks {});
        EXPECT_FALSE(model.clock().endReminderDue());
    }
}

// The grant turns the microphone on at the first of nine checks, 250 ms apart, that finds the
// LiveKit permission.
TEST_F(MeetingNativeRoomDispatchTest, AGrantSwitchesTheMicrophoneOnOnceThePermissionArrives)
{
    // Checks fall at 0, 250 and so on up to 2000 ms. A permission at 900 is found at 1000, one at
    // 1900 by the last check, and one at 2100 comes after all nine.
    const struct {
        std::int64_t permittedAtMs;
        std::optional<std::int64_t> onAtMs;
    } cases[] = {{900, 1000}, {1900, 2000}, {2100, std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.permittedAtMs);
        Model &model = joined();
        livekit::ParticipantPermissions muted;
        muted.canPublishSources = {livekit::TrackSource::Camera};
        ASSERT_TRUE(hub_->setPermissions(kIdentity, muted).ok());
        const auto local = model.engine().room()->localParticipant();
        // The restriction must have reached the client before the grant is sent, or the first
        // check would still see the old permission and switch on at once.
        ASSERT_TRUE(waitUntil([&] { return local->permissions() == muted; }, kWait));
        notices_.clear();
        deliver(kServer, {{"type", "mic-policy"}, {"action", "allow"}, {"target", "11"}});
        EXPECT_EQ(notices_, QStringList {"主持人/管理员已给你开麦"});

        // Stops at every check and when the permission comes.
        std::set<std::int64_t> stops {c.permittedAtMs};
        // Goes on past the last check at 2000 ms, so that a microphone switched on late would be
        // noticed. The set keeps the stops in order and merges a permission time that equals a
        // check.
        for (std::int64_t at = 0; at <= 3000; at += 250)
            stops.insert(at);
        std::optional<std::int64_t> onAt;
        std::int64_t now = 0;
        for (const std::int64_t at : stops) {
            // Advances by the difference only: from 750 to 900 is 150 ms, then 100 ms to the check
            // at 1000.
            business_.time.advance(std::chrono::milliseconds(at - now));
            now = at;
            if (at == c.permittedAtMs) {
                ASSERT_TRUE(hub_->setPermissions(kIdentity, {}).ok());
                // The harness clock stands still while the change travels, so by that clock the
                // permission arrives at exactly the time in the table.
                ASSERT_TRUE(waitUntil([&] { return local->permissions() == livekit::ParticipantPermissions {}; }));
            }
            // Starting the microphone takes real time, so every stop allows up to 300 ms. Running
            // out is the normal result at stops where nothing should happen.
            if (waitUntil([&] { return model.micActive(); }, std::chrono::milliseconds(300))) {
                onAt = at;
                break;
            }
        }
        EXPECT_EQ(onAt, c.onAtMs);
        EXPECT_EQ(notices_, QStringList {"主持人/管理员已给你开麦"}) << "no notice when the checks run out";
    }
}

} // namespace
