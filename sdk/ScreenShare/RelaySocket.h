#pragma once

#include "platform/base/SerialQueue.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWebSocket;

namespace Quorvane {

// One WebSocket connection to the media relay, on the relays' socket thread. Messages sent before
// the handshake completes wait for it. QWebSocket reports no per-message completion, so each send
// completes once the bytes written to the connection reach the end of its frame; a connection that
// fails completes whatever it still holds. Events run on the socket thread, the failure once.
class RelaySocket final : public std::enable_shared_from_this<RelaySocket> {
public:
    // Incoming messages are bounded well above the largest access unit of a share; Qt refuses a
    // larger one with close code 1009 before buffering it whole, which ends the connection.
    static constexpr qint64 kMaxIncomingMessageBytes = 64 * 1024 * 1024;

    struct Events {
        std::function<void(const QString &)> text;
        std::function<void(const QByteArray &)> binary;
        std::function<void(const QString &reason)> failure;
    };

    // The thread every relay socket lives on; relay connections also run their reconnections here.
    static qv::SerialQueue &queue();

    // Starts connecting at once; `logPrefix` begins the socket's own log lines.
    static std::shared_ptr<RelaySocket> open(const QUrl &url, Events events, QString logPrefix);
    ~RelaySocket();
    RelaySocket(const RelaySocket &) = delete;
    RelaySocket &operator=(const RelaySocket &) = delete;

    // Callable from any thread; `done` runs on the socket thread once sent or failed.
    void sendText(const QString &text, std::function<void()> done = {});
    void sendBinary(const QByteArray &data, std::function<void()> done = {});
    // Closes with `code`; the connection then reports its failure like a lost one.
    void close(QWebSocketProtocol::CloseCode code);

private:
    struct Outgoing {
        bool binary;
        QByteArray payload;
        std::function<void()> done;
    };
    struct InFlight {
        qint64 endMark; // bytes written to the connection once this message has gone
        std::function<void()> done;
    };

    RelaySocket(Events events, QString logPrefix);
    void start(const QUrl &url);
    void enqueue(Outgoing message);
    void write(Outgoing message);
    void bytesWritten(qint64 count);
    void fail(const QString &reason);

    // All below on queue().
    const Events events_;
    const QString logPrefix_;
    QWebSocket *socket_ = nullptr;
    bool connected_ = false;
    bool failed_ = false;
    std::vector<Outgoing> waiting_;
    std::deque<InFlight> inFlight_;
    qint64 written_ = 0;
};

} // namespace Quorvane
