/*
 * Drives a scripted WebSocket server with real QWebSocket clients and compares what each end saw.
 * The first test sends text and binary both ways over one connection, then lets the server close
 * it; the second has two clients close with different codes. Connections are addressed by index,
 * and results arrive asynchronously, so each step waits for its effect before checking it.
 */
#include "tests/fixtures/WebSocketFixture.h"

#include "tests/fixtures/Wait.h"

#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

using qv::test::waitUntil;
using qv::test::WebSocketFixture;

TEST(WebSocketFixtureTest, ScriptsRepliesAndRecordsEverything)
{
    WebSocketFixture server;
    server.setTextHandler(
        [](int, const QString &text) { return std::vector<QString> {QStringLiteral("ack:") + text}; });

    QWebSocket client;
    QStringList texts;
    QObject::connect(&client, &QWebSocket::textMessageReceived, &client, [&](const QString &t) { texts << t; });
    client.open(QUrl(server.url(QStringLiteral("/relay?room=7&token=abc"))));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));

    client.sendTextMessage(QStringLiteral("hello"));
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    client.sendBinaryMessage(QByteArray("\x00\x01", 2));
    // Two messages recorded but one reply: the handler answers text, not binary.
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 1 && server.messages().size() == 2; }));
    EXPECT_EQ(texts.first(), QStringLiteral("ack:hello"));

    // Only text is collected on the client, so this frame leaves the count alone and the push
    // takes it from 1 to 2.
    server.sendBinary(0, "frame");
    server.sendText(0, QStringLiteral("push"));
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts.last(), QStringLiteral("push"));

    const auto messages = server.messages();
    EXPECT_FALSE(messages[0].binary);
    EXPECT_EQ(messages[0].payload, "hello");
    EXPECT_TRUE(messages[1].binary);
    EXPECT_EQ(messages[1].payload, QByteArray("\x00\x01", 2));
    EXPECT_EQ(server.requestTargets(), std::vector<QString> {QStringLiteral("/relay?room=7&token=abc")});

    server.close(0, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    // Closed connections still count here, unlike in the open count.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(WebSocketFixtureTest, RecordsTheCloseCodeEachClientSent)
{
    WebSocketFixture server;
    QWebSocket first, second;
    // Connecting one after the other makes `first` index 0 and `second` index 1, which the close
    // codes below rely on.
    for (QWebSocket *client : {&first, &second}) {
        client->open(QUrl(server.url()));
        ASSERT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }));
    }
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2; }));
    EXPECT_EQ(server.closeCode(0), std::nullopt) << "still open";
    first.close(QWebSocketProtocol::CloseCodeNormal);
    second.close(QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    EXPECT_EQ(server.closeCode(0), 1000);
    EXPECT_EQ(server.closeCode(1), 1001);
    // An index that never connected gives nullopt, just as an open connection does.
    EXPECT_EQ(server.closeCode(2), std::nullopt);
}

} // namespace
