/*
 * Runs the dev server's relay end to end: transports and raw text clients connect to a freshly
 * started server, and what arrives at one end is compared with what was sent at the other. The
 * fixture starts the server and seats a host and a participant in one class, and their room tokens
 * open the later joins. Transport callbacks append to a Heard under its mutex while the test body
 * polls it, so a step waits for the effect of the one before. Picture and sound are compared as
 * bytes, annotation traffic as JSON texts by their position in the order received.
 */
#include "platform/base/Json.h"
#include "sdk/ScreenShare/WsScreenShareTransport.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/RawRelayClient.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;
using Quorvane::ScreenShareRole;
using Quorvane::WsScreenShareTransport;
using qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::RawRelayClient;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

// Both seats join this one class, which is why host.roomId also serves for joins made with the
// participant's token.
const QString kClassNo = QStringLiteral("987654321");

// What one transport heard, in order.
struct Heard {
    // Mutable so that the const readers can lock. Tests that read the vectors directly must take
    // this lock themselves, because callbacks may still be appending.
    mutable std::mutex lock;
    // Holds each event flattened to one string with its arguments, such as "resize 1280x720" or
    // "replaced share-A>share-B", so a test matches the kind and the values together.
    std::vector<QString> events;
    std::vector<QByteArray> frames;
    std::vector<QByteArray> audio;

    void add(const QString &e)
    {
        std::lock_guard g(lock);
        events.push_back(e);
    }
    // Searches the whole history for an exact match. Once true it stays true, so it cannot tell a
    // repeated event from the first one and says nothing about order.
    bool has(const QString &e) const
    {
        std::lock_guard g(lock);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    std::size_t frameCount() const
    {
        std::lock_guard g(lock);
        return frames.size();
    }
    // The callbacks capture this object, so it must outlive their use. Tests declare the Heard
    // before the transport pointer, which releases the pointer first at the end of the scope.
    void attach(WsScreenShareTransport &t)
    {
        t.setOnFrame([this](const QByteArray &d) {
            std::lock_guard g(lock);
            frames.push_back(d);
        });
        t.setOnAudio([this](const QByteArray &d) {
            std::lock_guard g(lock);
            audio.push_back(d);
        });
        t.setOnResize([this](std::int64_t w, std::int64_t h) { add(QStringLiteral("resize %1x%2").arg(w).arg(h)); });
        t.setOnShareStarted([this](const QString &s) { add("started " + s); });
        t.setOnShareEnded([this](const QString &s) { add("ended " + s); });
        t.setOnShareReplaced([this](const QString &o, const QString &n) { add("replaced " + o + ">" + n); });
        // A disconnect without an error is recorded as "disconnected " with the trailing space, so
        // it never equals an entry that carries a reason.
        t.setOnDisconnected([this](const std::optional<Quorvane::QuorvaneError> &e) {
            add("disconnected " + (e ? e->reason : QString()));
        });
    }
};

QByteArray unit(std::initializer_list<int> header, int size, char fill)
{
    // The length is passed explicitly because the start code begins with zero bytes, at which a
    // plain C string would end.
    QByteArray out("\x00\x00\x00\x01", 4);
    for (int h : header)
        out.append(char(h));
    return out + QByteArray(size, fill);
}

// A keyframe access unit (VPS, SPS, PPS, IDR) and ordinary ones, as the relay sees them.
QByteArray keyframe(char fill)
{
    // In HEVC the unit type sits above the lowest bit of the first header byte: 0x40, 0x42 and
    // 0x44 give 32, 33 and 34 for the parameter sets, and 0x26 gives 19 for the IDR. With four
    // start code bytes and two header bytes each, the units add up to 26 + 36 + 12 + 5006 = 5080
    // bytes.
    return unit({0x40, 0x01}, 20, fill) + unit({0x42, 0x01}, 30, fill) + unit({0x44, 0x01}, 6, fill) +
           unit({0x26, 0x01}, 5000, fill);
}
QByteArray trailing(int size, char fill)
{
    // 0x02 gives type 1, an ordinary slice, so this unit does not open a new group of pictures.
    return unit({0x02, 0x01}, size, fill);
}

class DevServerRelayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start()); }

    // Can be called again within a test: emplace destroys the running session before it builds the
    // next, and both seats are taken anew. Transports and tokens from before the second call
    // belong to the old server, so join after it.
    bool start(const QStringList &arguments = {})
    {
        session.emplace(arguments);
        if (!session->listening() || session->relay.isEmpty())
            return false;
        host = seat(session->login());
        participant = seat(session->login(DevServerSession::kStudentPhone));
        return !host.roomToken.isEmpty() && !participant.roomToken.isEmpty();
    }

    // Yields a default ClassJoinData when the join fails or never completes. Its empty roomToken
    // is what start() looks for.
    MeetingNative::ClassJoinData seat(const QString &token)
    {
        const auto join = awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { session->api->joinClass(kClassNo, QString(), token, d); });
        return join && join->ok() ? join->value() : MeetingNative::ClassJoinData {};
    }

    // Connects to the host's room and returns once the relay has accepted or refused the join. A
    // refusal passes here too, so a test that depends on acceptance has to check for "connected"
    // itself; a different error reason runs into the timeout and is reported as a failure.
    std::shared_ptr<WsScreenShareTransport> joined(ScreenShareRole role, Heard &heard, const QString &sessionId,
                                                   const QString &token)
    {
        auto t = WsScreenShareTransport::create(session->relay);
        heard.attach(*t);
        t->connect(
            host.roomId, role, sessionId, token, [&heard] { heard.add("connected"); },
            [&heard](const Quorvane::QuorvaneError &e) { heard.add("error " + e.reason); });
        EXPECT_TRUE(waitUntil([&] { return heard.has("connected") || heard.has("error 服务器拒绝: unauthorized"); }));
        return t;
    }

    std::optional<qv::test::DevServerSession> session;
    MeetingNative::ClassJoinData host, participant;
};

TEST_F(DevServerRelayTest, SharesTravelByteIdenticalAndInOrderWithTheirEvents)
{
    Heard receiverHeard, senderHeard;
    auto receiver = joined(ScreenShareRole::receiver, receiverHeard, QString(), participant.roomToken);
    auto sender = joined(ScreenShareRole::sender, senderHeard, QStringLiteral("share-A"), host.roomToken);
    // Seeing the start proves that the receiver follows this share before the first frame is sent,
    // so the full sequence can be expected from it.
    ASSERT_TRUE(waitUntil([&] { return receiverHeard.has("started share-A"); }));

    sender->sendSize(1280, 720);
    std::vector<QByteArray> sentFrames {keyframe('k')};
    std::vector<QByteArray> sentAudio;
    // Sizes and fill bytes vary so that a lost, swapped or cut unit shows up in the comparison.
    // Payloads grow from 100 bytes at i = 0 to 1173 at i = 29, except for the two million bytes at
    // i = 7.
    for (int i = 0; i < 30; ++i) {
        sentFrames.push_back(trailing(i == 7 ? 2'000'000 : 100 + i * 37, char('a' + i % 26)));
        sentAudio.push_back(QByteArray(960, char(i)));
    }
    // The keyframe at index 0 goes alone; after that frame i is followed by sound i - 1, which
    // interleaves 31 frames with 30 sound packets.
    for (std::size_t i = 0; i < sentFrames.size(); ++i) {
        sender->sendFrame(sentFrames[i]);
        if (i > 0)
            sender->sendAudio(sentAudio[i - 1]);
    }
    ASSERT_TRUE(waitUntil([&] { return receiverHeard.frameCount() == sentFrames.size(); }, 20s));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard g(receiverHeard.lock);
        return receiverHeard.audio.size() == sentAudio.size();
    }));
    {
        // Vector equality checks count, order and content at once.
        std::lock_guard g(receiverHeard.lock);
        EXPECT_EQ(receiverHeard.frames, sentFrames);
        EXPECT_EQ(receiverHeard.audio, sentAudio);
    }
    EXPECT_TRUE(receiverHeard.has("resize 1280x720"));

    // A new sender's session takes the place of the running one, and its stop ends it.
    Heard secondHeard;
    // The first sender is still open here, so the receiver must hear one replacement naming both
    // sessions.
    auto second = joined(ScreenShareRole::sender, secondHeard, QStringLiteral("share-B"), host.roomToken);
    ASSERT_TRUE(waitUntil([&] { return receiverHeard.has("replaced share-A>share-B"); }));
    second->close();
    ASSERT_TRUE(waitUntil([&] { return receiverHeard.has("ended share-B"); }));
    // The receiver's own connection has to survive both the replacement and the end of the share.
    EXPECT_FALSE(receiverHeard.has("disconnected 屏幕共享连接断开"));
    sender->close();
    receiver->close();
}

TEST_F(DevServerRelayTest, LateReceiversAndResyncGetTheCurrentGroupOfPictures)
{
    Heard senderHeard;
    auto sender = joined(ScreenShareRole::sender, senderHeard, QStringLiteral("share-G"), host.roomToken);
    // The second keyframe must push this older group out of what the relay keeps. If it stayed,
    // the late receiver would get five frames and not three.
    const std::vector<QByteArray> stale {keyframe('x'), trailing(300, 'y')};
    const std::vector<QByteArray> gop {keyframe('k'), trailing(400, 'p'), trailing(500, 'q')};
    sender->sendSize(800, 600);
    for (const auto &f : stale)
        sender->sendFrame(f);
    for (const auto &f : gop)
        sender->sendFrame(f);
    sender->sendAudio(QByteArray(10, 's')); // sound is never kept
    // The receiver joins after the sender's queue has drained, so its frames have to come from
    // what the relay kept and not from frames still waiting to go out.
    ASSERT_TRUE(waitUntil([&] { return sender->sendQueueBytes() == 0; }));

    Heard late;
    auto receiver = joined(ScreenShareRole::receiver, late, QString(), participant.roomToken);
    ASSERT_TRUE(waitUntil([&] { return late.frameCount() == gop.size(); }));
    EXPECT_TRUE(late.has("started share-G"));
    EXPECT_TRUE(late.has("resize 800x600"));
    receiver->requestResync();
    // A resync sends the same three frames again, which brings the total to six: the kept group is
    // not used up by the first delivery.
    ASSERT_TRUE(waitUntil([&] { return late.frameCount() == 2 * gop.size(); }));
    std::lock_guard g(late.lock);
    std::vector<QByteArray> twice = gop;
    twice.insert(twice.end(), gop.begin(), gop.end());
    EXPECT_EQ(late.frames, twice);
    EXPECT_TRUE(late.audio.empty());
}

TEST_F(DevServerRelayTest, TheGroupOfPicturesCanBeWithheld)
{
    // SetUp has already started a server without the option; this call replaces it and refreshes
    // both seats.
    ASSERT_TRUE(start({QStringLiteral("--relay-withhold-gop")}));
    Heard senderHeard;
    auto sender = joined(ScreenShareRole::sender, senderHeard, QStringLiteral("share-W"), host.roomToken);
    sender->sendFrame(keyframe('k'));
    ASSERT_TRUE(waitUntil([&] { return sender->sendQueueBytes() == 0; }));
    Heard late;
    auto receiver = joined(ScreenShareRole::receiver, late, QString(), participant.roomToken);
    ASSERT_TRUE(waitUntil([&] { return late.has("started share-W"); }));
    receiver->requestResync();
    sender->sendFrame(trailing(10, 'n')); // a marker that arrives after the resync was answered
    // Frames arrive in order, so a group sent on the join or on the resync would put its keyframe
    // ahead of the marker. The first frame being the marker shows that neither happened.
    ASSERT_TRUE(waitUntil([&] { return late.frameCount() == 1; }));
    std::lock_guard g(late.lock);
    EXPECT_EQ(late.frames.front(), trailing(10, 'n'));
}

TEST_F(DevServerRelayTest, AJoinWithoutASeatOfThatRoomIsRefused)
{
    // Covers a token the server never issued and a join with an empty one.
    for (const QString &token : {QStringLiteral("not-a-token"), QString()}) {
        Heard heard;
        auto t = joined(ScreenShareRole::receiver, heard, QString(), token);
        // A refused join is reported twice, through the error callback that joined() waits for and
        // through this disconnect carrying the bare reason.
        ASSERT_TRUE(waitUntil([&] { return heard.has("disconnected unauthorized"); })) << token.toStdString();
        EXPECT_FALSE(heard.has("connected"));
    }
    // The host's token is genuine but belongs to another room, so the relay has to match token and
    // room. joined() always uses the host's room, hence the connect by hand.
    Heard other;
    auto t = WsScreenShareTransport::create(session->relay);
    other.attach(*t);
    t->connect(
        QStringLiteral("class-000000000"), ScreenShareRole::sender, QString(), host.roomToken,
        [&] { other.add("connected"); }, [&](const Quorvane::QuorvaneError &e) { other.add("error " + e.reason); });
    ASSERT_TRUE(waitUntil([&] { return other.has("error 服务器拒绝: unauthorized"); }));
}

// Writes neither seq, sessionId nor t. Where those appear in a received event, the relay has added
// them.
Json event(const char *eventId, Json data)
{
    return {
        {"type", "annot"}, {"clientId", "h"}, {"eventId", eventId}, {"op", "obj.upsert"}, {"data", std::move(data)}};
}

TEST_F(DevServerRelayTest, AnnotationEventsAreStampedForwardedAndReplayed)
{
    RawRelayClient owner(session->relay);
    // The number before the token is the last seq the client already has; 0 asks for the history
    // from its beginning.
    owner.send(RawRelayClient::annotJoin(host.roomId, "h", "sess-1", 0, host.roomToken));
    ASSERT_TRUE(owner.waitFor(1));
    EXPECT_EQ(owner.texts()[0],
              (Json {{"type", "joined"}, {"pong", true}, {"heartbeatMs", 2000}, {"sessionId", "sess-1"}}));

    RawRelayClient viewer(session->relay);
    viewer.send(RawRelayClient::annotJoin(host.roomId, "p", "sess-1", 0, participant.roomToken));
    ASSERT_TRUE(viewer.waitFor(1));
    EXPECT_EQ(viewer.texts()[0]["type"], "joined");

    // Control texts inside an event's data are data: forwarded as they are, not acted on.
    const Json tricky {
        {"id", "a"}, {"note", R"({"type":"error","code":401})"}, {"inner", {{"type", "session.changed"}}}};
    for (const char *id : {"h-e1", "h-e2", "h-e3"})
        owner.send(event(id, tricky));
    // The joined reply takes index 0, so event i is found at index i and should carry seq i.
    ASSERT_TRUE(viewer.waitFor(4));
    for (int i = 1; i <= 3; ++i) {
        Json got = viewer.texts()[std::size_t(i)];
        EXPECT_EQ(got["seq"], i);
        EXPECT_EQ(got["sessionId"], "sess-1");
        EXPECT_TRUE(got["t"].is_number_integer());
        EXPECT_EQ(got["data"], tricky);
        EXPECT_EQ(got["eventId"], "h-e" + std::to_string(i));
    }

    owner.sendRaw(QStringLiteral(R"({ "type" : "ping" })"));
    ASSERT_TRUE(owner.waitFor(2));
    // The ping followed the three events on the same connection, so an echo would have been placed
    // before the pong and index 1 would hold an event.
    EXPECT_EQ(owner.texts()[1], (Json {{"type", "pong"}})) << "the owner hears no echo of its own events";

    RawRelayClient resumed(session->relay);
    // Having seen seq 1, this client is sent the joined reply and then events 2 and 3, three texts
    // in total.
    resumed.send(RawRelayClient::annotJoin(host.roomId, "p2", "sess-1", 1, participant.roomToken));
    ASSERT_TRUE(resumed.waitFor(3));
    EXPECT_EQ(resumed.texts()[1]["seq"], 2);
    EXPECT_EQ(resumed.texts()[2]["seq"], 3);

    // The host's share sender with a new session moves the room's annotations to it.
    Heard senderHeard;
    auto sender = joined(ScreenShareRole::sender, senderHeard, QStringLiteral("sess-2"), host.roomToken);
    ASSERT_TRUE(viewer.waitFor(5));
    EXPECT_EQ(viewer.texts()[4], (Json {{"type", "session.changed"}, {"sessionId", "sess-2"}}));
    // The owner does not join again. Its next event is counted under the new session, where seq
    // starts over at 1.
    owner.send(event("h-e4", Json::object()));
    ASSERT_TRUE(viewer.waitFor(6));
    EXPECT_EQ(viewer.texts()[5]["seq"], 1);
    EXPECT_EQ(viewer.texts()[5]["sessionId"], "sess-2");

    RawRelayClient refused(session->relay);
    refused.send(RawRelayClient::annotJoin(host.roomId, "x", "sess-2", 0, QStringLiteral("forged")));
    ASSERT_TRUE(refused.waitFor(1));
    EXPECT_EQ(refused.texts()[0], (Json {{"type", "error"}, {"code", 401}, {"message", "unauthorized"}}));
    sender->close();
}

TEST_F(DevServerRelayTest, AParticipantsShareReplacesTheHostsButLeavesItsAnnotationsAlone)
{
    Heard watching, hostSending, participantSending;
    // The host watches through its own receiver, which hears the participant's share take over.
    auto receiver = joined(ScreenShareRole::receiver, watching, QString(), host.roomToken);
    // Uses the same session name as the annotations, so this share gives the relay no reason to
    // move them.
    auto hostShare = joined(ScreenShareRole::sender, hostSending, QStringLiteral("sess-1"), host.roomToken);
    RawRelayClient owner(session->relay);
    owner.send(RawRelayClient::annotJoin(host.roomId, "h", "sess-1", 0, host.roomToken));
    ASSERT_TRUE(owner.waitFor(1));
    owner.send(event("h-e1", Json {{"id", "a"}}));
    RawRelayClient viewer(session->relay);
    viewer.send(RawRelayClient::annotJoin(host.roomId, "p", "sess-1", 0, participant.roomToken));
    // Two texts arrive whether the event was kept before the viewer joined or forwarded just
    // after.
    ASSERT_TRUE(viewer.waitFor(2)) << "the joined and the kept event";

    auto participantShare =
        joined(ScreenShareRole::sender, participantSending, QStringLiteral("share-P"), participant.roomToken);
    // joined() also returns after a refusal, so acceptance is checked separately.
    ASSERT_TRUE(participantSending.has("connected"));
    ASSERT_TRUE(waitUntil([&] { return watching.has("replaced sess-1>share-P"); }));
    // The relay answers the ping after everything the share's join made it send.
    viewer.send(Json {{"type", "ping"}});
    ASSERT_TRUE(viewer.waitFor(3));
    EXPECT_EQ(viewer.texts()[2], (Json {{"type", "pong"}})) << "no session change reaches the canvas";

    RawRelayClient late(session->relay);
    // A fresh join reads the relay's stored state: had the participant's share moved the
    // annotations, the session would be share-P and the history gone.
    late.send(RawRelayClient::annotJoin(host.roomId, "p2", "sess-1", 0, participant.roomToken));
    ASSERT_TRUE(late.waitFor(2));
    EXPECT_EQ(late.texts()[0]["sessionId"], "sess-1");
    EXPECT_EQ(late.texts()[1].value("eventId", ""), "h-e1") << "the kept history is the host's still";
    participantShare->close();
    hostShare->close();
    receiver->close();
}

TEST_F(DevServerRelayTest, AnnotationEventsCarryTheClientIdOfTheSendersSeat)
{
    RawRelayClient owner(session->relay);
    owner.send(RawRelayClient::annotJoin(host.roomId, "h", "sess-1", 0, host.roomToken));
    RawRelayClient viewer(session->relay);
    viewer.send(RawRelayClient::annotJoin(host.roomId, "p", "sess-1", 0, participant.roomToken));
    // Both must be in the room before the first case, since either one may be the listener.
    ASSERT_TRUE(owner.waitFor(1) && viewer.waitFor(1));
    // The expected id is derived from the uid of the seat behind the room token, not from the
    // client id given in annotJoin.
    const std::string hostId = "mac-" + std::to_string(host.uid);
    const std::string participantId = "mac-" + std::to_string(participant.uid);
    struct Case {
        const char *name;
        RawRelayClient *from;
        RawRelayClient *to;
        std::string written; // "" leaves the key out
        std::string carried;
    };
    // In each row the id that arrives depends on who sends and not on what was written. A
    // participant writing the host's id still arrives under its own.
    const Case cases[] = {
        {"the host as itself", &owner, &viewer, hostId, hostId},
        {"the host under another name", &owner, &viewer, "h", hostId},
        {"a participant as itself", &viewer, &owner, participantId, participantId},
        {"a participant as the host", &viewer, &owner, hostId, participantId},
        {"a participant under a made-up owner", &viewer, &owner, "host-c", participantId},
        {"a participant without a client id", &viewer, &owner, "", participantId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json permission {{"type", "annot"},
                         {"eventId", std::string(c.name)},
                         {"op", "cmd.permission"},
                         {"data", {{"allowRemoteEdit", true}}}};
        if (!c.written.empty())
            permission["clientId"] = c.written;
        // Texts from earlier cases stay in the list, so the new event is looked up at the count
        // taken just before sending.
        const std::size_t heard = c.to->texts().size();
        c.from->send(permission);
        ASSERT_TRUE(c.to->waitFor(heard + 1));
        const Json &got = c.to->texts()[heard];
        EXPECT_EQ(got.value("clientId", ""), c.carried);
        EXPECT_EQ(got.value("eventId", ""), c.name) << "the rest goes as it was written";
        EXPECT_EQ(got["data"], permission["data"]);
    }
}

} // namespace
