/*
 * Carries text and binary messages over one QWebSocket, with all socket work posted to a shared
 * serial queue. open() posts start(), which wires the Qt signals to handlers that hold the object
 * weakly. Sends pass through enqueue(), which completes, parks or writes them according to failed_
 * and connected_, and write() with bytesWritten() turns byte counts into per-message completions.
 * Errors, remote closes and close() all end in fail(), which releases held messages before it
 * reports.
 */
#include "sdk/ScreenShare/RelaySocket.h"

#include "platform/base/DebugLog.h"

#include <QWebSocket>

namespace Quorvane {

qv::SerialQueue &RelaySocket::queue()
{
    // Never destroyed: sockets and reconnections may still be in flight while the process exits.
    static auto *queue = new qv::SerialQueue(QStringLiteral("quorvane.relay.socket"));
    return *queue;
}

RelaySocket::RelaySocket(Events events, QString logPrefix)
    : events_(std::move(events))
    , logPrefix_(std::move(logPrefix))
{}

std::shared_ptr<RelaySocket> RelaySocket::open(const QUrl &url, Events events, QString logPrefix)
{
    // The shared pointer must own the object before start() runs, because start() calls
    // weak_from_this().
    std::shared_ptr<RelaySocket> socket(new RelaySocket(std::move(events), std::move(logPrefix)));
    queue().post([socket, url] { socket->start(url); });
    return socket;
}

RelaySocket::~RelaySocket()
{
    // The last owner may let go on any thread; the Qt object dies on its own.
    if (QWebSocket *socket = socket_)
        queue().post([socket] {
            // Cutting the signals first keeps abort() from calling back into handlers of an object
            // already gone.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        });
}

void RelaySocket::start(const QUrl &url)
{
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, queue().context());
    socket_->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
    // A strong capture would keep the object alive through its own socket's connections, and the
    // destructor that deletes the socket would never run.
    const std::weak_ptr<RelaySocket> weak = weak_from_this();
    QObject::connect(socket_, &QWebSocket::connected, socket_, [weak] {
        if (auto self = weak.lock()) {
            self->connected_ = true;
            auto waiting = std::move(self->waiting_);
            self->waiting_.clear();
            for (auto &message : waiting)
                self->write(std::move(message));
        }
    });
    // Messages that still arrive after fail(), for instance during a closing handshake, are
    // dropped, so none follows the failure event.
    QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [weak](const QString &text) {
        if (auto self = weak.lock(); self && !self->failed_ && self->events_.text)
            self->events_.text(text);
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [weak](const QByteArray &data) {
        if (auto self = weak.lock(); self && !self->failed_ && self->events_.binary)
            self->events_.binary(data);
    });
    QObject::connect(socket_, &QWebSocket::bytesWritten, socket_, [weak](qint64 count) {
        if (auto self = weak.lock())
            self->bytesWritten(count);
    });
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                     [weak](QAbstractSocket::SocketError) {
                         if (auto self = weak.lock())
                             self->fail(self->socket_->errorString());
                     });
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto code = self->socket_->closeCode();
        if (code == QWebSocketProtocol::CloseCodeTooMuchData)
            quorvaneDebugLog(self->logPrefix_ +
                             QStringLiteral("incoming message over %1 bytes dropped, connection reset")
                                 .arg(kMaxIncomingMessageBytes));
        // After an error or a local close() this is a second report, which failed_ makes a no-op.
        self->fail(QStringLiteral("closed code=%1 %2").arg(int(code)).arg(self->socket_->closeReason()));
    });
    socket_->open(url);
}

void RelaySocket::sendText(const QString &text, std::function<void()> done)
{
    enqueue({false, text.toUtf8(), std::move(done)});
}

void RelaySocket::sendBinary(const QByteArray &data, std::function<void()> done)
{
    enqueue({true, data, std::move(done)});
}

void RelaySocket::enqueue(Outgoing message)
{
    // The strong capture keeps the socket alive until this message has been handed on, even if the
    // caller lets go right after sending.
    queue().post([self = shared_from_this(), message = std::move(message)]() mutable {
        if (self->failed_) {
            // A message sent after the failure still completes, so a sender waiting on `done` is
            // not left hanging.
            if (message.done)
                message.done();
        } else if (!self->connected_) {
            self->waiting_.push_back(std::move(message));
        } else {
            self->write(std::move(message));
        }
    });
}

void RelaySocket::write(Outgoing message)
{
    if (message.binary)
        socket_->sendBinaryMessage(message.payload);
    else
        socket_->sendTextMessage(QString::fromUtf8(message.payload));
    // The mark is where this frame ends in the total byte count. With 100 bytes written and 76
    // still buffered, this frame included, it is 176, and `done` runs once written_ reaches that.
    inFlight_.push_back({written_ + socket_->bytesToWrite(), std::move(message.done)});
    // Settles a message whose bytes have already left the buffer, where the mark equals written_.
    bytesWritten(0);
}

void RelaySocket::bytesWritten(qint64 count)
{
    written_ += count;
    // One count can complete several messages: with marks 100, 150 and 400, reaching 200 completes
    // the first two. Each entry is popped before its callback runs.
    while (!inFlight_.empty() && inFlight_.front().endMark <= written_) {
        auto done = std::move(inFlight_.front().done);
        inFlight_.pop_front();
        if (done)
            done();
    }
}

void RelaySocket::close(QWebSocketProtocol::CloseCode code)
{
    queue().post([self = shared_from_this(), code] {
        if (!self->socket_ || self->failed_)
            return;
        // A closing handshake needs an established connection; one still connecting is aborted
        // instead.
        if (self->connected_)
            self->socket_->close(code);
        else
            self->socket_->abort();
        // abort() of a socket still connecting may not report; the failure is reported here then.
        self->fail(QStringLiteral("closed by this side code=%1").arg(int(code)));
    });
}

void RelaySocket::fail(const QString &reason)
{
    if (failed_)
        return;
    // Set before any callback runs, so a nested call returns at once. The lists are moved to
    // locals for the same reason, and the failure event comes after the completions.
    failed_ = true;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    auto inFlight = std::move(inFlight_);
    inFlight_.clear();
    for (auto &message : waiting)
        if (message.done)
            message.done();
    for (auto &message : inFlight)
        if (message.done)
            message.done();
    if (events_.failure)
        events_.failure(reason);
}

} // namespace Quorvane
