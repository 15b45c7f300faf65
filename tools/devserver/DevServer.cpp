#include "tools/devserver/DevServer.h"

#include <QDateTime>

#include <cstdio>

namespace qv::devserver {
namespace {

using json::Json;
using net::HttpServerResponse;

// The business server's envelope: {"code": 0, "message": "ok", "data": ...}.
HttpServerResponse envelope(const Json &data) { return HttpServerResponse::json(200, {{"code", 0}, {"message", "ok"}, {"data", data}}); }

HttpServerResponse failure(int status, int code, const char *message)
{
    return HttpServerResponse::json(status, {{"code", code}, {"message", message}, {"data", nullptr}});
}

Json clientConfig()
{
    return {
        {"video",
         {{"record", {{"width", 1280}, {"height", 720}, {"frameRate", 15}}},
          {"interactive", {{"width", 632}, {"height", 480}, {"frameRate", 15}}}}},
        {"policy", {{"version", "2026-01"}}},
    };
}

} // namespace

DevServer::DevServer(QObject *parent)
    : QObject(parent)
    , http_([this](const net::HttpServerRequest &request, net::HttpServer::Reply reply) { handle(request, std::move(reply)); },
            this)
{
}

void DevServer::log(const QString &line)
{
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + " devserver: " + line.toUtf8();
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
}

bool DevServer::listen(quint16 port) { return http_.listen(QHostAddress::LocalHost, port); }

void DevServer::handle(const net::HttpServerRequest &request, net::HttpServer::Reply reply)
{
    log(QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method), QString::fromUtf8(request.target)));
    if (request.path == "/health") {
        reply(HttpServerResponse::json(200, {{"status", "ok"}}));
        return;
    }
    if (request.path == "/api/v1/config") {
        if (request.method != "GET") {
            reply(failure(405, 405, "method not allowed"));
            return;
        }
        reply(envelope(clientConfig()));
        return;
    }
    reply(failure(404, 404, "not found"));
}

} // namespace qv::devserver
