#include "app/SocketMeeting/MeetingSocket.h"

#include "tests/fixtures/Wait.h"
#include "tests/fixtures/WebSocketFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using qv::test::waitUntil;
using qv::test::WebSocketFixture;

namespace {

// Records what the socket reports, from its queue.
struct Reports {
    std::mutex lock;
    int opens = 0;
    std::vector<QString> texts;
    std::vector<QByteArray> binaries;
    std::vector<QString> closes;

    void attach(MeetingSocket &socket)
    {
        socket.onOpen = [this] {
            std::lock_guard guard(lock);
            ++opens;
        };
        socket.onText = [this](const QString &text) {
            std::lock_guard guard(lock);
            texts.push_back(text);
        };
        socket.onBinary = [this](const QByteArray &data) {
            std::lock_guard guard(lock);
            binaries.push_back(data);
        };
        socket.onClosed = [this](const QString &reason) {
            std::lock_guard guard(lock);
            closes.push_back(reason);
        };
    }
    template <class F> auto read(F f)
    {
        std::lock_guard guard(lock);
        return f();
    }
};

// Lets everything already posted to the socket's queue run, and a little network traffic settle.
void settle(MeetingSocket &socket)
{
    for (int i = 0; i < 5; ++i) {
        socket.queue().sync([] {});
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

} // namespace

TEST(MeetingSocketTest, UrlKeepsTheQueryAndAcceptsOnlySecureOrLoopback)
{
    struct Case {
        const char *base;
        const char *token;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {"wss://meet.example.com/ws?room=7", "a.b+c", QStringLiteral("wss://meet.example.com/ws?room=7&token=a.b%2Bc")},
        {"ws://127.0.0.1:9000/ws", "t&x=1", QStringLiteral("ws://127.0.0.1:9000/ws?token=t%26x%3D1")},
        {"ws://localhost:9000/", "t", QStringLiteral("ws://localhost:9000/?token=t")},
        {"ws://[::1]:9000/", "t", QStringLiteral("ws://[::1]:9000/?token=t")},
        {"ws://meet.example.com/ws", "t", std::nullopt},
        {"http://127.0.0.1/ws", "t", std::nullopt},
        {"", "t", std::nullopt},
        {"::not a url", "t", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto url = MeetingSocket::makeURL(QString::fromUtf8(c.base), QString::fromUtf8(c.token));
        EXPECT_EQ(url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.url) << c.base;
    }
}

TEST(MeetingSocketTest, TheLoggedAddressIsTheHostAndPathAlone)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ws://127.0.0.1:7890/meeting?token=eyJhbGciOiJIUzI1NiJ9.e30.sig", "127.0.0.1/meeting"},
        {"wss://meet.example.com/socket/v1?room=42&token=s3cret#part", "meet.example.com/socket/v1"},
        {"wss://alice:pa55@meet.example.com/ws", "meet.example.com/ws"},
        {"wss://MEET.example.com", "meet.example.com"},
        {"token=s3cret", "-"},
        {"", "-"},
    };
    for (const auto &[base, logged] : cases)
        EXPECT_EQ(MeetingSocket::loggedAddress(QString::fromUtf8(base)), QString::fromUtf8(logged)) << base;
}

TEST(MeetingSocketTest, BadAddressIsReportedAtOnceWithoutConnecting)
{
    WebSocketFixture server;
    MeetingSocket socket;
    Reports reports;
    reports.attach(socket);
    const QString insecure = server.url().replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1.nip.io"));
    socket.connect(insecure, QStringLiteral("secret"));
    EXPECT_EQ(reports.read([&] { return reports.closes; }), std::vector<QString> {QStringLiteral("会议地址无效")});
    settle(socket);
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(MeetingSocketTest, MessagesBothWaysAndTheServersCloseReasonOnce)
{
    struct Case {
        QString reason;
        QString reported;
    };
    const Case cases[] = {{QStringLiteral("会议已满"), QStringLiteral("会议已满")},
                          {QString(), QStringLiteral("连接已断开")}};
    for (const auto &c : cases) {
        WebSocketFixture server;
        MeetingSocket socket;
        Reports reports;
        reports.attach(socket);
        socket.connect(server.url(QStringLiteral("/ws?room=1")), QStringLiteral("tok"));
        ASSERT_TRUE(waitUntil([&] { return reports.read([&] { return reports.opens; }) == 1; }));
        EXPECT_TRUE(socket.isOpen());
        EXPECT_EQ(server.requestTargets().at(0), QStringLiteral("/ws?room=1&token=tok"));
        socket.send(QStringLiteral("hello"));
        socket.send(QByteArray("\xB1\x01", 2));
        ASSERT_TRUE(waitUntil([&] { return server.messages().size() == 2; }));
        EXPECT_EQ(server.messages()[0].payload, QByteArray("hello"));
        EXPECT_TRUE(server.messages()[1].binary);
        server.sendText(0, QStringLiteral("{\"t\":\"x\"}"));
        server.sendBinary(0, QByteArray("\xA2", 1));
        server.close(0, QWebSocketProtocol::CloseCodeNormal, c.reason);
        ASSERT_TRUE(waitUntil([&] { return !reports.read([&] { return reports.closes; }).empty(); }));
        settle(socket);
        EXPECT_EQ(reports.read([&] { return reports.texts; }), std::vector<QString> {QStringLiteral("{\"t\":\"x\"}")});
        EXPECT_EQ(reports.read([&] { return reports.binaries.size(); }), 1u);
        EXPECT_EQ(reports.read([&] { return reports.closes; }), std::vector<QString> {c.reported});
        EXPECT_FALSE(socket.isOpen());
    }
}

TEST(MeetingSocketTest, OwnCloseIsSilentAndTheNextConnectionReportsItsEnd)
{
    WebSocketFixture server;
    MeetingSocket socket;
    Reports reports;
    reports.attach(socket);
    socket.connect(server.url(), QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return reports.read([&] { return reports.opens; }) == 1; }));
    socket.close(QString());
    ASSERT_TRUE(waitUntil([&] { return server.closeCode(0).has_value(); }));
    EXPECT_EQ(*server.closeCode(0), 1000);
    settle(socket);
    EXPECT_TRUE(reports.read([&] { return reports.closes; }).empty());

    socket.connect(server.url(), QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return reports.read([&] { return reports.opens; }) == 2; }));
    server.close(1, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    ASSERT_TRUE(waitUntil([&] { return !reports.read([&] { return reports.closes; }).empty(); }));
    settle(socket);
    EXPECT_EQ(reports.read([&] { return reports.closes; }), std::vector<QString> {QStringLiteral("bye")});
}

TEST(MeetingSocketTest, RefusedConnectionReportsOneEnd)
{
    quint16 port = 0;
    {
        WebSocketFixture server;
        port = QUrl(server.url()).port();
    }
    MeetingSocket socket;
    Reports reports;
    reports.attach(socket);
    socket.connect(QStringLiteral("ws://127.0.0.1:%1/").arg(port), QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return !reports.read([&] { return reports.closes; }).empty(); }));
    settle(socket);
    EXPECT_EQ(reports.read([&] { return reports.closes.size(); }), 1u);
    EXPECT_EQ(reports.read([&] { return reports.opens; }), 0);
}
