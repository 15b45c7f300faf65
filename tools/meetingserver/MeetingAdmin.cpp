/*
 * Translates admin HTTP calls into calls on MeetingServer. Each request is answered synchronously
 * by handle, which matches the path, checks the method and arguments, makes one call and turns its
 * bool into 200 or 404. It holds only a reference to the server, which must therefore outlive it.
 */
#include "tools/meetingserver/MeetingAdmin.h"

#include "tools/meetingserver/MeetingServer.h"

#include <QRegularExpression>
#include <QUrl>

namespace qv::meetingserver {
namespace {

net::HttpServerResponse failure(int status, const char *why)
{
    return net::HttpServerResponse::json(status, {{"error", why}});
}

} // namespace

MeetingAdmin::MeetingAdmin(MeetingServer &server)
    : meetings_(server)
    , http_([this](const net::HttpServerRequest &request, net::HttpServer::Reply reply) { reply(handle(request)); })
{}

bool MeetingAdmin::listen(std::uint16_t port)
{
    return http_.listen(QHostAddress::LocalHost, port);
}

std::uint16_t MeetingAdmin::port() const
{
    return http_.port();
}

net::HttpServerResponse MeetingAdmin::handle(const net::HttpServerRequest &request)
{
    // Static, so the pattern is built once and shared by all requests.
    static const QRegularExpression route(
        QStringLiteral("^/admin/meetings/([^/]+)/(end|recording|participants/([0-9]{1,10})/(drop|close))$"));
    const auto match = route.match(QString::fromUtf8(request.path));
    if (!match.hasMatch())
        return failure(404, "no such call");
    if (request.method != "POST")
        return failure(405, "POST only");
    // Decoded only after matching, so a slash still written as %2F does not split the name: a%2Fb
    // becomes a/b.
    const QString meeting = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
    const QString action = match.captured(2);
    bool found = false;
    if (action == QLatin1String("end")) {
        found = meetings_.endMeeting(meeting);
    } else if (action == QLatin1String("recording")) {
        const auto body = request.jsonBody();
        const auto recording = body.ok() ? json::boolean(body.value(), "recording") : std::nullopt;
        // A missing or non-boolean field is a malformed call, not a false.
        if (!recording)
            return failure(400, "body must be {\"recording\":true|false}");
        found = meetings_.setRecording(meeting, *recording);
    } else {
        bool ok = false;
        const qulonglong uid = match.captured(3).toULongLong(&ok);
        // Ten digits can exceed 32 bits: 4294967296 would become uid 0 in the cast below, so it is
        // refused first.
        if (!ok || uid == 0 || uid > 0xffffffffULL)
            return failure(400, "uid must be a non-zero 32-bit number");
        found = meetings_.dropConnection(meeting, std::uint32_t(uid), match.captured(4) == QLatin1String("drop"));
    }
    if (!found)
        return failure(404, "no such meeting or participant");
    return net::HttpServerResponse::json(200, {{"ok", true}});
}

} // namespace qv::meetingserver
