#pragma once

#include "tools/net/HttpServer.h"

#include <optional>
#include <string>

namespace qv::devserver {

// The business server's answer: {"code": 0, "message": "ok", "data": ...}.
inline net::HttpServerResponse envelope(const json::Json &data)
{
    return net::HttpServerResponse::json(200, {{"code", 0}, {"message", "ok"}, {"data", data}});
}

// A refused call: the HTTP status, a business code and its message, no data.
inline net::HttpServerResponse failure(int status, int code, const std::string &message)
{
    return net::HttpServerResponse::json(status, {{"code", code}, {"message", message}, {"data", nullptr}});
}

// The request's body when it is a JSON object.
inline std::optional<json::Json> bodyObject(const net::HttpServerRequest &request)
{
    auto body = request.jsonBody();
    if (!body || !body->is_object())
        return std::nullopt;
    return std::move(body).value();
}

inline net::HttpServerResponse badRequest()
{
    return failure(400, 400, "请求格式错误");
}

} // namespace qv::devserver
