#pragma once

#include "platform/base/SerialQueue.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class QWebSocket;

// The one WebSocket connection of a socket meeting session. Its queue owns the connection and the
// flags: sends from any thread (the media threads included) go out in the order they were made,
// and the callbacks run on that queue, one at a time, in the order of arrival. Each connect starts
// a new connection with both flags clear; events of an earlier connection fall away, and each
// connection reports its end at most once. The token travels in the URL, so only wss, or ws to a
// loopback host, is accepted, and neither the URL nor the token is ever logged.
class MeetingSocket {
public:
    MeetingSocket();
    ~MeetingSocket();
    MeetingSocket(const MeetingSocket &) = delete;
    MeetingSocket &operator=(const MeetingSocket &) = delete;

    // Set before connect; called on the socket's queue (onClosed for a bad address synchronously).
    std::function<void()> onOpen;
    std::function<void(const QString &)> onText;
    std::function<void(const QByteArray &)> onBinary;
    std::function<void(const QString &reason)> onClosed;

    // The base address with a "token" query item after its own items; nothing when the base
    // cannot be parsed or is not wss / ws to a loopback host.
    static std::optional<QUrl> makeURL(const QString &base, const QString &token);
    // The form in which an address may reach the debug log: its host and path, since its query
    // (or user information) may hold credentials; "-" when it names no host.
    static QString loggedAddress(const QString &base);

    void connect(const QString &base, const QString &token);
    // Callable from any thread; nothing without a connection.
    void send(const QString &text);
    void send(const QByteArray &binary);
    // Ends the connection from this side; its end is not reported.
    void close(const QString &reason);

    bool isOpen() const { return open_; }
    // The queue callbacks run on (for owners and tests that wait on it).
    qv::SerialQueue &queue() { return queue_; }

private:
    void start(std::uint64_t generation, const QUrl &url);
    void ended(std::uint64_t generation, const QString &reason);
    void dropSocket();

    std::atomic<bool> open_ {false};
    // All below on queue_.
    std::uint64_t generation_ = 0; // the current connection; earlier ones' events are ignored
    bool closedByUs_ = false;
    bool endReported_ = false;
    QWebSocket *socket_ = nullptr;
    qv::SerialQueue queue_ {QStringLiteral("com.quorvane.meeting.socket")};
};
