/*
 * Runs a WebSocket screen share transport against a relay inside the test process and checks its
 * callbacks, wire messages, close codes and send accounting. The recorder turns callbacks into
 * text lines, so a test compares plain strings in arrival order. The fixture holds the relay, the
 * virtual clock and one recorder, which the transports made through it share, so line counts add
 * up across them. Sockets run in real time while retry and silence timers follow the virtual
 * clock. Tests therefore wait for socket events first and only then advance the time.
 */
#include "sdk/ScreenShare/WsScreenShareTransport.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"
#include "tests/fixtures/LineLog.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/WebSocketFixture.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;
using Quorvane::ScreenShareRole;
using Quorvane::WsScreenShareTransport;
using qv::test::waitUntil;

const QString kJoined = QStringLiteral(R"({"type":"joined"})");

// Everything a transport reports, one line per callback, in arrival order.
class Recorder : public qv::test::LineLog {
public:
    // Must run before the connection is opened, or early events go unrecorded. The "connected" and
    // "error" lines do not come from here but from the two callbacks passed to connect() below.
    void attach(WsScreenShareTransport &t)
    {
        // Hex keeps binary payloads readable and comparable: the byte 0x7f becomes "frame 7f", and
        // an empty payload leaves "frame " with its trailing space.
        t.setOnFrame([this](const QByteArray &d) { add("frame " + d.toHex()); });
        t.setOnAudio([this](const QByteArray &d) { add("audio " + d.toHex()); });
        t.setOnResize([this](std::int64_t w, std::int64_t h) { add(QStringLiteral("resize %1x%2").arg(w).arg(h)); });
        // A dash stands for a disconnection without an error, which keeps it apart from an error
        // whose reason is empty.
        t.setOnDisconnected([this](const std::optional<Quorvane::QuorvaneError> &e) {
            add("disconnected " + (e ? e->reason : QStringLiteral("-")));
        });
        t.setOnShareStarted([this](const QString &s) { add("started " + s); });
        t.setOnShareEnded([this](const QString &s) { add("ended " + s); });
        t.setOnShareReplaced([this](const QString &o, const QString &n) { add("replaced " + o + ">" + n); });
    }
    void connect(WsScreenShareTransport &t, ScreenShareRole role, std::optional<QString> session = std::nullopt,
                 std::optional<QString> token = std::nullopt)
    {
        t.connect(
            QStringLiteral("room-1"), role, session, token, [this] { add("connected"); },
            [this](const Quorvane::QuorvaneError &e) { add("error " + e.reason); });
    }
};

// Tests share nothing with each other: gtest builds a new fixture for each, so connection indexes
// start at 0 and the clock starts afresh.
struct TransportTest : ::testing::Test {
    qv::test::WebSocketFixture relay;
    qv::test::VirtualTime time;
    Recorder events;

    TransportTest()
    {
        // Only a join is answered. Resize, resync and stop messages get no reply, so the number of
        // "connected" lines follows the number of joins. The match is on exact text, so it relies
        // on the transport writing its JSON without spaces.
        relay.setTextHandler([](int, const QString &text) {
            return text.contains(QLatin1String(R"("type":"join")")) ? std::vector<QString> {kJoined}
                                                                    : std::vector<QString> {};
        });
    }

    // Callbacks are attached before the transport is handed out, and it runs on the virtual clock,
    // so no retry happens until a test advances the time.
    std::shared_ptr<WsScreenShareTransport> make(const QString &url)
    {
        auto t = WsScreenShareTransport::create(url, {time, time});
        events.attach(*t);
        return t;
    }

    // Returns once the relay has accepted the join. It compares with the count from before the
    // call because the recorder is shared: for a second transport in the same test the wait is for
    // 2, not 1.
    std::shared_ptr<WsScreenShareTransport> joined(ScreenShareRole role)
    {
        auto t = make(relay.url());
        const int before = events.count("connected");
        events.connect(*t, role);
        EXPECT_TRUE(waitUntil([&] { return events.count("connected") == before + 1; }));
        return t;
    }

    // The text messages one connection sent, oldest first. Connections are numbered from 0, so
    // after one reconnection the old messages are under 0 and the new ones under 1.
    std::vector<QString> texts(int connection) const
    {
        std::vector<QString> out;
        for (const auto &m : relay.messages())
            if (m.connection == connection && !m.binary)
                out.push_back(QString::fromUtf8(m.payload));
        return out;
    }
};

TEST_F(TransportTest, JoinsCarryOnlyTheMembersThatAreSetAndTheLogOmitsTheToken)
{
    auto sender = make(relay.url());
    events.connect(*sender, ScreenShareRole::sender, QStringLiteral("sess-9"), QStringLiteral("secret-token-1"));
    auto receiver = make(relay.url());
    // A null string is passed here where the other tests pass nullopt. Both must lead to a join
    // without the member, not to one with an empty value.
    events.connect(*receiver, ScreenShareRole::receiver, QString(), QString());
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 2; }));

    std::vector<qv::json::Json> joins;
    for (const auto &m : relay.messages())
        joins.push_back(qv::json::parse(m.payload).value());
    ASSERT_EQ(joins.size(), 2u);
    // The two sockets connect independently, so their joins may arrive in either order. Sorting by
    // member count puts the sender's five members before the receiver's three.
    std::sort(joins.begin(), joins.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });
    EXPECT_EQ(joins[0], (qv::json::Json {{"type", "join"},
                                         {"roomId", "room-1"},
                                         {"role", "sender"},
                                         {"sessionId", "sess-9"},
                                         {"roomToken", "secret-token-1"}}));
    EXPECT_EQ(joins[1], (qv::json::Json {{"type", "join"}, {"roomId", "room-1"}, {"role", "receiver"}}));

    const auto logPath = qv::debugLogPath();
    ASSERT_TRUE(logPath);
    QFile log(*logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    // Finding the join line first gives the next check its meaning: the token is absent from a log
    // that did record this join, not from a log that recorded nothing.
    EXPECT_TRUE(written.contains(
        R"(ws.transport: transport join sent {"type":"join","roomId":"room-1","role":"sender","sessionId":"sess-9"})"));
    EXPECT_FALSE(written.contains("secret-token-1"));
    sender->close();
    receiver->close();
}

// The rows run over one connection, one after another, so a row that broke or reset it would also
// show in the totals at the end.
TEST_F(TransportTest, RelayMessagesReachTheirCallbacks)
{
    struct Case {
        const char *name;
        bool binary;
        QByteArray payload;
        std::vector<QString> expected;
    };
    // Only the type at the top level of a JSON object decides what a message is. A width of 0 is
    // dropped, while 1.5 is cut to 1. A binary message is audio when it starts with 0x02 and has
    // at least one more byte; the prefix is then removed, so 02 00 is reported as 00. Byte arrays
    // with zeros are given an explicit length because a plain literal would end at the first zero.
    const std::vector<Case> cases = {
        {"resize", false, R"({"type":"resize","width":10,"height":20})", {"resize 10x20"}},
        {"resize of width 0", false, R"({"type":"resize","width":0,"height":20})", {}},
        {"resize with a fraction", false, R"({"type":"resize","width":1.5,"height":20})", {"resize 1x20"}},
        {"share.started", false, R"({"type":"share.started","sessionId":"s1"})", {"started s1"}},
        {"share.started without session", false, R"({"type":"share.started"})", {}},
        {"share.ended", false, R"({"type":"share.ended","sessionId":"s1"})", {"ended s1"}},
        {"share.replaced", false, R"({"type":"share.replaced","oldSessionId":"o","sessionId":"n"})", {"replaced o>n"}},
        {"share.replaced without old", false, R"({"type":"share.replaced","sessionId":"n"})", {"replaced >n"}},
        {"spaced joined", false, R"({ "type" : "joined" })", {"connected"}},
        {"a nested error is data",
         false,
         R"({"type":"resize","width":5,"height":6,"note":{"type":"error"}})",
         {"resize 5x6"}},
        {"error text in a string",
         false,
         R"({"type":"share.ended","sessionId":"{\"type\":\"error\"}"})",
         {R"(ended {"type":"error"})"}},
        {"not JSON", false, R"(x {"type":"error"})", {}},
        {"an array", false, R"([{"type":"error"}])", {}},
        {"unknown type", false, R"({"type":"pong"})", {}},
        {"single 0x02 byte is video", true, QByteArray("\x02", 1), {"frame 02"}},
        {"0x02 0x00 is audio", true, QByteArray("\x02\x00", 2), {"audio 00"}},
        {"empty binary is video", true, QByteArray(), {"frame "}},
        {"video", true, QByteArray("\x00\x00\x00\x01\x26", 5), {"frame 0000000126"}},
    };
    auto t = joined(ScreenShareRole::receiver);
    for (const auto &c : cases) {
        events.clear();
        if (c.binary)
            relay.sendBinary(0, c.payload);
        else
            relay.sendText(0, QString::fromUtf8(c.payload));
        relay.sendBinary(0, QByteArray("\x7f", 1)); // a marker: everything before it has been handled
        ASSERT_TRUE(waitUntil([&] { return events.count("frame 7f") == 1; })) << c.name;
        auto lines = events.lines();
        // The marker is the last line, so what is left belongs to the case alone, even when that
        // is nothing.
        lines.pop_back();
        EXPECT_EQ(lines, c.expected) << c.name;
    }
    // Of the rows above only 02 00 counts as audio; the lone 02 went out as a frame. The single
    // connection shows that no row made the transport reconnect.
    EXPECT_EQ(t->audioFrames(), 1);
    EXPECT_EQ(relay.connectionCount(), 1);
    t->close();
}

TEST_F(TransportTest, RelayErrorEndsTheTransportWithoutReconnecting)
{
    struct Case {
        QString text;
        QString reason;
    };
    // Without a message the reason falls back to "unauthorized"; with one, the relay's own words
    // are passed on.
    for (const Case &c : {Case {R"({"type":"error"})", "unauthorized"},
                          Case {R"({"type": "error", "code": 401, "message": "房间已满"})", "房间已满"}}) {
        // Each case needs a relay of its own, because this one follows the "joined" answer with
        // the error at once.
        qv::test::WebSocketFixture server;
        server.setTextHandler([&](int, const QString &) { return std::vector<QString> {kJoined, c.text}; });
        events.clear();
        auto t = make(server.url());
        events.connect(*t, ScreenShareRole::receiver);
        ASSERT_TRUE(waitUntil([&] { return events.lines().size() >= 3; })) << c.text.toStdString();
        EXPECT_EQ(events.lines(),
                  (std::vector<QString> {"connected", "error 服务器拒绝: " + c.reason, "disconnected " + c.reason}));
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
        // 1001 is the WebSocket code for "going away". It differs from the 1000 that a call to
        // close() produces.
        EXPECT_EQ(server.closeCode(0), 1001);
        // Sixty seconds is far beyond the two second retry delay, so a scheduled retry would have
        // opened a second connection by now.
        time.advance(60s);
        QTest::qWait(50);
        EXPECT_EQ(server.connectionCount(), 1);
    }
}

TEST_F(TransportTest, ADroppedConnectionRejoinsTwoSecondsLater)
{
    auto t = joined(ScreenShareRole::sender);
    relay.close(0);
    ASSERT_TRUE(waitUntil([&] { return events.count("disconnected 屏幕共享连接断开") == 1; }));
    // The disconnection can be reported before the retry is scheduled. Advancing the clock too
    // early would start the two seconds from a later moment and make the next checks fail.
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == 1; })); // the reconnection
    // 1999 ms and then 1 ms pin the delay from both sides: no connection just before two seconds,
    // one exactly at two seconds.
    time.advance(1999ms);
    QTest::qWait(50);
    EXPECT_EQ(relay.connectionCount(), 1);
    time.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 2; }));
    EXPECT_EQ(texts(1), texts(0)) << "the same join again";
    t->close();
}

TEST_F(TransportTest, OnlyASilentReceiverIsForcedToReconnect)
{
    auto sender = joined(ScreenShareRole::sender);
    auto receiver = joined(ScreenShareRole::receiver);
    // Takes the receiver's index from the role in the first recorded join. With two connections, 1
    // - receiverConnection is then the sender's.
    const int receiverConnection = qv::json::parse(relay.messages()[0].payload).value()["role"] == "receiver" ? 0 : 1;

    time.advance(15s); // exactly 15 s of silence is not more than 15 s
    QTest::qWait(50);
    EXPECT_EQ(relay.openConnectionCount(), 2);
    // One message restarts the receiver's silence at 15 s on the clock. At 30 s it has again been
    // silent for exactly 15 s, which is still allowed; at 45 s it has been silent for 30 s and is
    // closed.
    relay.sendBinary(receiverConnection, QByteArray("\x7f", 1));
    ASSERT_TRUE(waitUntil([&] { return events.count("frame 7f") == 1; }));
    time.advance(15s); // heard 15 s ago
    QTest::qWait(50);
    EXPECT_EQ(relay.openConnectionCount(), 2);

    time.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return relay.closeCode(receiverConnection).has_value(); }));
    EXPECT_EQ(relay.closeCode(receiverConnection), 1001);
    ASSERT_TRUE(waitUntil([&] { return events.count("disconnected 屏幕共享连接断开") == 1; }));
    // Gives the transport real time to schedule its retry before the virtual two seconds pass.
    QTest::qWait(50);
    time.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return relay.connectionCount() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 3; }));

    time.advance(5min); // the sender keeps its connection however long it hears nothing
    QTest::qWait(50);
    EXPECT_FALSE(relay.closeCode(1 - receiverConnection).has_value());
    sender->close();
    receiver->close();
}

TEST_F(TransportTest, CloseSendsStopBeforeTheNormalCloseForASenderOnly)
{
    auto sender = joined(ScreenShareRole::sender);
    sender->close();
    ASSERT_TRUE(waitUntil([&] { return relay.closeCode(0).has_value(); }));
    EXPECT_EQ(relay.closeCode(0), 1000);
    // The stop must be the last text on the connection: it goes out before the close frame, since
    // nothing can be sent after that.
    EXPECT_EQ(texts(0).back(), QStringLiteral(R"({"type":"stop"})"));
    sender->close(); // no socket any more: only logs
    sender->sendFrame("late");

    auto receiver = joined(ScreenShareRole::receiver);
    receiver->close();
    ASSERT_TRUE(waitUntil([&] { return relay.closeCode(1).has_value(); }));
    EXPECT_EQ(relay.closeCode(1), 1000);
    EXPECT_EQ(texts(1).size(), 1u) << "only the join";
    // A deliberate close must not start a retry, so the count stays at the two connections opened
    // above, and neither close is reported as a lost connection.
    time.advance(10s);
    QTest::qWait(50);
    EXPECT_EQ(relay.connectionCount(), 2);
    EXPECT_EQ(events.count("disconnected 屏幕共享连接断开"), 0);
}

// What the callbacks hold is let go at the close: one that holds the transport (the share service's
// join answer holds its configuration, which holds the transport) would keep both for ever.
TEST_F(TransportTest, CloseLetsGoOfEveryCallback)
{
    auto transport = make(relay.url());
    auto held = std::make_shared<int>(0);
    // The weak pointer expires only when the last copy of held is gone. Copies sit in the frame
    // callback and in both connect callbacks, so one that was kept would be enough to fail the
    // test.
    const std::weak_ptr<int> watched = held;
    transport->setOnFrame([held](const QByteArray &) {});
    transport->connect(
        QStringLiteral("room-1"), ScreenShareRole::sender, std::nullopt, std::nullopt,
        [this, held] { events.add(QStringLiteral("connected")); }, [held](const Quorvane::QuorvaneError &) {});
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 1; }));
    held.reset();
    // The check follows directly, with no wait, so the callbacks have to be released inside
    // close() itself and not on a later turn of the event loop.
    transport->close();
    EXPECT_TRUE(watched.expired());
}

TEST_F(TransportTest, SizeResyncFramesAndAudioGoOutAsTheWireForms)
{
    auto t = joined(ScreenShareRole::sender);
    t->sendSize(1920, 1080);
    t->requestResync();
    t->sendFrame(QByteArray("\x00\x00\x01\x26", 4));
    // Empty audio sends nothing. The five messages awaited below are the join, the resize, the
    // resync, the frame and the second audio.
    t->sendAudio(QByteArray());
    t->sendAudio(QByteArray("\x10\x20", 2));
    ASSERT_TRUE(waitUntil([&] { return relay.messages().size() == 5; }));
    const auto m = relay.messages();
    EXPECT_EQ(qv::json::parse(m[1].payload).value(),
              (qv::json::Json {{"type", "resize"}, {"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(m[2].payload, QByteArray(R"({"type":"resync"})"));
    EXPECT_TRUE(m[3].binary);
    EXPECT_EQ(m[3].payload, QByteArray("\x00\x00\x01\x26", 4));
    // Audio gets the prefix 0x02 on the wire, so 10 20 leaves as 02 10 20; video frames go out
    // unchanged.
    EXPECT_EQ(m[4].payload, QByteArray("\x02\x10\x20", 3));
    ASSERT_TRUE(waitUntil([&] { return t->sendQueueBytes() == 0; })) << "completions come from the bytes written";
    EXPECT_EQ(t->sendQueueDelayMs(), 0);
    t->close();
}

TEST_F(TransportTest, EndpointsThatAreNotSecureAreRefusedWithoutASocket)
{
    for (const QString &url :
         {QStringLiteral("ws://relay.example.com"), QStringLiteral("http://192.168.1.2:80"),
          QStringLiteral("ws://127.0.0.2:%1").arg(QUrl(relay.url()).port()), QStringLiteral("not a url"), QString()}) {
        events.clear();
        auto t = make(url);
        EXPECT_FALSE(t->hasEndpoint()) << url.toStdString();
        events.connect(*t, ScreenShareRole::sender);
        const QString reason = QStringLiteral("serverUrl 必须为 wss(本地回环除外),拒绝明文连接");
        // Compared right after connect() without waiting: a refusal is reported before the call
        // returns, the error first and then the disconnection.
        EXPECT_EQ(events.lines(), (std::vector<QString> {"error " + reason, "disconnected " + reason}));
        t->sendFrame("x");
        EXPECT_EQ(t->sendQueueBytes(), 0);
        time.advance(10s);
    }
    EXPECT_EQ(relay.connectionCount(), 0);
    // Asks only whether the address is acceptable; nothing connects to it.
    EXPECT_TRUE(WsScreenShareTransport::create(QStringLiteral("wss://relay.example.com"))->hasEndpoint());
}

// A server that takes the TCP connection and never answers the upgrade: sends wait in flight.
struct StalledServer {
    QTcpServer server;
    // The sockets are children of the server, which deletes them, so plain pointers are enough
    // here.
    std::vector<QTcpSocket *> accepted;
    StalledServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server.nextPendingConnection())
                accepted.push_back(s);
        });
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()); }
};

TEST_F(TransportTest, SendAccountingCountsMessagesInFlightAtTheirAverageSize)
{
    StalledServer stalled;
    auto t = make(stalled.url());
    t->sendFrame(QByteArray(500, 'x')); // no socket yet: counted in the average, not in flight
    EXPECT_EQ(t->sendQueueBytes(), 0);
    EXPECT_EQ(t->sendQueueDelayMs(), 0);

    auto fresh = make(stalled.url());
    events.connect(*fresh, ScreenShareRole::sender);
    fresh->sendFrame(QByteArray(1000, 'a'));
    time.advance(250ms);
    fresh->sendFrame(QByteArray(3000, 'b'));
    // The estimate is messages in flight times average size: (1000 + 3000) / 2 = 2000, times 2
    // gives 4000. The empty message below raises the count to 3 and leaves the average at 2000,
    // giving 6000.
    EXPECT_EQ(fresh->sendQueueBytes(), 4000);
    EXPECT_EQ(fresh->sendQueueDelayMs(), 250) << "since the queue became non-empty";
    fresh->sendFrame(QByteArray());
    EXPECT_EQ(fresh->sendQueueBytes(), 3 * 2000) << "an empty message counts in flight, not in the average";

    ASSERT_TRUE(waitUntil([&] { return !stalled.accepted.empty(); }));
    stalled.accepted.front()->abort(); // the connection fails; its messages complete
    ASSERT_TRUE(waitUntil([&] { return fresh->sendQueueBytes() == 0; }));
    EXPECT_EQ(fresh->sendQueueDelayMs(), 0);
    fresh->close();
}

TEST_F(TransportTest, AnOversizedMessageIsDroppedAndTheReceiverRejoins)
{
    auto t = joined(ScreenShareRole::receiver);
    // One byte over the limit is the smallest size that must be refused. The first byte is not
    // 0x02, so a message let through would show up as a frame line.
    relay.sendBinary(0, QByteArray(qsizetype(Quorvane::RelaySocket::kMaxIncomingMessageBytes) + 1, '\x01'));
    // Tens of megabytes have to cross the socket first, hence the longer wait.
    ASSERT_TRUE(waitUntil([&] { return events.count("disconnected 屏幕共享连接断开") == 1; }, 20s));
    for (const auto &line : events.lines())
        EXPECT_FALSE(line.startsWith("frame")) << "the oversized message never reaches onFrame";
    QFile log(*qv::debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("ws.transport: incoming message over 67108864 bytes dropped, connection reset"));
    QTest::qWait(50);
    time.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return events.count("connected") == 2; }));
    t->close();
}

} // namespace
