/*
 * Builds checked addresses, headers and JSON bodies for business requests and reads reply bytes
 * back into JSON objects, with an empty result where the input does not qualify.
 */
#include "app/Meeting/BusinessRequest.h"

#include "app/Meeting/MeetingApi.h"

namespace BusinessRequest {

std::optional<QUrl> url(const QString &base, const QString &path)
{
    // Nothing is put between the two texts, so the slash must come from one of them.
    const QUrl url(base + path);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> segment(const QString &text)
{
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return std::nullopt;
    // A slash is encoded as well: "a/b" becomes "a%2Fb" and cannot open a second segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

qv::HttpRequest make(const QUrl &url, const QByteArray &method, const QString &token, std::chrono::milliseconds timeout)
{
    qv::HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = timeout;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", MeetingApi::userAgent().toUtf8()}};
    if (!token.isEmpty())
        request.headers.emplace_back("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QByteArray encode(const qv::json::Json &body)
{
    const auto text = qv::json::dump(body);
    return text ? QByteArray::fromStdString(*text) : QByteArray();
}

std::optional<qv::json::Json> object(const QByteArray &body)
{
    auto parsed = qv::json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    // Moves the parsed tree out instead of copying it.
    return std::move(parsed).value();
}

} // namespace BusinessRequest
