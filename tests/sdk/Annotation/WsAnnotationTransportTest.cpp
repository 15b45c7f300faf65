/*
 * Runs a WsAnnotationTransport against a local WebSocket relay and a virtual clock, then compares
 * the callbacks it reported and the texts the relay received with what is expected. The fixture
 * holds the relay, the clock and a recorder; a transport is created and wired to the recorder,
 * taken through the join handshake, and then disturbed by closes, messages or elapsed time. Socket
 * traffic stays asynchronous in real time, so a test first waits for the effect it needs and only
 * then advances the clock. Connections are numbered from 0 in the order the relay accepts them.
 */
#include "sdk/Annotation/WsAnnotationTransport.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"
#include "tests/fixtures/LineLog.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/WebSocketFixture.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Quorvane::WsAnnotationTransport;
using qv::json::Json;
using qv::test::waitUntil;

// Compared as a whole string, so a ping with other spacing or extra keys would not be counted.
const QString kPing = QStringLiteral(R"({"type":"ping"})");
// The line a Recorder writes for a lost connection: its own "disconnected " prefix followed by the
// error's reason.
const QString kLost = QStringLiteral("disconnected 标注连接断开");

// Everything a transport reports, one line per callback, in arrival order.
class Recorder : public qv::test::LineLog {
public:
    // Must run before connect() so that no callback is missed, and again after close(), which
    // clears all three callbacks. The lambdas hold a pointer to this recorder, so it has to
    // outlive their use.
    void attach(WsAnnotationTransport &t)
    {
        t.setOnAnnot([this](const QString &text) { add("annot " + text); });
        t.setOnDisconnected([this](const std::optional<Quorvane::QuorvaneError> &e) {
            // A disconnect without an error is written as "-", which keeps it apart from an error
            // with some reason.
            add("disconnected " + (e ? e->reason : QStringLiteral("-")));
        });
        t.setOnSessionChanged([this](const QString &s) { add("session " + s); });
    }
    // Room and client are fixed; a test varies only what it passes. The success callback runs
    // again after every rejoin, so the number of "connected" lines counts joins, not calls of this
    // method.
    void connect(WsAnnotationTransport &t, std::optional<QString> session = QStringLiteral("sess-1"),
                 std::optional<QString> token = QStringLiteral("token-1"), std::int64_t sinceSeq = 0)
    {
        t.connect(
            QStringLiteral("room-1"), QStringLiteral("client-1"), session, token, sinceSeq,
            [this] { add("connected"); }, [this](const Quorvane::QuorvaneError &e) { add("error " + e.reason); });
    }
};

// gtest builds a new fixture for each test, so connection numbers and recorded lines start afresh.
// The transports are locals of the test bodies and are let go before these members are destroyed.
struct AnnotTransportTest : ::testing::Test {
    qv::test::WebSocketFixture relay;
    qv::test::VirtualTime time;
    Recorder events;

    // The relay answers every join with `joined`.
    void answerJoinsWith(const QString &joined)
    {
        // The reply is captured by value because the handler outlives this call. Anything but a
        // join, pings included, gets no answer, so the silence the transport measures grows until
        // a test sends something itself. Calling this again changes the answer for later joins.
        relay.setTextHandler([joined](int, const QString &text) {
            const auto message = qv::json::parse(text.toUtf8());
            return message.ok() && message->value("type", "") == "join" ? std::vector<QString> {joined}
                                                                        : std::vector<QString> {};
        });
    }

    // This default answer has no "pong", so the transport does not ping. Tests that want pings
    // replace it before they connect.
    AnnotTransportTest() { answerJoinsWith(QStringLiteral(R"({"type":"joined"})")); }

    // Creates and records but does not connect. The same virtual time fills both time arguments,
    // so one advance() moves everything the transport measures or schedules.
    std::shared_ptr<WsAnnotationTransport> make(const QString &url)
    {
        auto t = WsAnnotationTransport::create(url, {time, time});
        events.attach(*t);
        return t;
    }

    std::shared_ptr<WsAnnotationTransport> joined()
    {
        auto t = make(relay.url());
        // Counting from the present total lets a test call this twice: the second call waits for
        // 2, where a fixed 1 would already be met by the first join.
        const int before = events.count("connected");
        events.connect(*t);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(waitUntil([&] { return events.count("connected") == before + 1; }));
        return t;
    }

    // The texts the relay received on one connection, in order of arrival. Index 0 is the join,
    // since the transport sends that first.
    std::vector<QString> texts(int connection) const
    {
        std::vector<QString> out;
        for (const auto &m : relay.messages())
            if (m.connection == connection && !m.binary)
                out.push_back(QString::fromUtf8(m.payload));
        return out;
    }
    int pings(int connection) const
    {
        const auto all = texts(connection);
        return int(std::count(all.begin(), all.end(), kPing));
    }
    // The relay sends an event and the transport has handed it on.
    void hear(int connection, const QString &id)
    {
        // The id must be new within the test, as the wait below looks for exactly one line with
        // this text. Being heard also restarts the transport's count of silence. A failed ASSERT
        // here leaves only this helper, not the calling test.
        const QString text = QStringLiteral(R"({"type":"annot","op":"obj.delete","data":{"id":"%1"}})").arg(id);
        relay.sendText(connection, text);
        ASSERT_TRUE(waitUntil([&] { return events.count("annot " + text) == 1; }));
    }
    // Lets work posted by virtual-time ticks reach the sockets before a negative check.
    static void settle() { QTest::qWait(50); }
};

TEST_F(AnnotTransportTest, TheJoinCarriesTheRoomTheClientTheSessionAndTheSequence)
{
    struct Case {
        const char *name;
        std::optional<QString> session, token;
        std::int64_t sinceSeq;
        Json expected;
    };
    // A missing session is still sent, as an empty sessionId, while an empty token leaves
    // roomToken out altogether. Whole objects are compared, so an extra key fails too.
    const std::vector<Case> cases = {
        {"all set",
         QStringLiteral("sess-9"),
         QStringLiteral("secret"),
         42,
         {{"type", "join"},
          {"roomId", "room-1"},
          {"clientId", "client-1"},
          {"role", "annot"},
          {"sessionId", "sess-9"},
          {"sinceSeq", 42},
          {"pong", true},
          {"roomToken", "secret"}}},
        {"no session, empty token",
         std::nullopt,
         QString(),
         0,
         {{"type", "join"},
          {"roomId", "room-1"},
          {"clientId", "client-1"},
          {"role", "annot"},
          {"sessionId", ""},
          {"sinceSeq", 0},
          {"pong", true}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        auto t = make(relay.url());
        events.connect(*t, c.session, c.token, c.sinceSeq);
        // The recorder is not cleared between cases, so case 0 waits for one "connected" and case
        // 1 for two. In the same way case i owns connection i.
        ASSERT_TRUE(waitUntil([&] { return events.count("connected") == int(i) + 1; })) << c.name;
        EXPECT_EQ(qv::json::parse(texts(int(i))[0].toUtf8()).value(), c.expected) << c.name;
        // Ends this case's transport so that it cannot reconnect and shift the connection numbers
        // of the next one.
        t->close();
    }
}

TEST_F(AnnotTransportTest, ASinceSeqProviderIsAskedAtEveryAttempt)
{
    auto t = make(relay.url());
    // Atomic, so the provider may be asked on another thread while the test changes the value.
    std::atomic<std::int64_t> seen {7};
    t->setSinceSeqProvider([&] { return seen.load(); });
    // The 3 passed here must lose to the provider: the first join is expected to carry 7.
    events.connect(*t, QStringLiteral("s"), std::nullopt, 3);
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 1; }));
    // Changed before the connection drops, so the rejoin has to ask again to see 19.
    seen = 19;
    relay.close(0);
    ASSERT_TRUE(waitUntil([&] { return events.count(kLost) == 1; }));
    // Advancing before the task is queued would spend the second on nothing, and the wait for the
    // second join would run out.
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == 1; })); // the reconnection
    time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 2; }));
    // The default of -1 makes a join without sinceSeq fail instead of passing for a real number.
    EXPECT_EQ(qv::json::parse(texts(0)[0].toUtf8())->value("sinceSeq", -1), 7);
    EXPECT_EQ(qv::json::parse(texts(1)[0].toUtf8())->value("sinceSeq", -1), 19);
    t->close();
}

TEST_F(AnnotTransportTest, TheHeartbeatOfTheJoinedSetsThePingIntervalWithinOneToFiveSeconds)
{
    struct Case {
        QString joined;
        std::chrono::milliseconds interval;
    };
    for (const Case &c : {
             // 500 is raised to 1000 and 9000 lowered to 5000, while 3500 lies in the range and is
             // kept. A missing or non-numeric heartbeat falls back to 2000.
             Case {R"({"type":"joined","pong":true,"heartbeatMs":500})", 1000ms},
             Case {R"({"type":"joined","pong":true,"heartbeatMs":9000})", 5000ms},
             Case {R"({"type":"joined","pong":true,"heartbeatMs":3500})", 3500ms},
             Case {R"({"type":"joined","pong":true})", 2000ms},
             Case {R"({"type":"joined","pong":true,"heartbeatMs":"fast"})", 2000ms},
         }) {
        SCOPED_TRACE(c.joined.toStdString());
        // A server per case keeps connection 0 and the ping count free of earlier cases. The
        // handler refers to the loop's case, which lives as long as the server does.
        qv::test::WebSocketFixture server;
        server.setTextHandler([&](int, const QString &text) {
            return text.contains(QLatin1String(R"("type":"join")")) ? std::vector<QString> {c.joined}
                                                                    : std::vector<QString> {};
        });
        auto t = make(server.url());
        events.clear();
        events.connect(*t);
        ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 1; }));
        const auto pingsOf = [&] {
            int n = 0;
            for (const auto &m : server.messages())
                n += QString::fromUtf8(m.payload) == kPing;
            return n;
        };
        // Stops one millisecond short, for example at 3499 of 3500 ms, to show that no ping comes
        // early; the next millisecond must bring exactly one.
        time.advance(c.interval - 1ms);
        settle();
        EXPECT_EQ(pingsOf(), 0);
        time.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return pingsOf() == 1; }));
        // With the 5 s interval the second tick comes 10 s after the join, beyond the 6 s of
        // silence allowed. This event at 5 s brings the silence at that tick down to 5 s.
        const QString text = QStringLiteral(R"({"type":"annot","op":"laser"})");
        server.sendText(0, text); // heard, so the next tick pings again rather than reconnecting
        ASSERT_TRUE(waitUntil([&] { return events.count("annot " + text) == 1; }));
        time.advance(c.interval);
        ASSERT_TRUE(waitUntil([&] { return pingsOf() == 2; }));
        EXPECT_EQ(server.connectionCount(), 1);
        t->close();
    }
}

TEST_F(AnnotTransportTest, WithoutAHeartbeatItNeverPingsAndWaitsFifteenSecondsOfSilence)
{
    // A missing "pong" and a false one must behave alike.
    for (const QString &joined :
         {QStringLiteral(R"({"type":"joined"})"), QStringLiteral(R"({"type":"joined","pong":false})")}) {
        SCOPED_TRACE(joined.toStdString());
        qv::test::WebSocketFixture server;
        server.setTextHandler([&](int, const QString &text) {
            return text.contains(QLatin1String(R"("type":"join")")) ? std::vector<QString> {joined}
                                                                    : std::vector<QString> {};
        });
        events.clear();
        auto t = make(server.url());
        events.connect(*t);
        ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 1; }));
        time.advance(15s); // exactly 15 s of silence is not more than 15 s
        settle();
        ASSERT_EQ(server.openConnectionCount(), 1);
        const QString text = QStringLiteral(R"({"type":"annot","op":"laser"})");
        server.sendText(0, text);
        ASSERT_TRUE(waitUntil([&] { return events.count("annot " + text) == 1; }));
        time.advance(15s); // heard 15 s ago
        settle();
        EXPECT_EQ(server.openConnectionCount(), 1);
        // The last event came at 15 s and the clock now reaches 45 s, so the silence is 30 s and
        // the socket must be dropped.
        time.advance(15s);
        ASSERT_TRUE(waitUntil([&] { return server.closeCode(0).has_value(); }));
        EXPECT_EQ(server.closeCode(0), 1001);
        ASSERT_TRUE(waitUntil([&] { return events.count(kLost) == 1; }));
        for (const auto &m : server.messages())
            EXPECT_NE(QString::fromUtf8(m.payload), kPing);
        // Also stops the reconnection that follows the loss, before the next case moves the shared
        // clock.
        t->close();
    }
}

TEST_F(AnnotTransportTest, WithAHeartbeatSixSecondsOfSilenceForceAReconnection)
{
    // Pings every 1 s: the tick that finds more than 6 s of silence drops the socket.
    answerJoinsWith(QStringLiteral(R"({"type":"joined","pong":true,"heartbeatMs":500})"));
    auto fast = joined();
    // Ticks at 1 to 6 s send six pings. The last of them finds exactly 6 s of silence, which is
    // not yet too much.
    time.advance(6s);
    ASSERT_TRUE(waitUntil([&] { return pings(0) == 6; }));
    settle();
    EXPECT_FALSE(relay.closeCode(0).has_value());
    time.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return relay.closeCode(0).has_value(); }));
    EXPECT_EQ(relay.closeCode(0), 1001);
    // The tick at 7 s drops the socket instead of pinging, so the count stays at six.
    EXPECT_EQ(pings(0), 6);
    ASSERT_TRUE(waitUntil([&] { return events.count(kLost) == 1; }));
    // Without this the first transport would reconnect during the second half and take connection
    // 1.
    fast->close();

    // Pings every 5 s: the 6 s watchdog notices the silence first.
    answerJoinsWith(QStringLiteral(R"({"type":"joined","pong":true,"heartbeatMs":9000})"));
    auto slow = joined();
    // 9000 is lowered to 5000 ms, so the only ping so far is the one at 5 s.
    time.advance(5500ms);
    ASSERT_TRUE(waitUntil([&] { return pings(1) == 1; }));
    // Heard at 5.5 s. Without it the ping tick at 10 s would find 10 s of silence and drop the
    // socket before the watchdog could.
    hear(1, QStringLiteral("a"));
    time.advance(6500ms); // a ping at 10 s (heard 4.5 s before), the watchdog at 12 s (6.5 s)
    ASSERT_TRUE(waitUntil([&] { return relay.closeCode(1).has_value(); }));
    EXPECT_EQ(relay.closeCode(1), 1001);
    EXPECT_EQ(pings(1), 2);
    ASSERT_TRUE(waitUntil([&] { return events.count(kLost) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == 1; })); // the reconnection
    time.advance(1s);
    // The third join: one from each transport, then the rejoin of the second.
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 3; }));
    slow->close();
}

TEST_F(AnnotTransportTest, ADroppedConnectionRejoinsOneSecondLaterAndEveryJoinedReportsAConnect)
{
    auto t = joined();
    relay.close(0);
    ASSERT_TRUE(waitUntil([&] { return events.count(kLost) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == 1; })); // the reconnection
    // One millisecond before the delay is over there must still be only the first connection.
    time.advance(999ms);
    settle();
    EXPECT_EQ(relay.connectionCount(), 1);
    time.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 2; }));
    // No provider is set, so the sequence is again the 0 given to connect() and the two joins
    // match as text.
    EXPECT_EQ(texts(1), texts(0)) << "the same join again";
    t->sendAnnot(QStringLiteral(R"({"op":"x"})"));
    ASSERT_TRUE(waitUntil([&] { return texts(1).size() == 2; }));
    EXPECT_EQ(texts(1)[1], QStringLiteral(R"({"op":"x"})")) << "events go out unchanged on the new socket";
    t->close();
}

TEST_F(AnnotTransportTest, ARejectedJoinEndsTheTransportWithoutReconnecting)
{
    struct Case {
        QString text;
        QString reason;
    };
    // The reason is the message when that is a string. A missing message or the number 5 gives
    // "unauthorized", and the spaces in the third case must not hide the type.
    for (const Case &c : {Case {R"({"type":"error"})", "unauthorized"},
                          Case {R"({"type":"error","code":401,"message":"房间已满"})", "房间已满"},
                          Case {R"({ "type" : "error", "message" : 5 })", "unauthorized"}}) {
        SCOPED_TRACE(c.text.toStdString());
        qv::test::WebSocketFixture server;
        server.setTextHandler([&](int, const QString &) { return std::vector<QString> {c.text}; });
        events.clear();
        auto t = make(server.url());
        events.connect(*t);
        // Waits for at least two lines, so a surplus line shows up in the comparison below rather
        // than as a timeout. The error has to come before the disconnect.
        ASSERT_TRUE(waitUntil([&] { return events.lines().size() >= 2; }));
        EXPECT_EQ(events.lines(), (std::vector<QString> {"error 服务器拒绝: " + c.reason, "disconnected " + c.reason}));
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
        EXPECT_EQ(server.closeCode(0), 1001);
        // Neither a late send nor a minute of virtual time may bring a message, a callback or a
        // new connection.
        t->sendAnnot(QStringLiteral("late"));
        time.advance(60s);
        settle();
        EXPECT_EQ(server.connectionCount(), 1);
        EXPECT_EQ(server.messages().size(), 1u) << "only the join";
        EXPECT_EQ(events.lines().size(), 2u);
    }
}

TEST_F(AnnotTransportTest, CloseEndsEverythingAndLateWorkDoesNothing)
{
    answerJoinsWith(QStringLiteral(R"({"type":"joined","pong":true})"));
    auto t = joined();
    t->close();
    ASSERT_TRUE(waitUntil([&] { return relay.closeCode(0).has_value(); }));
    // A close asked for by the caller uses 1000; a socket the transport gives up on its own
    // account is closed with 1001.
    EXPECT_EQ(relay.closeCode(0), 1000);
    EXPECT_FALSE(t->onAnnot());
    EXPECT_FALSE(t->onDisconnected());
    EXPECT_FALSE(t->onSessionChanged());
    t->sendAnnot(QStringLiteral("dropped"));
    time.advance(60s); // no ping, watchdog or reconnection runs
    settle();
    EXPECT_EQ(texts(0).size(), 1u) << "only the join";
    EXPECT_EQ(relay.connectionCount(), 1);
    EXPECT_EQ(time.pendingTasks(), 0u);

    // A reconnection already scheduled when close() comes finds the transport closed.
    events.attach(*t);
    // The same object can be connected again after close(). Its callbacks had to be attached anew,
    // since close() cleared them.
    events.connect(*t);
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 2; }));
    relay.close(1);
    ASSERT_TRUE(waitUntil([&] { return events.count(kLost) == 1; }));
    t->close();
    time.advance(5s);
    settle();
    // Five seconds exceed the one-second delay, so a surviving reconnection would have made a
    // third connection.
    EXPECT_EQ(relay.connectionCount(), 2);
    // The one loss is the relay's doing; close() itself reports none.
    EXPECT_EQ(events.count(kLost), 1);
}

TEST_F(AnnotTransportTest, ControlMessagesAreToldByTheirTopLevelTypeOnly)
{
    struct Case {
        const char *name;
        QString text;
        std::vector<QString> expected; // before the marker
    };
    const auto asEvent = [](const QString &text) { return std::vector<QString> {"annot " + text}; };
    // Only the outermost type counts. Acting on the nested one would end the transport over the
    // content of a note.
    const QString nestedError = R"({"type":"annot","op":"obj.upsert","data":{"id":"a","note":{"type":"error"}}})";
    const QString nestedSession =
        R"({"type":"annot","op":"obj.upsert","data":{"inner":{"type":"session.changed","sessionId":"x"}}})";
    const QString quotedJoined = R"({"type":"annot","op":"obj.upsert","data":{"text":"\"type\":\"joined\""}})";
    // Without a type of its own the message is an ordinary event, whatever its data holds. Text
    // that does not parse is passed on unchanged as well.
    const QString untyped = R"({"op":"cmd.clear","data":{"type":"pong"}})";
    const QString notJson = R"(x {"type":"error"})";
    // A repeated joined reports another connect on the same socket, a session change without an id
    // reports an empty one, and ping and pong report nothing.
    const std::vector<Case> cases = {
        {"an error inside an event's data", nestedError, asEvent(nestedError)},
        {"a session change inside an event's data", nestedSession, asEvent(nestedSession)},
        {"a joined inside a text", quotedJoined, asEvent(quotedJoined)},
        {"a pong inside an untyped event", untyped, asEvent(untyped)},
        {"text that is not JSON", notJson, asEvent(notJson)},
        {"spaced session change", R"({ "type" : "session.changed", "sessionId" : "s2" })", {"session s2"}},
        {"session change without id", R"({"type":"session.changed"})", {"session "}},
        {"spaced joined", R"({"type": "joined"})", {"connected"}},
        {"spaced pong", R"({"type": "pong"})", {}},
        {"ping", R"({"type":"ping"})", {}},
    };
    auto t = joined();
    const QString marker = QStringLiteral(R"({"type":"annot","op":"marker"})");
    for (const auto &c : cases) {
        // Clearing first makes the marker awaited below this case's own.
        events.clear();
        relay.sendText(0, c.text);
        relay.sendText(0, marker); // everything before it has been handled
        ASSERT_TRUE(waitUntil([&] { return events.count("annot " + marker) == 1; })) << c.name;
        auto lines = events.lines();
        // Takes off the marker, the last line recorded, and leaves what the case itself produced.
        lines.pop_back();
        EXPECT_EQ(lines, c.expected) << c.name;
    }
    relay.sendBinary(0, QByteArray("\x01", 1));
    t->sendAnnot(QStringLiteral("still open"));
    // Two texts, the join and this one: the binary message did not end the connection, and the
    // relay's ping was not answered.
    ASSERT_TRUE(waitUntil([&] { return texts(0).size() == 2; }));
    EXPECT_EQ(relay.connectionCount(), 1);
    EXPECT_EQ(relay.openConnectionCount(), 1);
    t->close();
}

TEST_F(AnnotTransportTest, AnAddressThatIsNotSecureIsRefusedAtEveryConnect)
{
    const QString reason = QStringLiteral("serverUrl 必须为 wss(本地回环除外),拒绝明文连接");
    for (const QString &url : {QStringLiteral("ws://relay.example.com"), QStringLiteral("not a url"), QString()}) {
        events.clear();
        auto t = make(url);
        EXPECT_FALSE(t->hasEndpoint()) << url.toStdString();
        // Connects twice, because the refusal must be reported each time and not just the first.
        for (int i = 0; i < 2; ++i)
            events.connect(*t);
        // Checked without waiting, so connect() has to report the error and then the disconnect
        // before it returns.
        EXPECT_EQ(events.lines(), (std::vector<QString> {"error " + reason, "disconnected " + reason, "error " + reason,
                                                         "disconnected " + reason}));
        t->sendAnnot(QStringLiteral("x"));
        time.advance(10s);
    }
    EXPECT_EQ(relay.connectionCount(), 0);
    // Only asks whether the address was accepted; nothing is connected.
    EXPECT_TRUE(WsAnnotationTransport::create(QStringLiteral("wss://relay.example.com"))->hasEndpoint());
    QFile log(*qv::debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Looks for the entry anywhere in the log, which may hold other lines too.
    EXPECT_TRUE(
        log.readAll().contains("annot.ws: serverUrl 不是安全的 wss 地址(仅本地回环容忍 ws): ws://relay.example.com"));
}

} // namespace
