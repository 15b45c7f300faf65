#include "tools/devserver/DevServer.h"

#include <QDateTime>

#include <algorithm>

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
    if (request.path == "/api/v1/crash/errors") {
        if (request.method != "POST") {
            reply(failure(405, 405, "method not allowed"));
            return;
        }
        reply(receiveErrorBatch(request));
        return;
    }
    if (request.path == "/__dev/crash/errors") {
        reply(envelope({{"batches", errorBatches_}}));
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

HttpServerResponse DevServer::receiveErrorBatch(const net::HttpServerRequest &request)
{
    const auto body = request.jsonBody();
    const bool wellFormed = body && body->is_object() && body->contains("events") && (*body)["events"].is_array()
        && std::all_of((*body)["events"].begin(), (*body)["events"].end(), [](const Json &event) { return event.is_object(); });
    if (!wellFormed)
        return failure(400, 400, "expected an object with an array of event objects under \"events\"");
    errorBatches_.push_back(*body);
    const auto count = (*body)["events"].size();
    log(QStringLiteral("stored %1 error events").arg(count));
    return envelope({{"stored", true}, {"count", count}});
}

} // namespace qv::devserver
