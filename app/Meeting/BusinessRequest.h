#pragma once

#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// What the two business clients share on the way out and back in.
namespace BusinessRequest {

// The base text followed directly by the path, when that names a host under a scheme.
std::optional<QUrl> url(const QString &base, const QString &path);

// A path segment that comes from outside (a meeting number), percent-encoded so it stays one
// segment. "." and ".." give nothing: no encoding keeps them from naming another path.
std::optional<QString> segment(const QString &text);

// A request with "Accept", "User-Agent" and, for a non-empty token, "Authorization" (the token
// unchanged) set.
qv::HttpRequest make(const QUrl &url, const QByteArray &method, const QString &token,
                     std::chrono::milliseconds timeout);

// Compact JSON; empty when the value has no JSON text (the request then goes without a body).
QByteArray encode(const qv::json::Json &body);

// The body when it decodes to a JSON object; nothing for an empty body, other JSON or no JSON.
std::optional<qv::json::Json> object(const QByteArray &body);

} // namespace BusinessRequest
