/*
 * Runs one WebSocket at a time on a serial queue and turns its signals into the owner's callbacks.
 * connect checks the address on the caller's thread and posts start, which replaces an earlier
 * socket and wires the new one. Error, disconnect and the connect timer all lead to ended, where
 * the first one wins. The handlers wired in start carry their connection's generation number and
 * do nothing once a newer start has raised generation_.
 */
#include "app/SocketMeeting/MeetingSocket.h"

#include <QHostAddress>
#include <QTimer>
#include <QWebSocket>

namespace {

// A connection that is not open by then is given up, as a request timeout would.
constexpr int kConnectTimeoutMs = 15000;
// How long a closing connection may wait for the server's close frame.
constexpr int kCloseGraceMs = 2000;

// Decides by the text alone, without a name lookup: QHostAddress parses only numeric addresses, so
// localhost needs its own test and other host names give a null address and are refused.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

MeetingSocket::MeetingSocket() = default;

MeetingSocket::~MeetingSocket()
{
    // Teardown runs on the queue that owns the socket, and the caller waits for it. Signals are
    // cut before abort, or a disconnected signal could call ended during destruction.
    queue_.sync([this] {
        if (socket_) {
            socket_->disconnect();
            socket_->abort();
            delete socket_;
            socket_ = nullptr;
        }
    });
}

std::optional<QUrl> MeetingSocket::makeURL(const QString &base, const QString &token)
{
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("wss") && !(scheme == QStringLiteral("ws") && isLoopbackHost(url.host())))
        return std::nullopt;
    // The existing query is taken encoded because it is set again under strict parsing. A query
    // a=1 with token x+y becomes a=1&token=x%2By; left raw, the plus could be read as a space.
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString MeetingSocket::loggedAddress(const QString &base)
{
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("-");
    return url.host(QUrl::FullyEncoded) + url.path(QUrl::FullyEncoded);
}

void MeetingSocket::connect(const QString &base, const QString &token)
{
    const auto url = makeURL(base, token);
    if (!url) {
        if (onClosed)
            onClosed(QStringLiteral("会议地址无效"));
        return;
    }
    queue_.post([this, url = *url] { start(++generation_, url); });
}

void MeetingSocket::start(std::uint64_t generation, const QUrl &url)
{
    dropSocket();
    closedByUs_ = false;
    endReported_ = false;
    open_ = false;
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, queue_.context());
    QWebSocket *socket = socket_;
    QObject::connect(socket, &QWebSocket::connected, socket, [this, generation] {
        if (generation != generation_ || endReported_)
            return;
        open_ = true;
        if (onOpen)
            onOpen();
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, generation](const QString &text) {
        if (generation == generation_ && !endReported_ && onText)
            onText(text);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, generation](const QByteArray &data) {
        if (generation == generation_ && !endReported_ && onBinary)
            onBinary(data);
    });
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
        [this, generation, socket](QAbstractSocket::SocketError) { ended(generation, socket->errorString()); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, generation, socket] {
        const QString reason = socket->closeReason();
        ended(generation, reason.isEmpty() ? QStringLiteral("连接已断开") : reason);
    });
    QTimer::singleShot(kConnectTimeoutMs, socket, [this, generation] {
        // close clears socket_ while the old socket may linger: closed at 14 s, it can still be
        // alive at 15 s, and the socket_ test keeps that from counting as a timeout.
        if (generation == generation_ && !open_ && socket_)
            ended(generation, QStringLiteral("连接超时"));
    });
    socket->open(url);
}

void MeetingSocket::ended(std::uint64_t generation, const QString &reason)
{
    if (generation != generation_ || endReported_)
        return;
    endReported_ = true;
    open_ = false;
    dropSocket();
    if (!closedByUs_ && onClosed)
        onClosed(reason);
}

void MeetingSocket::send(const QString &text)
{
    queue_.post([this, text] {
        // Tested when the job runs, not when send was called: a message whose turn comes before
        // the connection opens is dropped, not kept.
        if (socket_ && open_)
            socket_->sendTextMessage(text);
    });
}

void MeetingSocket::send(const QByteArray &binary)
{
    queue_.post([this, binary] {
        if (socket_ && open_)
            socket_->sendBinaryMessage(binary);
    });
}

void MeetingSocket::close(const QString &reason)
{
    queue_.post([this, reason] {
        closedByUs_ = true;
        open_ = false;
        if (!socket_)
            return;
        QWebSocket *socket = socket_;
        socket_ = nullptr;
        socket->disconnect();
        // Added after the blanket disconnect, which would remove it too. Deletion comes with the
        // disconnected signal or the grace timer, whichever is first.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGraceMs, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
    });
}

void MeetingSocket::dropSocket()
{
    if (!socket_)
        return;
    QWebSocket *socket = socket_;
    socket_ = nullptr;
    socket->disconnect();
    socket->abort();
    // Deferred because ended calls this from inside one of the socket's own signal handlers.
    socket->deleteLater();
}
