#include "tools/net/HttpServer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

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
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

enum class Parse { incomplete, complete, bad, tooLarge };

// Decodes a chunked body from `data`; complete when the terminating chunk has arrived.
Parse decodeChunked(const QByteArray &data, qsizetype start, QByteArray &body, qsizetype &consumedTo)
{
    qsizetype pos = start;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return Parse::incomplete;
        bool ok = false;
        const qsizetype size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Parse::bad;
        if (body.size() + size > HttpServer::kMaxBodyBytes)
            return Parse::tooLarge;
        pos = lineEnd + 2;
        if (size == 0) {
            const qsizetype trailerEnd = data.indexOf("\r\n", pos);
            if (trailerEnd < 0)
                return Parse::incomplete;
            consumedTo = trailerEnd + 2;
            return Parse::complete;
        }
        if (data.size() < pos + size + 2)
            return Parse::incomplete;
        body += data.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

struct HttpServer::Connection {
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool busy = false; // a request is with the handler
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

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , handler_(std::move(handler))
    , server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer() = default;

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

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            connection->buffer += connection->socket->readAll();
            process(connection.get());
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpServer::process(Connection *connection)
{
    if (connection->busy)
        return;
    QByteArray &data = connection->buffer;
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (data.size() > kMaxHeaderBytes)
            send(connection, HttpServerResponse::text(413, "header too large\n"), false);
        return;
    }

    HttpServerRequest request;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        send(connection, HttpServerResponse::text(400, "bad request line\n"), false);
        return;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            send(connection, HttpServerResponse::text(400, "bad header\n"), false);
            return;
        }
        request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }

    const qsizetype bodyStart = headerEnd + 4;
    qsizetype consumedTo = bodyStart;
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        switch (decodeChunked(data, bodyStart, request.body, consumedTo)) {
        case Parse::incomplete:
            return;
        case Parse::bad:
            send(connection, HttpServerResponse::text(400, "bad chunked body\n"), false);
            return;
        case Parse::tooLarge:
            send(connection, HttpServerResponse::text(413, "body too large\n"), false);
            return;
        case Parse::complete:
            break;
        }
    } else {
        bool ok = true;
        const QByteArray lengthText = request.header("Content-Length");
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            send(connection, HttpServerResponse::text(400, "bad content length\n"), false);
            return;
        }
        if (length > kMaxBodyBytes) {
            send(connection, HttpServerResponse::text(413, "body too large\n"), false);
            return;
        }
        if (data.size() < bodyStart + length)
            return;
        request.body = data.mid(bodyStart, length);
        consumedTo = bodyStart + length;
    }
    data.remove(0, consumedTo);

    const bool keepAlive = request.header("Connection").toLower() != "close";
    connection->busy = true;
    QPointer<QTcpSocket> socket = connection->socket;
    auto answered = std::make_shared<bool>(false);
    handler_(request, [this, connection, socket, keepAlive, answered](HttpServerResponse response) {
        if (*answered || !socket)
            return;
        *answered = true;
        connection->busy = false;
        send(connection, response, keepAlive);
        if (keepAlive && socket && !connection->buffer.isEmpty())
            process(connection);
    });
}

void HttpServer::send(Connection *connection, const HttpServerResponse &response, bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto &[name, value] : response.headers) {
        hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    if (!hasType && !response.body.isEmpty())
        out += "Content-Type: application/octet-stream\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    connection->socket->write(out);
    if (!keepAlive)
        connection->socket->disconnectFromHost();
}

} // namespace qv::net
