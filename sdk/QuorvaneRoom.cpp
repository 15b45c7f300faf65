/*
 * Asks the auth server to create a room: checks the address, posts the app token as JSON and turns
 * the reply into a Room or an error. The completion has two routes. A rejected address calls it
 * directly, before createRoom returns, while a sent request hands it to the HTTP client together
 * with completionOn, so callers must cope with being called back immediately.
 */
#include "sdk/QuorvaneRoom.h"

#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/TransportSecurity.h"

#include <chrono>
#include <string_view>

namespace Quorvane {
namespace {

qv::Error transportRuleError(const QString &base)
{
    // The code -1 is no HTTP status, which keeps a rejected address distinct from an error that
    // carries the server's status.
    return qv::Error {QLatin1String(kErrorDomain), -1,
                      QStringLiteral("authServerUrl 必须为 https/wss(本地回环除外): ") + base};
}

qv::Result<Room> roomFrom(const qv::HttpResponse &response)
{
    // A 200 reply that lacks either string falls through to the error below, so an error with code
    // 200 means the body was unusable. A missing or non-numeric "exp" is accepted and becomes 0.
    if (response.status == 200) {
        const auto object = qv::json::parse(response.body);
        if (object && object->is_object()) {
            auto roomId = qv::json::qstring(*object, "roomId");
            auto roomToken = qv::json::qstring(*object, "roomToken");
            if (roomId && roomToken)
                return Room {std::move(*roomId), std::move(*roomToken), qv::json::number(*object, "exp").value_or(0)};
        }
    }
    // The view copies nothing. A body that is not valid UTF-8 is left out of the message, so no
    // replacement characters appear in it.
    const std::string_view body(response.body.constData(), std::size_t(response.body.size()));
    const QString text = qv::text::isValidUtf8(body) ? QString::fromUtf8(response.body) : QString();
    return qv::Error {QLatin1String(kErrorDomain), response.status,
                      QStringLiteral("createRoom 失败(") + QString::number(response.status) + QStringLiteral("): ") +
                          text};
}

} // namespace

void createRoom(const QString &authServerUrl, const QString &appToken, std::function<void(qv::Result<Room>)> completion,
                qv::HttpClient &http, qv::Executor &completionOn)
{
    // Must come before the request is built and sent, because its body carries the app token.
    if (!quorvaneTransportIsSecure(authServerUrl)) {
        completion(transportRuleError(authServerUrl));
        return;
    }
    // Strict mode makes a malformed address invalid where the tolerant mode would try to repair
    // it.
    const QUrl url(authServerUrl + QStringLiteral("/rooms"), QUrl::StrictMode);
    if (!url.isValid()) {
        completion(transportRuleError(authServerUrl));
        return;
    }
    qv::HttpRequest request =
        qv::HttpRequest::jsonPost(url, qv::json::Json {{"appToken", appToken.toStdString()}}, std::chrono::seconds(60));
    // A transport error (time-out, refused connection, TLS) passes through as HttpClient made it.
    http.send(std::move(request), completionOn,
              [completion = std::move(completion)](qv::Result<qv::HttpResponse> result) {
                  completion(result ? roomFrom(*result) : qv::Result<Room>(result.error()));
              });
}

} // namespace Quorvane
