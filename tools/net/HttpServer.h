#pragma once

#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"

#include <QHostAddress>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;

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

    static HttpServerResponse json(int status, const json::Json &value);
    static HttpServerResponse text(int status, const QByteArray &body);
};

// A small HTTP/1.1 server for loopback peers (the dev server and test fixtures): keep-alive,
// Content-Length and chunked request bodies, one request at a time per connection. The handler may
// answer at once or later through its Reply, which must be called once on the server's thread.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(HttpServerResponse)>;
    using Handler = std::function<void(const HttpServerRequest &, Reply)>;

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString errorString() const;
    // Closes every open connection without an answer (for tests of dropped connections).
    void dropConnections();

private:
    struct Connection;
    void onNewConnection();
    void process(Connection *connection);
    void send(Connection *connection, const HttpServerResponse &response, bool keepAlive);

    Handler handler_;
    QTcpServer *server_ = nullptr;
};

} // namespace qv::net
