#pragma once

#include "platform/base/Json.h"
#include "tests/fixtures/Wait.h"

#include <QWebSocket>

#include <vector>

namespace qv::test {

// A plain WebSocket client of the media relay's annotation side, on the test's thread: it sends
// what the test writes and keeps every text it hears, parsed.
class RawRelayClient {
public:
    explicit RawRelayClient(const QString &url)
    {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString &text) { texts_.push_back(json::parse(text.toUtf8()).value()); });
        socket_.open(QUrl(url));
        waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }

    // The annotation join a client of that room and seat sends.
    static json::Json annotJoin(const QString &roomId, const char *clientId, const char *sessionId,
                                std::int64_t sinceSeq, const QString &token)
    {
        return {{"type", "join"},  {"roomId", roomId.toStdString()},  {"clientId", clientId},
                {"role", "annot"}, {"sessionId", sessionId},          {"sinceSeq", sinceSeq},
                {"pong", true},    {"roomToken", token.toStdString()}};
    }

    void send(const json::Json &message) { socket_.sendTextMessage(QString::fromStdString(message.dump())); }
    void sendRaw(const QString &text) { socket_.sendTextMessage(text); }
    bool waitFor(std::size_t count)
    {
        return waitUntil([&] { return texts_.size() >= count; });
    }
    std::vector<json::Json> &texts() { return texts_; }

private:
    QWebSocket socket_;
    std::vector<json::Json> texts_;
};

} // namespace qv::test
