#include "tools/net/HttpServer.h"

#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QTcpSocket>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::net::HttpServer;
using qv::net::HttpServerLimits;
using qv::net::HttpServerRequest;
using qv::net::HttpServerResponse;
using qv::test::waitUntil;

constexpr int kUntilClosed = std::numeric_limits<int>::max();

// One raw TCP connection to the server, as a peer other than our own client would talk.
class Peer {
public:
    explicit Peer(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // A refused peer may be closed again before it is seen connected.
        EXPECT_TRUE(waitUntil([&] { return socket.state() != QAbstractSocket::ConnectingState; }));
    }

    // Writes `bytes`, in pieces of `piece` bytes when given, each once the one before has left.
    void write(const QByteArray &bytes, qsizetype piece = 0)
    {
        const qsizetype step = piece > 0 ? piece : bytes.size();
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            socket.write(bytes.mid(at, step));
            waitUntil([&] { return socket.bytesToWrite() == 0 || closed(); });
        }
    }

    // Reads until `answers` answers arrived in all (kUntilClosed: until the server closed).
    QByteArray read(int answers, std::chrono::milliseconds timeout = 5s)
    {
        waitUntil(
            [&] {
                received += socket.readAll();
                return received.count("HTTP/1.1 ") >= answers || closed();
            },
            timeout);
        received += socket.readAll();
        return received;
    }

    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    QByteArray received;
};

// Echoes bodies; holds the answer to /hold until the test gives it; answers /size with the body's size,
// /large?N with N bytes and /file with the file the test wrote, read as it is taken.
class HttpServerTest : public ::testing::Test {
protected:
    std::vector<HttpServerRequest> seen;
    std::vector<HttpServer::Reply> held;
    qv::test::VirtualTime time;
    QTemporaryFile file;
    std::unique_ptr<HttpServer> server;

    void SetUp() override { start(); }

    void start(const HttpServerLimits &limits = {})
    {
        server = std::make_unique<HttpServer>(
            [this](const HttpServerRequest &request, HttpServer::Reply reply) {
                seen.push_back(request);
                if (request.path == "/hold")
                    held.push_back(std::move(reply));
                else if (request.path == "/large")
                    reply(HttpServerResponse::text(200, QByteArray(request.query.toLongLong(), 'l')));
                else if (request.path == "/file")
                    reply(fileAnswer());
                else if (request.path == "/size")
                    reply(HttpServerResponse::text(200, "size:" + QByteArray::number(request.body.size())));
                else
                    reply(HttpServerResponse::text(200, "echo:" + request.body));
            },
            limits, time);
        ASSERT_TRUE(server->listen());
    }

    HttpServerResponse fileAnswer()
    {
        auto opened = std::make_shared<QFile>(file.fileName());
        EXPECT_TRUE(opened->open(QIODevice::ReadOnly));
        const qint64 size = opened->size();
        return HttpServerResponse::fromFile(200, {}, std::move(opened), size);
    }

    QByteArray exchange(const QByteArray &bytes, int expectedAnswers, qsizetype piece = 0)
    {
        Peer peer(server->port());
        peer.write(bytes, piece);
        return peer.read(expectedAnswers);
    }
};

TEST_F(HttpServerTest, ReadsChunkedBodiesAndPipelinedRequests)
{
    const QByteArray answer = exchange("POST /a?x=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n"
                                       "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nxy",
                                       2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/a");
    EXPECT_EQ(seen[0].query, "x=1");
    EXPECT_EQ(seen[0].body, "abcde");
    EXPECT_EQ(seen[1].path, "/b");
    EXPECT_EQ(seen[1].body, "xy");
    EXPECT_TRUE(answer.contains("echo:abcde"));
    EXPECT_TRUE(answer.contains("echo:xy"));
    EXPECT_LT(answer.indexOf("echo:abcde"), answer.indexOf("echo:xy"));
}

TEST_F(HttpServerTest, AnswersThousandsOfPipelinedRequestsInOrder)
{
    constexpr int kRequests = 20000;
    QByteArray requests;
    for (int i = 0; i < kRequests; ++i)
        requests +=
            "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n" + QByteArray::number(i).rightJustified(5, '0');
    Peer peer(server->port());
    peer.write(requests);
    const QByteArray answers = peer.read(kRequests, 60s);
    ASSERT_EQ(seen.size(), std::size_t(kRequests));
    qsizetype at = 0;
    for (int i = 0; i < kRequests; ++i) {
        at = answers.indexOf("echo:" + QByteArray::number(i).rightJustified(5, '0'), at);
        ASSERT_GE(at, 0) << "answer " << i << " missing or out of order";
    }
    EXPECT_FALSE(peer.closed());
}

TEST_F(HttpServerTest, AcceptsTrailersAndSplitWritesOfEveryPart)
{
    const QByteArray request = "POST /t HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "A;name=value\r\n0123456789\r\n10\r\nabcdefghijklmnop\r\n0\r\nX-Sum: 1\r\n\r\n"
                               "GET /after HTTP/1.1\r\n\r\n";
    const QByteArray answer = exchange(request, 2, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, "0123456789abcdefghijklmnop");
    EXPECT_EQ(seen[1].path, "/after");
    EXPECT_TRUE(answer.contains("echo:0123456789abcdefghijklmnop"));
}

// Each is answered with its status and the connection closed, whether it arrives in one write or many.
TEST_F(HttpServerTest, RefusesMalformedRequestsWithoutCallingTheHandler)
{
    const HttpServerLimits limits;
    const QByteArray chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    QByteArray manyHeaders = "GET / HTTP/1.1\r\n";
    while (manyHeaders.size() <= limits.maxHeaderBytes)
        manyHeaders += "X-Filler: 0123456789abcdef\r\n";
    struct Case {
        QByteArray request;
        const char *status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", "HTTP/1.1 413"},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501"},
        {chunked + "zz\r\n", "HTTP/1.1 400"},
        {chunked + "3\r\nabcX\r\n", "HTTP/1.1 400"},
        {chunked + "1\r\nA\r\n7fffffffffffffff\r\n", "HTTP/1.1 400"},
        {chunked + "1\r\nA\r\nffffffffffffffff\r\n", "HTTP/1.1 400"},
        {chunked + "1\r\nA\r\n10000000000000000\r\n", "HTTP/1.1 400"},
        {chunked + "fffffffffffffffffffffffffffffffffffff\r\n", "HTTP/1.1 400"},
        {chunked + QByteArray::number(limits.maxBodyBytes + 1, 16) + "\r\n", "HTTP/1.1 413"},
        {chunked + "1\r\nA\r\n" + QByteArray::number(limits.maxBodyBytes, 16) + "\r\n", "HTTP/1.1 413"},
        {chunked + "1;" + QByteArray(limits.maxHeaderBytes, 'e'), "HTTP/1.1 400"},
        {chunked + "0\r\nX: " + QByteArray(limits.maxHeaderBytes, 't') + "\r\n\r\n", "HTTP/1.1 431"},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(limits.maxHeaderBytes + 10, 'a'), "HTTP/1.1 431"},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {manyHeaders + "\r\n", "HTTP/1.1 431"},
    };
    for (const qsizetype piece : {qsizetype(0), qsizetype(4096)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.request.left(80).toStdString() + (piece ? " (in pieces)" : ""));
            Peer peer(server->port());
            peer.write(c.request, piece);
            EXPECT_TRUE(peer.read(kUntilClosed).startsWith(c.status));
            EXPECT_TRUE(peer.closed());
        }
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(HttpServerTest, ClosesIdleConnectionsButNotOnesWaitingForTheirAnswer)
{
    HttpServerLimits limits;
    limits.idleTimeout = 10s;
    start(limits);
    Peer idle(server->port());
    Peer waiting(server->port());
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == 2; })); // both accepted
    waiting.write("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));

    time.advance(9s);
    idle.write("GET /still-here HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(idle.read(1).contains("echo:"));
    time.advance(9s);
    EXPECT_FALSE(idle.closed());
    time.advance(2s);
    EXPECT_TRUE(waitUntil([&] { return idle.closed(); }));

    // Twenty seconds without a byte from it, but its request was with the handler all along.
    ASSERT_FALSE(waiting.closed());
    held.front()(HttpServerResponse::text(200, "late"));
    EXPECT_TRUE(waiting.read(1).contains("late"));
    time.advance(10s);
    EXPECT_TRUE(waitUntil([&] { return waiting.closed(); }));
}

// Keep-alive clients that ask now and then cannot lock others out: at the cap the connection idle
// the longest gives way to a new one, and its client opens another when it asks again.
TEST_F(HttpServerTest, AtTheCapTheConnectionIdleLongestGivesWay)
{
    const int cap = HttpServerLimits {}.maxConnections;
    std::vector<std::unique_ptr<Peer>> keepers;
    for (int i = 0; i < cap + 2; ++i) {
        keepers.push_back(std::make_unique<Peer>(server->port()));
        keepers.back()->write("GET /health HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(keepers.back()->read(1).startsWith("HTTP/1.1 200")) << "keeper " << i;
    }
    EXPECT_TRUE(exchange("GET /health HTTP/1.1\r\n\r\n", 1).startsWith("HTTP/1.1 200")) << "a new client";

    // The three idle the longest made room for the last two keepers and the new client.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waitUntil([&] { return keepers[i]->closed(); })) << "keeper " << i;
    for (int i = 3; i < cap + 2; ++i)
        EXPECT_FALSE(keepers[i]->closed()) << "keeper " << i;
    keepers[3]->write("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(keepers[3]->read(2).count("HTTP/1.1 200"), 2) << "the others keep their connections";
}

// Connections busy with a request are never taken: with none idle, a further one is refused.
TEST_F(HttpServerTest, RefusesConnectionsBeyondTheCapWhileNoneIsIdle)
{
    HttpServerLimits limits;
    limits.maxConnections = 2;
    start(limits);
    Peer first(server->port());
    Peer second(server->port());
    for (Peer *peer : {&first, &second})
        peer->write("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));

    Peer third(server->port());
    third.write("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(third.read(kUntilClosed).startsWith("HTTP/1.1 503"));
    EXPECT_TRUE(third.closed());

    held[0](HttpServerResponse::text(200, "first"));
    EXPECT_TRUE(first.read(1).contains("first"));
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\n\r\n", 1).startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(waitUntil([&] { return first.closed(); })) << "the idle one gave way";
    held[1](HttpServerResponse::text(200, "second"));
    EXPECT_TRUE(second.read(1).contains("second"));
}

// Peers that trickle a byte now and then cannot hold the server's connections: a head must be whole
// a fixed time after its first byte, and a body must bring enough bytes in every window, whatever
// trickles in meanwhile. An upload that keeps up may take as long as it needs.
TEST_F(HttpServerTest, TricklingPeersAreTimedOutSoOthersGetIn)
{
    HttpServerLimits limits;
    limits.maxConnections = 5;
    limits.idleTimeout = 10s;
    limits.headTimeout = 10s;
    limits.bodyProgressTimeout = 10s;
    limits.minBodyProgressBytes = 1024;
    start(limits);
    Peer keeper(server->port()); // an honest keep-alive client, and the test's sign that bytes were read
    int answers = 0;
    const auto roundTrip = [&] {
        keeper.write("GET /k HTTP/1.1\r\n\r\n");
        ++answers;
        return keeper.read(answers).count("HTTP/1.1 200") == answers;
    };
    std::vector<std::unique_ptr<Peer>> tricklers;
    for (const QByteArray &start : {QByteArray("GET / HTTP/1.1\r\nX-Slow: "), QByteArray("GET / HT"),
                                    QByteArray("POST /size HTTP/1.1\r\nContent-Length: 100000\r\n\r\n"),
                                    QByteArray("POST /size HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n")}) {
        tricklers.push_back(std::make_unique<Peer>(server->port()));
        tricklers.back()->write(start);
    }
    ASSERT_TRUE(roundTrip());
    // With the keeper's request at the handler, none is idle to give way.
    keeper.write("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\n\r\n", 1).startsWith("HTTP/1.1 503")) << "every connection is taken";
    held.front()(HttpServerResponse::text(200, "held"));
    ++answers;
    ASSERT_EQ(keeper.read(answers).count("HTTP/1.1 200"), answers);

    for (int second = 1; second <= 9; ++second) {
        time.advance(1s);
        for (const auto &t : tricklers)
            t->write("x");
        ASSERT_TRUE(roundTrip());
    }
    for (const auto &t : tricklers)
        EXPECT_FALSE(t->closed());
    time.advance(2s);
    for (const auto &t : tricklers) {
        EXPECT_TRUE(t->read(kUntilClosed).startsWith("HTTP/1.1 408"));
        EXPECT_TRUE(t->closed());
    }
    EXPECT_EQ(seen.size(), std::size_t(answers)) << "no trickled request reached the handler";
    EXPECT_FALSE(keeper.closed());

    // Twenty seconds for a body that brings 2 KiB every five.
    Peer uploader(server->port());
    uploader.write("POST /size HTTP/1.1\r\nContent-Length: 8192\r\n\r\n");
    for (int piece = 0; piece < 4; ++piece) {
        time.advance(5s);
        uploader.write(QByteArray(2048, 'u'));
        ASSERT_TRUE(roundTrip());
    }
    EXPECT_TRUE(uploader.read(1).contains("size:8192"));
}

// A peer that takes a large answer a little at a time cannot hold its connection by it, however
// often some of it leaves; one that keeps up takes the whole answer.
TEST_F(HttpServerTest, APeerTakingItsAnswerTooSlowlyIsCutOff)
{
    HttpServerLimits limits;
    limits.idleTimeout = 10s;
    limits.answerProgressTimeout = 10s;
    limits.minAnswerProgressBytes = 8 * 1024 * 1024;
    start(limits);
    constexpr qint64 kAnswer = 64 * 1024 * 1024; // far more than both ends' kernel buffers hold
    const QByteArray request = "GET /large?" + QByteArray::number(kAnswer) + " HTTP/1.1\r\n\r\n";

    Peer slow(server->port());
    slow.socket.setReadBufferSize(64 * 1024);
    slow.write(request);
    // A quarter of a MiB a second: some of the answer leaves the server's socket every time, but
    // however much the kernels' buffers took at first, four windows cannot all bring 8 MiB.
    constexpr qint64 kPerSecond = 256 * 1024;
    for (int second = 1; second <= 40 && !slow.closed(); ++second) {
        for (qint64 part = 0; part < kPerSecond && !slow.closed();) {
            waitUntil([&] { return slow.socket.bytesAvailable() > 0 || slow.closed(); });
            part += slow.socket.read(kPerSecond - part).size();
        }
        time.advance(1s);
    }
    EXPECT_TRUE(waitUntil([&] { return slow.closed(); }));

    Peer fast(server->port());
    fast.write(request);
    EXPECT_TRUE(waitUntil([&] { return fast.read(1, 100ms).size() > kAnswer; }, 20s));
    EXPECT_FALSE(fast.closed());
}

// Readers that take a large file answer slowly, or not at all, cost the server no more than its
// buffer each: the file is read only as they take it. One that reads gets the whole file.
TEST_F(HttpServerTest, SlowReadersOfAFileAnswerHoldNoMoreThanTheBufferEach)
{
    ASSERT_TRUE(file.open());
    const QByteArray block(1024 * 1024, 'f');
    constexpr int kMiB = 32;
    for (int i = 0; i < kMiB; ++i)
        ASSERT_EQ(file.write(block), block.size());
    ASSERT_TRUE(file.flush());
    const qint64 bound = HttpServerLimits {}.maxBufferedBytes;

    std::vector<std::unique_ptr<Peer>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<Peer>(server->port()));
        readers.back()->socket.setReadBufferSize(4096);
        readers.back()->write("GET /file HTTP/1.1\r\n\r\n");
    }
    // Once the kernels' buffers are full, what the server holds stops changing.
    qint64 last = -1;
    int unchanged = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const qint64 now = server->unsentBytes();
            unchanged = now == last && now > 0 ? unchanged + 1 : 0;
            last = now;
            return unchanged >= 100;
        },
        20s));
    EXPECT_LE(server->unsentBytes(), 4 * bound);

    Peer &reader = *readers.front();
    reader.socket.setReadBufferSize(0);
    ASSERT_TRUE(waitUntil(
        [&] {
            reader.received += reader.socket.readAll();
            EXPECT_LE(server->unsentBytes(), 4 * bound);
            return reader.received.size() >= kMiB * block.size() || reader.closed();
        },
        20s));
    const qsizetype body = reader.received.indexOf("\r\n\r\n") + 4;
    ASSERT_GT(body, 4);
    EXPECT_TRUE(reader.received.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(reader.received.contains("Content-Length: " + QByteArray::number(kMiB * block.size())));
    EXPECT_TRUE(waitUntil([&] {
        reader.received += reader.socket.readAll();
        return reader.received.size() - body == kMiB * block.size();
    }));
    EXPECT_TRUE(reader.received.mid(body) == block.repeated(kMiB));
    EXPECT_FALSE(reader.closed());
}

TEST_F(HttpServerTest, ReadsNoFurtherAheadThanItsBufferWhileARequestIsWithTheHandler)
{
    const QByteArray body(12 * 1024 * 1024, 'b');
    const QByteArray upload =
        "POST /size HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    Peer peer(server->port());
    peer.socket.write("GET /hold HTTP/1.1\r\n\r\n" + upload + upload);

    // Once the server stops reading, the kernel's buffers fill and the peer's writes stall.
    qint64 last = -1;
    int unchanged = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const qint64 now = peer.socket.bytesToWrite();
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
            return unchanged >= 100;
        },
        20s));
    EXPECT_GT(peer.socket.bytesToWrite(), qint64(body.size()) / 2);
    EXPECT_EQ(seen.size(), 1u);

    // Nothing was lost: the held answer comes first, then the two uploads, whole.
    held.front()(HttpServerResponse::text(200, "released"));
    const QByteArray answers = peer.read(3, 20s);
    const qsizetype released = answers.indexOf("released");
    const qsizetype sized = answers.indexOf("size:" + QByteArray::number(body.size()), released);
    EXPECT_GE(released, 0);
    EXPECT_GT(answers.indexOf("size:" + QByteArray::number(body.size()), sized + 1), sized);
}

} // namespace
