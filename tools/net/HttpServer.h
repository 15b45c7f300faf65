#pragma once

#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

class QIODevice;
class QTcpServer;
class QTcpSocket;

namespace qv {
class Executor;
}

namespace qv::net {

struct HttpServerRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // without the query
    QByteArray query;  // without the "?"
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    Result<json::Json> jsonBody() const { return json::parse(body); }
};

struct HttpServerResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    // A large answer, in place of `body`: `bodyFileBytes` bytes of this open file from where it
    // stands, read only as the peer takes them.
    std::shared_ptr<QIODevice> bodyFile;
    qint64 bodyFileBytes = 0;

    static HttpServerResponse json(int status, const json::Json &value);
    static HttpServerResponse text(int status, const QByteArray &body);
    static HttpServerResponse fromFile(int status, HttpHeaders headers, std::shared_ptr<QIODevice> file, qint64 bytes);
};

// What one peer, and all peers together, may hold of the server. The defaults suit the dev server
// and the test fixtures: one client with a handful of connections, bodies of a few megabytes at most
// (a crash report keeps each of its texts within 256 KiB).
struct HttpServerLimits {
    // The request line and headers, and a chunked body's trailer section; beyond: 431.
    qsizetype maxHeaderBytes = 32 * 1024;
    // One request's body, after chunked decoding; beyond: 413.
    qsizetype maxBodyBytes = 16 * 1024 * 1024;
    // Bytes read ahead of the parser (pipelined requests while one is with the handler), and answers
    // the peer has not taken yet, per connection. At the limit the server stops reading, so TCP
    // pushes back on the peer; nothing is refused. An answer is handed to the connection only as
    // its peer takes it, so a slow reader holds no more of it than this (a file answer is read as
    // it goes). Never less than maxHeaderBytes.
    qsizetype maxBufferedBytes = 256 * 1024;
    // Connections open at once. At the cap a new one takes the place of the connection idle the
    // longest (between requests, nothing of it with the handler or unsent); when none is idle it is
    // answered 503 and closed.
    int maxConnections = 128;
    // A connection between requests that sends nothing this long, with no request of it at the
    // handler and no answer of it waiting to be taken, is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // Once a request's first byte is in, its line and headers must all be in this long after, and its
    // body must bring at least minBodyProgressBytes in every bodyProgressTimeout until it is whole.
    // Bytes that trickle in move neither deadline, so a peer cannot hold its connection by them;
    // beyond either: 408 and the connection closes.
    std::chrono::milliseconds headTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds bodyProgressTimeout = std::chrono::seconds(20);
    qsizetype minBodyProgressBytes = 16 * 1024;
    // An answer the peer has not taken whole must leave at least minAnswerProgressBytes in every
    // answerProgressTimeout, however often a few of its bytes leave; slower, the connection is cut off.
    std::chrono::milliseconds answerProgressTimeout = std::chrono::seconds(60);
    qsizetype minAnswerProgressBytes = 16 * 1024;
};

// A small HTTP/1.1 server for loopback peers (the dev server and test fixtures): keep-alive,
// Content-Length and chunked request bodies, pipelined requests answered one at a time and in order
// per connection, answers from memory or streamed from a file, within HttpServerLimits. The handler
// may answer at once or later through its Reply, which must be called once on the server's thread.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(HttpServerResponse)>;
    using Handler = std::function<void(const HttpServerRequest &, Reply)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    // `scheduler` runs the idle timeouts and request deadlines.
    HttpServer(Handler handler, const HttpServerLimits &limits, Scheduler &scheduler, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString errorString() const;
    // Closes every open connection without an answer (for tests of dropped connections).
    void dropConnections();
    // Bytes of answers waiting for their peers, over every connection: what the sockets hold, and
    // of an answer in memory what is not handed to its socket yet (a file answer's rest stays in
    // its file).
    qint64 unsentBytes() const;

private:
    struct Connection;
    void onNewConnection();
    void process(const std::shared_ptr<Connection> &connection);
    void dispatch(const std::shared_ptr<Connection> &connection, HttpServerRequest request);
    // Arms the deadline of the stage the connection is in, unless it already runs for this request.
    void watch(const std::shared_ptr<Connection> &connection);
    // Each `window` must move the connection's `counter` (bytes of a body read, of answers taken) by
    // `minimum`; else `tooSlow`.
    void watchProgress(const std::shared_ptr<Connection> &connection, qint64 Connection::*counter,
                       std::chrono::milliseconds window, qsizetype minimum,
                       std::function<void(const std::shared_ptr<Connection> &)> tooSlow);
    void arm(const std::shared_ptr<Connection> &connection, std::chrono::milliseconds delay,
             std::function<void(const std::shared_ptr<Connection> &)> expired);
    void timeOut(const std::shared_ptr<Connection> &connection);
    void send(Connection &connection, const HttpServerResponse &response, bool keepAlive);
    // Hands the connection's answer on to its socket as far as maxBufferedBytes allow.
    void pump(Connection &connection);
    // The connection idle the longest, to make room for a new one; null when none is idle.
    std::shared_ptr<Connection> longestIdle() const;

    Handler handler_;
    HttpServerLimits limits_;
    Scheduler &scheduler_;
    std::unique_ptr<Executor> executor_; // the server's own thread, for the scheduler
    QTcpServer *server_ = nullptr;
    std::unordered_map<QTcpSocket *, std::shared_ptr<Connection>> connections_;
    std::uint64_t lastIdle_ = 0; // counts the moments connections became idle, to tell the oldest
};

} // namespace qv::net
