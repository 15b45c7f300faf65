#include "tools/net/HttpServer.h"

#include "tools/net/HttpRequestParser.h"
#include "tools/net/ObjectThread.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <optional>

namespace qv::net {
namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The status line and headers, and the body when it is in memory.
QByteArray serialized(const HttpServerResponse &response, bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto &[name, value] : response.headers) {
        hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    const qint64 length = response.bodyFile ? response.bodyFileBytes : response.body.size();
    if (!hasType && length > 0)
        out += "Content-Type: application/octet-stream\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!response.bodyFile)
        out += response.body;
    return out;
}

// What a file answer reads at a time.
constexpr qint64 kFileReadBytes = 64 * 1024;

} // namespace

struct HttpServer::Connection {
    enum class Stage { idle, head, body, answer };

    Connection(QTcpSocket *socket, const HttpServerLimits &limits)
        : socket(socket)
        , parser(limits)
    {}

    QTcpSocket *socket;
    HttpRequestParser parser;
    bool open = true;        // until the socket disconnects
    bool closing = false;    // an answer that ends the connection is written
    bool busy = false;       // a request is with the handler
    bool processing = false; // process() is on the stack
    TimerHandle deadline;    // of `timed`
    Stage timed = Stage::idle;
    std::uint64_t requests = 0;     // given to the handler so far
    std::uint64_t timedRequest = 0; // `requests` when `deadline` was armed
    qint64 received = 0;            // bytes read so far
    qint64 taken = 0;               // bytes of answers the socket has handed on so far
    qint64 progressFrom = 0;        // `received` or `taken` when the current progress window began
    std::uint64_t idleSince = 0;    // HttpServer::lastIdle_ when it last became idle

    // The answer being given, as far as the socket has not been handed it yet.
    struct Answer {
        QByteArray bytes; // head, and the body when it is in memory
        qsizetype handed = 0;
        std::shared_ptr<QIODevice> file;
        qint64 fileLeft = 0;
        bool last = false; // the connection closes after it
    };
    std::optional<Answer> answer;
};

QByteArray HttpServerRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpServerResponse HttpServerResponse::json(int status, const json::Json &value)
{
    const auto text = json::dump(value);
    return {status,
            {{"Content-Type", "application/json; charset=utf-8"}},
            text ? QByteArray::fromStdString(*text) : QByteArray("{}")};
}

HttpServerResponse HttpServerResponse::text(int status, const QByteArray &body)
{
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, body};
}

HttpServerResponse HttpServerResponse::fromFile(int status, HttpHeaders headers, std::shared_ptr<QIODevice> file,
                                                qint64 bytes)
{
    return {status, std::move(headers), {}, std::move(file), bytes};
}

HttpServer::HttpServer(Handler handler, QObject *parent)
    : HttpServer(std::move(handler), HttpServerLimits {}, QtScheduler::shared(), parent)
{}

HttpServer::HttpServer(Handler handler, const HttpServerLimits &limits, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , handler_(std::move(handler))
    , limits_(limits)
    , scheduler_(scheduler)
    , executor_(std::make_unique<ObjectThread>(*this))
    , server_(new QTcpServer(this))
{
    // The parser must be able to hold a whole header section before it can tell it is too large.
    limits_.maxBufferedBytes = std::max(limits_.maxBufferedBytes, limits_.maxHeaderBytes);
    connect(server_, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    for (const auto &[socket, connection] : connections_)
        if (connection->deadline)
            connection->deadline->cancel();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return server_->listen(address, port);
}
quint16 HttpServer::port() const
{
    return server_->serverPort();
}
QString HttpServer::errorString() const
{
    return server_->errorString();
}

void HttpServer::dropConnections()
{
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

qint64 HttpServer::unsentBytes() const
{
    qint64 bytes = 0;
    for (const auto &[socket, connection] : connections_) {
        bytes += socket->bytesToWrite();
        if (connection->answer)
            bytes += connection->answer->bytes.size() - connection->answer->handed;
    }
    return bytes;
}

std::shared_ptr<HttpServer::Connection> HttpServer::longestIdle() const
{
    std::shared_ptr<Connection> oldest;
    for (const auto &[socket, connection] : connections_) {
        const Connection &c = *connection;
        const bool idle = c.open && !c.closing && !c.busy && !c.answer && c.timed == Connection::Stage::idle &&
                          !c.parser.inRequest() && socket->bytesToWrite() == 0 && socket->bytesAvailable() == 0;
        if (idle && (!oldest || c.idleSince < oldest->idleSince))
            oldest = connection;
    }
    return oldest;
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (qsizetype(connections_.size()) >= limits_.maxConnections) {
            const auto idle = longestIdle();
            if (!idle) {
                socket->write(serialized(HttpServerResponse::text(503, "too many connections\n"), false));
                socket->disconnectFromHost();
                continue;
            }
            // A keep-alive connection that waits for nothing gives way: its client opens another.
            connections_.erase(idle->socket);
            idle->open = false;
            if (idle->deadline)
                idle->deadline->cancel();
            idle->socket->disconnectFromHost();
        }
        // Qt reads no further ahead than this; beyond it, TCP pushes back on the peer.
        socket->setReadBufferSize(limits_.maxBufferedBytes);
        auto connection = std::make_shared<Connection>(socket, limits_);
        connections_.emplace(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { process(connection); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection](qint64 bytes) {
            connection->taken += bytes;
            pump(*connection);
            process(connection);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            connection->open = false;
            if (connection->deadline)
                connection->deadline->cancel();
            connections_.erase(connection->socket);
        });
        watch(connection);
    }
}

void HttpServer::process(const std::shared_ptr<Connection> &connection)
{
    // One loop, not a call per request: a peer may pipeline thousands of requests in one write,
    // and a handler that answers at once comes back here through its Reply.
    if (connection->processing)
        return;
    connection->processing = true;
    Connection &c = *connection;
    while (c.open && !c.closing && !c.busy && !c.answer && c.socket->bytesToWrite() < limits_.maxBufferedBytes) {
        auto next = c.parser.next();
        if (!next.ok()) {
            send(c, next.error(), false);
            break;
        }
        if (next->has_value()) {
            dispatch(connection, std::move(*next.value()));
            continue;
        }
        const QByteArray more = c.socket->read(limits_.maxBufferedBytes - c.parser.buffered());
        if (more.isEmpty())
            break;
        c.received += more.size();
        c.parser.feed(more);
    }
    connection->processing = false;
    if (!c.busy)
        watch(connection);
}

void HttpServer::dispatch(const std::shared_ptr<Connection> &connection, HttpServerRequest request)
{
    const bool keepAlive = request.header("Connection").toLower() != "close";
    connection->busy = true;
    ++connection->requests;
    if (connection->deadline)
        connection->deadline->cancel();
    auto answered = std::make_shared<bool>(false);
    std::weak_ptr<Connection> weak = connection;
    handler_(request, [this, weak, keepAlive, answered](HttpServerResponse response) {
        const auto connection = weak.lock();
        if (*answered || !connection || !connection->open)
            return;
        *answered = true;
        connection->busy = false;
        send(*connection, response, keepAlive);
        process(connection);
    });
}

void HttpServer::watch(const std::shared_ptr<Connection> &connection)
{
    using Stage = Connection::Stage;
    Connection &c = *connection;
    const bool between = c.closing || !c.parser.inRequest();
    const Stage stage = c.answer || (between && c.socket->bytesToWrite() > 0) ? Stage::answer
                        : between                                             ? Stage::idle
                        : c.parser.inBody()                                   ? Stage::body
                                                                              : Stage::head;
    // Between requests every sign of life (bytes read, an answer given) starts the wait again; a
    // request's own bytes, and an answer's bytes taken, move none of its deadlines.
    if (stage != Stage::idle && stage == c.timed && c.timedRequest == c.requests)
        return;
    c.timed = stage;
    c.timedRequest = c.requests;
    switch (stage) {
    case Stage::idle:
        c.idleSince = ++lastIdle_;
        arm(connection, limits_.idleTimeout,
            [](const std::shared_ptr<Connection> &connection) { connection->socket->disconnectFromHost(); });
        break;
    case Stage::head:
        arm(connection, limits_.headTimeout, [this](const std::shared_ptr<Connection> &c) { timeOut(c); });
        break;
    case Stage::body:
        c.progressFrom = c.received;
        watchProgress(connection, &Connection::received, limits_.bodyProgressTimeout, limits_.minBodyProgressBytes,
                      [this](const std::shared_ptr<Connection> &c) { timeOut(c); });
        break;
    case Stage::answer:
        c.progressFrom = c.taken;
        // A peer that does not take its answer cannot be told so: it is given up with the connection.
        watchProgress(connection, &Connection::taken, limits_.answerProgressTimeout, limits_.minAnswerProgressBytes,
                      [](const std::shared_ptr<Connection> &c) { c->socket->abort(); });
        break;
    }
}

void HttpServer::watchProgress(const std::shared_ptr<Connection> &connection, qint64 Connection::*counter,
                               std::chrono::milliseconds window, qsizetype minimum,
                               std::function<void(const std::shared_ptr<Connection> &)> tooSlow)
{
    arm(connection, window, [this, counter, window, minimum, tooSlow](const std::shared_ptr<Connection> &c) {
        if ((*c).*counter - c->progressFrom < minimum)
            return tooSlow(c);
        c->progressFrom = (*c).*counter;
        watchProgress(c, counter, window, minimum, tooSlow);
    });
}

void HttpServer::arm(const std::shared_ptr<Connection> &connection, std::chrono::milliseconds delay,
                     std::function<void(const std::shared_ptr<Connection> &)> expired)
{
    if (connection->deadline)
        connection->deadline->cancel();
    if (!connection->open)
        return;
    std::weak_ptr<Connection> weak = connection;
    connection->deadline = scheduler_.after(delay, *executor_, [weak, expired = std::move(expired)] {
        const auto connection = weak.lock();
        if (!connection || !connection->open || (connection->busy && !connection->closing))
            return;
        expired(connection);
    });
}

void HttpServer::timeOut(const std::shared_ptr<Connection> &connection)
{
    send(*connection, HttpServerResponse::text(408, "request timeout\n"), false);
    watch(connection); // a peer that does not take even this is cut off after the idle timeout
}

void HttpServer::send(Connection &connection, const HttpServerResponse &response, bool keepAlive)
{
    connection.answer = Connection::Answer {serialized(response, keepAlive), 0, response.bodyFile,
                                            response.bodyFile ? response.bodyFileBytes : 0, !keepAlive};
    connection.closing = connection.closing || !keepAlive;
    pump(connection);
}

void HttpServer::pump(Connection &connection)
{
    QTcpSocket &socket = *connection.socket;
    while (connection.open && connection.answer) {
        Connection::Answer &answer = *connection.answer;
        const qint64 room = limits_.maxBufferedBytes - socket.bytesToWrite();
        if (room <= 0)
            return;
        if (answer.handed < answer.bytes.size()) {
            const qint64 bytes = std::min<qint64>(room, answer.bytes.size() - answer.handed);
            socket.write(answer.bytes.constData() + answer.handed, bytes);
            answer.handed += bytes;
        } else if (answer.fileLeft > 0) {
            const QByteArray chunk = answer.file->read(std::min({room, answer.fileLeft, kFileReadBytes}));
            if (chunk.isEmpty()) {
                // The file ended before its announced length: the peer can only be told by the cut.
                connection.answer.reset();
                socket.abort();
                return;
            }
            socket.write(chunk);
            answer.fileLeft -= chunk.size();
        } else {
            const bool last = answer.last;
            connection.answer.reset();
            if (last)
                socket.disconnectFromHost();
        }
    }
}

} // namespace qv::net
