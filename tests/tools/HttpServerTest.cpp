#include "tools/net/HttpServer.h"

#include "tests/fixtures/Wait.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::net::HttpServer;
using qv::net::HttpServerRequest;
using qv::net::HttpServerResponse;

// Talks raw HTTP to the server, as a peer other than our own client would.
class HttpServerTest : public ::testing::Test {
protected:
    std::vector<HttpServerRequest> seen;
    HttpServer server {[this](const HttpServerRequest &request, HttpServer::Reply reply) {
        seen.push_back(request);
        reply(HttpServerResponse::text(200, "echo:" + request.body));
    }};

    void SetUp() override { ASSERT_TRUE(server.listen()); }

    QByteArray exchange(const QByteArray &bytes, int expectedAnswers)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(qv::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(bytes);
        QByteArray received;
        qv::test::waitUntil([&] {
            received += socket.readAll();
            return received.count("HTTP/1.1 ") >= expectedAnswers || socket.state() != QAbstractSocket::ConnectedState;
        });
        received += socket.readAll();
        return received;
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

TEST_F(HttpServerTest, RefusesMalformedRequestsWithoutCallingTheHandler)
{
    struct Case {
        QByteArray request;
        const char *status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "HTTP/1.1 400"},
        {"POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", "HTTP/1.1 413"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(HttpServer::kMaxHeaderBytes + 10, 'a'), "HTTP/1.1 413"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(exchange(c.request, 1).startsWith(c.status)) << c.request.left(60).toStdString();
    EXPECT_TRUE(seen.empty());
}

} // namespace
