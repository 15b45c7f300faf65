/*
 * Drives a SignalClient through joins, pings, socket drops, resumes and leaves, first against a
 * room server process and then against a scripted WebSocket. A Peer bundles the client with its
 * own virtual clock and a Recorder as delegate, while an Outcome takes the result of a single join
 * or resume. Both are filled from callbacks and read by the test thread under a mutex, so the
 * tests poll them with waitUntil instead of reading once. Network traffic runs in real time and
 * only the client's timers follow the virtual clock, so a test first waits for the exchange to get
 * far enough and then advances the time.
 */
#include "livekit/network/SignalClient.h"

#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/WebSocketFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace livekit::network;
namespace proto = livekit::proto;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;

namespace {

// Everything a client's delegate heard, readable from the test thread.
class Recorder final : public SignalClientDelegate {
public:
    // One update can carry several participants. They are flattened into a single list in order of
    // arrival, which is what lets update() find the newest by searching from the back.
    void onParticipantUpdate(const proto::ParticipantUpdate &update) override
    {
        std::lock_guard guard(lock_);
        for (const auto &info : update.participants())
            updates_.push_back(info);
    }
    // Only the number is kept, since the tests ask whether an offer came and not what it said.
    void onOffer(const proto::SessionDescription &) override
    {
        std::lock_guard guard(lock_);
        ++offers_;
    }
    void onLeave(const proto::LeaveRequest &leave) override
    {
        std::lock_guard guard(lock_);
        leaves_.push_back(leave);
    }
    void onPong(std::int64_t) override
    {
        std::lock_guard guard(lock_);
        ++pongs_;
    }
    // Kept apart from the leaves, because tests check that a session ended by a leave is not
    // reported as a lost connection as well.
    void onConnectionLost(const qv::Error &error) override
    {
        std::lock_guard guard(lock_);
        losses_.push_back(error);
    }

    // The latest update about `identity` in `state`, if any.
    std::optional<proto::ParticipantInfo> update(const std::string &identity, proto::ParticipantInfo::State state) const
    {
        std::lock_guard guard(lock_);
        // The state is part of the match, so an older entry stays reachable after a newer one:
        // with JOINED and then DISCONNECTED recorded for bob, asking for either finds its own
        // entry.
        for (auto it = updates_.rbegin(); it != updates_.rend(); ++it)
            if (it->identity() == identity && it->state() == state)
                return *it;
        return std::nullopt;
    }
    int offers() const
    {
        std::lock_guard guard(lock_);
        return offers_;
    }
    int pongs() const
    {
        std::lock_guard guard(lock_);
        return pongs_;
    }
    // Returns a copy made under the lock, so a caller can look through it while further callbacks
    // append to the original.
    std::vector<proto::LeaveRequest> leaves() const
    {
        std::lock_guard guard(lock_);
        return leaves_;
    }
    std::vector<qv::Error> losses() const
    {
        std::lock_guard guard(lock_);
        return losses_;
    }

private:
    // Guards all the fields below; mutable so that the const readers can take it too.
    mutable std::mutex lock_;
    std::vector<proto::ParticipantInfo> updates_;
    std::vector<proto::LeaveRequest> leaves_;
    std::vector<qv::Error> losses_;
    int offers_ = 0;
    int pongs_ = 0;
};

// Waits for a completion that runs on the client's queue.
template <class T> class Outcome {
public:
    std::function<void(qv::Result<T>)> callback()
    {
        // Takes the same lock as wait(), which may be polling from the test thread when the
        // completion runs.
        return [this](qv::Result<T> result) {
            std::lock_guard guard(lock_);
            result_.emplace(std::move(result));
        };
    }
    // Gives an empty optional when no completion came in time, so a caller must check for a value
    // before looking at the result itself.
    std::optional<qv::Result<T>> wait()
    {
        // The return value is ignored because the optional read below already tells a timeout from
        // an answer. The limit is not tied to a Peer's virtual clock, so it runs out even when no
        // test advances that clock.
        waitUntil(
            [this] {
                // Locked for each poll only, so the completion can get in between two polls.
                std::lock_guard guard(lock_);
                return result_.has_value();
            },
            std::chrono::seconds(10));
        // The predicate's guard is gone by now, so the copy needs a lock of its own.
        std::lock_guard guard(lock_);
        return result_;
    }

private:
    std::mutex lock_;
    std::optional<qv::Result<T>> result_;
};

// A client on virtual time, so ping intervals and timeouts pass only when the test says so.
struct Peer {
    // The order of these members matters: http is built on time, and client on both. Destruction
    // runs in reverse, so the client goes first, while its clock, HTTP client and recorder still
    // exist.
    qv::test::VirtualTime time;
    qv::HttpClient http {time};
    Recorder recorder;
    SignalClient client {qv::Services {time, time, http}};

    Peer() { client.setDelegate(&recorder); }
    // Detaches the recorder before any member is destroyed, so the client's own teardown has no
    // delegate to report to.
    ~Peer() { client.setDelegate(nullptr); }

    qv::Result<proto::JoinResponse> join(const QString &url, const QString &token)
    {
        Outcome<proto::JoinResponse> outcome;
        client.join(url, token, {}, outcome.callback());
        auto result = outcome.wait();
        // A timeout becomes an ordinary failed result with a domain of its own, so callers check
        // ok() alone and the message tells it from an error of the client.
        return result ? *result
                      : qv::Result<proto::JoinResponse>(
                            qv::Error {QStringLiteral("test"), 0, QStringLiteral("no answer")});
    }
};

// All tests of this suite share one server process, started before the first and deleted after the
// last. They keep out of each other's way by using a room each, meet-1 to meet-4; a new test
// should take a new room, since joinNextTo() counts the participants.
class SignalClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new RoomServerProcess; }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    // Runs before every test, so a server that has died in between fails the next test here with
    // its output, before the body starts.
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->output().toStdString(); }

    static RoomServerProcess &server() { return *server_; }
    static qv::Result<proto::JoinResponse> join(Peer &peer, const QString &room, const QString &identity)
    {
        return peer.join(server().url(), server().joinToken(room, identity));
    }

    // Joins `newcomer` to a room whose only participant is `present`; each must see the other.
    static void joinNextTo(Peer &present, const std::string &presentIdentity, Peer &newcomer, const char *room,
                           const std::string &identity)
    {
        // An ASSERT that fails in here returns from this helper only; the calling test goes on
        // with its next line.
        const auto joined = join(newcomer, QString::fromLatin1(room), QString::fromStdString(identity));
        ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
        // The join answer lists the others and not the newcomer itself, so exactly one is
        // expected. This is how the newcomer sees the present one; the other direction arrives as
        // an update, awaited below.
        ASSERT_EQ(joined->other_participants_size(), 1);
        EXPECT_EQ(joined->other_participants(0).identity(), presentIdentity);
        EXPECT_TRUE(
            waitUntil([&] { return present.recorder.update(identity, proto::ParticipantInfo::JOINED).has_value(); }));
    }

    static RoomServerProcess *server_;
};

RoomServerProcess *SignalClientTest::server_ = nullptr;

TEST_F(SignalClientTest, JoinAnswersTheSessionAndPeersSeeEachOtherComeAndGo)
{
    Peer alice;
    const auto aliceJoin = join(alice, QStringLiteral("meet-1"), QStringLiteral("alice"));
    ASSERT_TRUE(aliceJoin.ok()) << aliceJoin.error().message.toStdString();
    EXPECT_EQ(aliceJoin->room().name(), "meet-1");
    EXPECT_TRUE(aliceJoin->room().sid().starts_with("RM_"));
    EXPECT_EQ(aliceJoin->participant().identity(), "alice");
    EXPECT_TRUE(aliceJoin->participant().sid().starts_with("PA_"));
    EXPECT_FALSE(aliceJoin->server_version().empty());
    EXPECT_TRUE(aliceJoin->subscriber_primary());
    // The client takes its ping timing from these two values, in seconds. The ping test below
    // relies on the 5 when it advances the clock by one interval.
    EXPECT_EQ(aliceJoin->ping_interval(), 5);
    EXPECT_EQ(aliceJoin->ping_timeout(), 15);
    EXPECT_TRUE(aliceJoin->other_participants().empty());
    // The subscriber offer follows the join.
    EXPECT_TRUE(waitUntil([&] { return alice.recorder.offers() >= 1; }));

    Peer bob;
    joinNextTo(alice, "alice", bob, "meet-1", "bob");

    bob.client.leave();
    ASSERT_TRUE(waitUntil([&] {
        return alice.recorder.update("bob", proto::ParticipantInfo::DISCONNECTED).has_value();
    })) << server().output().toStdString();
    // The wait above has seen this entry and the recorder removes nothing, so the optional holds a
    // value. The JOINED entry compared below is still found for the same reason.
    const auto gone = *alice.recorder.update("bob", proto::ParticipantInfo::DISCONNECTED);
    EXPECT_EQ(gone.disconnect_reason(), proto::CLIENT_INITIATED);
    EXPECT_GT(gone.version(), alice.recorder.update("bob", proto::ParticipantInfo::JOINED)->version());
    EXPECT_TRUE(bob.recorder.losses().empty()) << "a client's own leave is not a loss";
}

TEST_F(SignalClientTest, TheServerEndsSessionsWithAReason)
{
    // Two clients with the same identity in the same room: the second join makes the server end
    // the first session.
    Peer first;
    ASSERT_TRUE(join(first, QStringLiteral("meet-2"), QStringLiteral("carol")).ok());
    Peer second;
    ASSERT_TRUE(join(second, QStringLiteral("meet-2"), QStringLiteral("carol")).ok());
    ASSERT_TRUE(waitUntil([&] { return !first.recorder.leaves().empty(); }));
    EXPECT_EQ(first.recorder.leaves().front().reason(), proto::DUPLICATE_IDENTITY);

    // With the first session gone, the identity now means the second one alone, so the removal can
    // only reach that client.
    ASSERT_EQ(server().post(QStringLiteral("/twirp/livekit.RoomService/RemoveParticipant"),
                            {{"room", "meet-2"}, {"identity", "carol"}}),
              200);
    ASSERT_TRUE(waitUntil([&] { return !second.recorder.leaves().empty(); }));
    EXPECT_EQ(second.recorder.leaves().front().reason(), proto::PARTICIPANT_REMOVED);
    // Both ends were announced by a leave, so neither may show up as a connection loss too.
    EXPECT_TRUE(first.recorder.losses().empty());
    EXPECT_TRUE(second.recorder.losses().empty());
}

TEST_F(SignalClientTest, RefusedJoinsSayWhy)
{
    // Takes what follows the last colon: a URL ending in ":4000" gives "4000". The cases below
    // reuse the port so that they differ from the working URL in host or scheme only.
    const QString port = server().url().section(QLatin1Char(':'), -1);
    // The claims are in order, with the server's own key as issuer and an expiry far in the
    // future, but the token is signed with a different secret. That leaves the signature as the
    // reason for the refusal.
    const QString forged = RoomServerProcess::signToken({{"iss", RoomServerProcess::kApiKey},
                                                         {"sub", "mallory"},
                                                         {"exp", 4102444800},
                                                         {"video", {{"room", "meet-3"}, {"roomJoin", true}}}},
                                                        "not-the-secret");
    struct Case {
        const char *label;
        QString url;
        QString token;
        SignalError expected;
    };
    // The URL cases mark out the rule from both sides. Plain ws to loopback gets as far as trying
    // to connect, as the last case shows, while plain ws to another host is refused for its URL.
    // The https case is on loopback too, so there it is the scheme that decides.
    const std::vector<Case> cases = {
        {"forged token", server().url(), forged, SignalError::unauthorized},
        {"plain ws to another host", QStringLiteral("ws://example.com:%1").arg(port), forged, SignalError::insecureUrl},
        {"not a socket scheme", QStringLiteral("https://127.0.0.1:%1").arg(port), forged, SignalError::insecureUrl},
        {"nobody listening", QStringLiteral("ws://127.0.0.1:1"), forged, SignalError::cannotConnect},
    };
    for (const auto &c : cases) {
        // A new client for each case, so no state of one refused join carries over to the next.
        Peer peer;
        const auto result = peer.join(c.url, c.token);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_TRUE(isSignalError(result.error(), c.expected))
            << c.label << ": " << result.error().message.toStdString();
        // The token travels in the query of the request URL, so an error text that quoted the URL
        // would give it away.
        EXPECT_FALSE(result.error().message.contains(forged)) << c.label << ": the token must not be shown";
    }
}

TEST_F(SignalClientTest, PingsAtTheJoinIntervalAndResumesAfterASocketDrop)
{
    Peer dave;
    ASSERT_TRUE(join(dave, QStringLiteral("meet-4"), QStringLiteral("dave")).ok());
    // Exactly one ping interval, the 5 seconds the server announces in its join answer. The clock
    // jumps, but the pong crosses a real socket and has to be waited for.
    dave.time.advance(std::chrono::seconds(5));
    EXPECT_TRUE(waitUntil([&] { return dave.recorder.pongs() >= 1; }));

    // Cuts the socket without a leave, so the client sees a loss that it can resume from and not
    // an end of the session.
    ASSERT_EQ(server().post(QStringLiteral("/__test/dropSocket"), {{"room", "meet-4"}, {"identity", "dave"}}), 200);
    ASSERT_TRUE(waitUntil([&] { return !dave.recorder.losses().empty(); }));
    EXPECT_TRUE(isSignalError(dave.recorder.losses().front(), SignalError::connectionClosed));

    Outcome<proto::ReconnectResponse> resumed;
    dave.client.resume(resumed.callback());
    const auto result = resumed.wait();
    ASSERT_TRUE(result && result->ok()) << (result ? result->error().message.toStdString() : "no answer");

    // The same session goes on: newcomers are announced and pings are answered again.
    Peer erin;
    joinNextTo(dave, "dave", erin, "meet-4", "erin");
    // Read before the clock moves, because pongs from before the drop are still in the count. Only
    // one beyond this number shows that pinging goes on over the new socket.
    const int pongs = dave.recorder.pongs();
    dave.time.advance(std::chrono::seconds(5));
    EXPECT_TRUE(waitUntil([&] { return dave.recorder.pongs() > pongs; }));
}

// A scripted server for what the real one never does: fall silent, or answer out of turn.
class SignalHandshakeTest : public ::testing::Test {
protected:
    // The smallest join answer these tests need, with the ping times in seconds. The sid is the
    // one a later resume must send back, so changing it here means changing the expected request
    // in the resume test.
    static QByteArray joinResponse(int pingInterval, int pingTimeout)
    {
        proto::SignalResponse response;
        response.mutable_join()->mutable_participant()->set_sid("PA_scripted");
        response.mutable_join()->set_server_version("1.9.0");
        response.mutable_join()->set_ping_interval(pingInterval);
        response.mutable_join()->set_ping_timeout(pingTimeout);
        return QByteArray::fromStdString(response.SerializeAsString());
    }

    // Each test gets a fixture of its own, so connection indexes start at 0 in every test and
    // count up with each socket the client opens.
    qv::test::WebSocketFixture fixture;
};

TEST_F(SignalHandshakeTest, ASilentServerIsReportedAfterThePingTimeout)
{
    Peer peer;
    Outcome<proto::JoinResponse> joined;
    peer.client.join(fixture.url(), QStringLiteral("token"), {}, joined.callback());
    // sendBinary() addresses a connection by index, so connection 0 has to exist before anything
    // is sent on it.
    ASSERT_TRUE(waitUntil([&] { return fixture.connectionCount() == 1; }));
    // Compared as a prefix, which leaves room for further parameters after these.
    EXPECT_TRUE(fixture.requestTargets().front().startsWith(
        QStringLiteral("/rtc?access_token=token&auto_subscribe=1&sdk=cpp")));
    fixture.sendBinary(0, joinResponse(5, 15));
    const auto result = joined.wait();
    ASSERT_TRUE(result && result->ok());

    peer.time.advance(std::chrono::seconds(5));
    // A single interval produces two messages, the plain ping and then the newer ping_req, and the
    // lines below rely on that order.
    ASSERT_TRUE(waitUntil([&] { return fixture.messages().size() >= 2; }));
    proto::SignalRequest ping;
    proto::SignalRequest pingReq;
    ASSERT_TRUE(ping.ParseFromString(fixture.messages()[0].payload.toStdString()));
    ASSERT_TRUE(pingReq.ParseFromString(fixture.messages()[1].payload.toStdString()));
    // The clock has not moved since the ping was sent, so its timestamp must equal the current
    // virtual time.
    EXPECT_EQ(ping.ping(), peer.time.nowMs());
    EXPECT_EQ(pingReq.ping_req().timestamp(), peer.time.nowMs());

    // The first ping went out at 5 s. This takes the clock to 19 s without a loss, and one more
    // second makes 20 s, which is 5 + 15. So the timeout counts from the first unanswered ping and
    // not from the join, and the pings that fall due in between do not push it back.
    peer.time.advance(std::chrono::seconds(14));
    EXPECT_TRUE(peer.recorder.losses().empty());
    peer.time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return !peer.recorder.losses().empty(); }));
    EXPECT_TRUE(isSignalError(peer.recorder.losses().front(), SignalError::pingTimedOut));
}

TEST_F(SignalHandshakeTest, AHandshakeThatGoesWrongFailsTheJoin)
{
    proto::SignalResponse offerFirst;
    offerFirst.mutable_offer()->set_type("offer");
    proto::SignalResponse leaveFirst;
    leaveFirst.mutable_leave()->set_reason(proto::STATE_MISMATCH);
    struct Case {
        const char *label;
        std::optional<QByteArray> first; // nothing: the server stays silent
        SignalError expected;
    };
    const std::vector<Case> cases = {
        {"another message first", QByteArray::fromStdString(offerFirst.SerializeAsString()),
         SignalError::unexpectedResponse},
        {"a leave first", QByteArray::fromStdString(leaveFirst.SerializeAsString()), SignalError::refused},
        {"no message", std::nullopt, SignalError::joinTimedOut},
    };
    // The cases share one fixture and each opens exactly one socket, so the case index is also the
    // connection index: case 1 sends its leave on connection 1. A case that opened a second
    // socket, or none, would shift all those after it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        Peer peer;
        Outcome<proto::JoinResponse> joined;
        SignalOptions options;
        // The silent case advances the clock by this same amount, so the two must change together.
        options.joinTimeout = std::chrono::seconds(5);
        peer.client.join(fixture.url(), QStringLiteral("token"), options, joined.callback());
        // Counts open sockets only, as the total keeps growing from case to case.
        ASSERT_TRUE(waitUntil([&] { return fixture.openConnectionCount() == 1; })) << c.label;
        if (c.first)
            fixture.sendBinary(static_cast<int>(i), *c.first);
        else
            peer.time.advance(std::chrono::seconds(5));
        const auto result = joined.wait();
        ASSERT_TRUE(result && !result->ok()) << c.label;
        EXPECT_TRUE(isSignalError(result->error(), c.expected))
            << c.label << ": " << result->error().message.toStdString();
        // Also readies the next case: were this socket still open, the wait for one open
        // connection could be met by the old one.
        EXPECT_TRUE(waitUntil([&] { return fixture.openConnectionCount() == 0; }))
            << c.label << ": the socket must close";
    }
}

TEST_F(SignalHandshakeTest, ResumeAsksForTheSessionBySidAndTakesALeaveAsRefusal)
{
    Peer peer;
    Outcome<proto::JoinResponse> joined;
    peer.client.join(fixture.url(), QStringLiteral("token"), {}, joined.callback());
    ASSERT_TRUE(waitUntil([&] { return fixture.connectionCount() == 1; }));
    fixture.sendBinary(0, joinResponse(5, 15));
    ASSERT_TRUE(joined.wait()->ok());

    // Closed from the server's side without a leave, which the client must treat as a loss and not
    // as the end of the session.
    fixture.close(0, QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(waitUntil([&] { return !peer.recorder.losses().empty(); }));
    EXPECT_TRUE(isSignalError(peer.recorder.losses().front(), SignalError::connectionClosed));

    Outcome<proto::ReconnectResponse> resumed;
    peer.client.resume(resumed.callback());
    ASSERT_TRUE(waitUntil([&] { return fixture.connectionCount() == 2; }));
    // The sid comes from the scripted join answer, so the client must have kept it across the
    // loss.
    EXPECT_TRUE(fixture.requestTargets()[1].endsWith(QStringLiteral("&reconnect=1&sid=PA_scripted")));
    proto::SignalResponse leave;
    leave.mutable_leave()->set_reason(proto::STATE_MISMATCH);
    // The action asks for a reconnect, yet a leave that answers a resume still has to end that
    // resume as refused.
    leave.mutable_leave()->set_action(proto::LeaveRequest::RECONNECT);
    fixture.sendBinary(1, QByteArray::fromStdString(leave.SerializeAsString()));
    const auto result = resumed.wait();
    ASSERT_TRUE(result && !result->ok());
    EXPECT_TRUE(isSignalError(result->error(), SignalError::refused));
}

// What the session sends while its socket is down (an answer to an offer that came just before
// the drop, its candidates) goes out once it is resumed, in order; a fresh join forgets it.
TEST_F(SignalHandshakeTest, RequestsSentBetweenSocketsGoOutOnceResumed)
{
    Peer peer;
    Outcome<proto::JoinResponse> joined;
    peer.client.join(fixture.url(), QStringLiteral("token"), {}, joined.callback());
    ASSERT_TRUE(waitUntil([&] { return fixture.connectionCount() == 1; }));
    fixture.sendBinary(0, joinResponse(5, 15));
    ASSERT_TRUE(joined.wait()->ok());
    fixture.close(0, QWebSocketProtocol::CloseCodeGoingAway);
    // The client must know that its socket is gone before the requests below are made; otherwise
    // they could be written to the old socket and not be held.
    ASSERT_TRUE(waitUntil([&] { return !peer.recorder.losses().empty(); }));

    proto::SessionDescription answer;
    answer.set_type("answer");
    answer.set_sdp("v=0");
    // An arbitrary id by which the answer is recognised when it comes out on the second
    // connection.
    answer.set_id(7);
    peer.client.sendAnswer(answer);
    peer.client.sendTrickle(QStringLiteral("{}"), proto::SUBSCRIBER);

    Outcome<proto::ReconnectResponse> resumed;
    peer.client.resume(resumed.callback());
    ASSERT_TRUE(waitUntil([&] { return fixture.connectionCount() == 2; }));
    EXPECT_TRUE(fixture.messages().empty()) << "nothing before the server has taken the resume";
    proto::SignalResponse reconnect;
    // Sets no field of the reconnect message: merely asking for the mutable member selects it in
    // the union, and that is enough for the message to count as the server's acceptance.
    reconnect.mutable_reconnect();
    fixture.sendBinary(1, QByteArray::fromStdString(reconnect.SerializeAsString()));
    ASSERT_TRUE(resumed.wait()->ok());

    // Picks out what arrived on the second connection, in order. The whole list is parsed afresh
    // on each call, so it can serve both as the wait condition and for the checks after it.
    const auto received = [&] {
        std::vector<proto::SignalRequest> requests;
        for (const auto &message : fixture.messages()) {
            proto::SignalRequest request;
            if (message.connection == 1 && message.binary && request.ParseFromString(message.payload.toStdString()))
                requests.push_back(request);
        }
        return requests;
    };
    ASSERT_TRUE(waitUntil([&] { return received().size() >= 2; }));
    const auto requests = received();
    EXPECT_EQ(requests[0].answer().id(), 7);
    EXPECT_EQ(requests[1].trickle().target(), proto::SUBSCRIBER);

    // Held again, then a fresh join: the new session gets none of it.
    fixture.close(1, QWebSocketProtocol::CloseCodeGoingAway);
    // The recorder keeps the first loss, so the second one shows as a count of two.
    ASSERT_TRUE(waitUntil([&] { return peer.recorder.losses().size() >= 2; }));
    peer.client.sendAnswer(answer);
    Outcome<proto::JoinResponse> again;
    peer.client.join(fixture.url(), QStringLiteral("token"), {}, again.callback());
    ASSERT_TRUE(waitUntil([&] { return fixture.connectionCount() == 3; }));
    fixture.sendBinary(2, joinResponse(5, 15));
    ASSERT_TRUE(again.wait()->ok());
    // Acts as a marker. Held requests go out before later ones, so once something has arrived on
    // connection 2, an answer wrongly kept from the old session would be there to be found.
    peer.client.sendTrickle(QStringLiteral("{}"), proto::PUBLISHER);
    ASSERT_TRUE(waitUntil(
        [&] { return std::ranges::any_of(fixture.messages(), [](const auto &m) { return m.connection == 2; }); }));
    for (const auto &message : fixture.messages()) {
        proto::SignalRequest request;
        if (message.connection == 2 && request.ParseFromString(message.payload.toStdString()))
            EXPECT_FALSE(request.has_answer()) << "the old session's answer reached the new one";
    }
}

} // namespace
