/*
 * Serves the demo HTTP API from a table of routes that the constructor builds once; handle() walks
 * that table for a request and passes it to the first row whose path and method both fit. Most
 * rows hand the call to a member that owns the data, such as accounts, meetings or replays, while
 * crash and error uploads are checked and stored here in two bounded queues. The members are
 * passed into one another's constructors, so their order in the class matters. The relay listens
 * separately through relay(), but takes its seats from the same meetings and class seats.
 */
#include "tools/devserver/DevServer.h"

#include "tools/devserver/Envelope.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace qv::devserver {
namespace {

using json::Json;
using net::HttpServerRequest;
using net::HttpServerResponse;

Json clientConfig()
{
    // A list of pairs that start with a string becomes a JSON object, which is why a lone pair
    // such as "version" needs two pairs of braces: with one pair it would become an array of two
    // strings.
    return {
        {"video",
         {{"record", {{"width", 1280}, {"height", 720}, {"frameRate", 15}}},
          {"interactive", {{"width", 632}, {"height", 480}, {"frameRate", 15}}}}},
        {"policy", {{"version", "2026-01"}}},
    };
}

// Keeps the newest uploads, so a client that keeps uploading cannot grow the server without bound.
void keep(std::deque<Json> &history, const Json &upload)
{
    history.push_back(upload);
    // One call adds one entry, so removing one is enough: at 200 kept, the next upload makes 201
    // and the oldest goes.
    if (history.size() > DevServer::kKeptUploads)
        history.pop_front();
}

} // namespace

// Initialisation follows the declaration order in the header, not the order written here. routes()
// takes references to the members above it, and http_ and relay_ come last because their callbacks
// reach into those members. One shared clock is given to the parts that take one, so their times
// can be compared.
DevServer::DevServer(LiveKitSettings liveKit, QObject *parent)
    : QObject(parent)
    , credentials_(std::move(liveKit), SystemClock::shared())
    , roomService_(credentials_)
    , accounts_(SystemClock::shared())
    , meetings_(SystemClock::shared(), accounts_, credentials_, roomService_)
    , classes_(SystemClock::shared())
    , classTimes_(SystemClock::shared(), classes_)
    , replays_(SystemClock::shared(), accounts_)
    , lessons_(SystemClock::shared(), accounts_, classes_, replays_)
    , classSeats_(SystemClock::shared(), accounts_, replays_, credentials_, roomService_)
    , routes_(routes())
    , http_(
          [this](const HttpServerRequest &request, net::HttpServer::Reply reply) { handle(request, std::move(reply)); },
          this)
    , relay_(
          [this](const QString &roomId, const QString &token) {
              // A meeting seat wins over a class seat for the same room and token. When neither
              // knows the pair, the empty result makes the relay refuse the join.
              const auto seat = meetings_.relaySeat(roomId, token);
              return seat ? seat : classSeats_.relaySeat(roomId, token);
          },
          SystemClock::shared(), this)
{
    // meetings_ is built before classes_, so it gets the class sessions here and not through its
    // constructor. Both calls hand over the same object that the leave, heartbeat and room end
    // routes change.
    meetings_.setClassSessions(&classes_);
    classSeats_.setClassSessions(&classes_);
}

void DevServer::log(const QString &line)
{
    // Times are in UTC with milliseconds, so these lines can be set beside other logs whatever the
    // machine's time zone.
    const QByteArray text =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + " devserver: " + line.toUtf8();
    // The text goes through "%s" because a logged request target may hold percent signs, which
    // must not be read as format directives.
    std::fprintf(stdout, "%s\n", text.constData());
    // Output to a pipe or a file is usually buffered in blocks; flushing lets a test that reads
    // the log see the line at once.
    std::fflush(stdout);
}

bool DevServer::listen(quint16 port)
{
    // Binding to the loopback address keeps the server out of reach of other machines. On false,
    // errorString() tells why.
    return http_.listen(QHostAddress::LocalHost, port);
}

std::vector<DevServer::Route> DevServer::routes()
{
    // Adapts a handler that needs just the request to the two-argument form of the table, dropping
    // the captured path segment.
    const auto plain = [](std::function<HttpServerResponse(const HttpServerRequest &)> handler) -> Handler {
        return [handler](const HttpServerRequest &request, const QString &) { return handler(request); };
    };
    // The suffix goes into the pattern unescaped, so it must hold no characters with a meaning in
    // regular expressions. The capture stops at a slash and so spans one path segment.
    const auto meeting = [](const char *suffix) {
        return QRegularExpression(QStringLiteral("^/api/v1/meeting/([^/]+)") + QLatin1String(suffix) + u'$');
    };
    // The path is escaped, so a dot in it matches a dot alone. The anchors are needed because
    // match() otherwise finds the path inside a longer one.
    const auto exact = [](const char *path) {
        return QRegularExpression(u'^' + QRegularExpression::escape(QLatin1String(path)) + u'$');
    };
    // The lambdas below bind to the members themselves, not to these local names, so they can be
    // called after routes() has returned. The members are declared before routes_ and therefore
    // outlive it.
    DemoAccounts &a = accounts_;
    DemoMeetings &m = meetings_;
    DemoReplays &replays = replays_;
    using R = const HttpServerRequest &;
    using N = const QString &;
    // Order matters where two patterns fit the same path and method: GET /api/v1/meeting/portal
    // also fits meeting(""), with "portal" as the meeting number, so the exact row has to come
    // first. A row fills either the handler or, after an empty one, the later-answer handler,
    // which the ratings call uses because a test may script a delay.
    return {
        {"GET", exact("/health"), plain([](R) {
             return HttpServerResponse::json(200, {{"status", "ok"}});
         })},
        {"GET", exact("/api/v1/config"), plain([](R) { return envelope(clientConfig()); })},
        {"POST", exact("/api/v1/crash/errors"), plain([this](R r) { return receiveErrorBatch(r); })},
        {"GET", exact("/__dev/crash/errors"), plain([this](R) {
             // The queue turns into a JSON array, oldest first, whose elements are whole upload
             // bodies and not single events.
             return envelope({{"batches", errorBatches_}});
         })},
        {"POST", exact("/api/v1/crash/report"), plain([this](R r) { return receiveCrashReport(r); })},
        {"GET", exact("/__dev/crash/reports"), plain([this](R) {
             return envelope({{"reports", crashReports_}});
         })},
        {"POST", exact("/api/v1/meeting/auth/login/code"), plain([&a](R r) { return a.sendLoginCode(r); })},
        {"POST", exact("/api/v1/meeting/auth/login/code/verify"), plain([&a](R r) { return a.verifyLoginCode(r); })},
        {"GET", exact("/api/v1/meeting/auth/me"), plain([&a](R r) { return a.currentUser(r); })},
        {"PUT", exact("/api/v1/meeting/auth/profile"), plain([&a](R r) { return a.updateProfile(r); })},
        {"POST", exact("/api/v1/meeting/auth/cancel/code"), plain([&a](R r) { return a.sendCancelCode(r); })},
        {"POST", exact("/api/v1/meeting/auth/cancel"), plain([&a, &m](R r) {
             // The scheduled meetings are counted here because accounts_ is built without knowing
             // meetings_. A request that names no account passes 0, and cancel() still gets the
             // request itself.
             const auto account = a.accountOf(r);
             return a.cancel(r, account ? m.scheduledCount(account->id) : 0);
         })},
        {"GET", exact("/api/v1/meeting/portal"), plain([&m](R r) { return m.portal(r); })},
        {"GET", exact("/api/v1/schedule"), plain([&m](R r) { return m.schedule(r); })},
        {"GET", exact("/api/v1/meeting/contact"), plain([&m](R) { return m.contact(); })},
        {"GET", exact(demo::kContactImagePath), plain([&m](R) { return m.contactImage(); })},
        {"POST", exact("/api/v1/meeting/create"), plain([&m](R r) { return m.create(r); })},
        {"POST", exact("/api/v1/lessons"), plain([this](R r) { return lessons_.list(r); })},
        {"POST", exact("/api/v1/lessons/enter"), plain([this](R r) { return lessons_.enter(r); })},
        {"POST", exact("/api/v1/replay/list"), plain([&replays](R r) { return replays.list(r); })},
        {"POST", exact("/api/v1/replay/hide"), plain([&replays](R r) { return replays.hide(r); })},
        {"POST",
         exact("/api/v1/ratings"),
         {},
         [&replays](R r, net::HttpServer::Reply reply) { replays.rate(r, std::move(reply)); }},
        {"GET", exact("/__dev/ratings"), plain([&replays](R) { return replays.ratings(); })},
        {"POST", exact("/__dev/ratings/next"), plain([&replays](R r) { return replays.scriptNextRating(r); })},
        {"POST", exact("/__dev/replay/class-entry"), plain([&replays](R r) { return replays.enterClass(r); })},
        {"GET", QRegularExpression(QStringLiteral("^/__dev/replay/media/([^/]+)$")),
         [this](R r, N name) { return replayMedia_.serve(r, name); }},
        {"GET", exact("/api/v1/classroom/background"), plain([this](R r) { return classroomBackground_.meta(r); })},
        {"GET", exact(ClassroomBackground::kPicturePath), plain([this](R) { return classroomBackground_.picture(); })},
        {"POST", exact("/__dev/classroom/background"), plain([this](R) { return classroomBackground_.next(); })},
        {"GET", exact("/api/v1/app/update"), plain([this](R r) { return updates_.check(r); })},
        {"POST", exact("/__dev/update/release"), plain([this](R r) { return updates_.postRelease(r); })},
        {"GET", QRegularExpression(QStringLiteral("^/__dev/update/([^/]+)$")),
         [this](R, N name) { return updates_.servePackage(name); }},
        {"GET", QRegularExpression(QStringLiteral("^/rtc/s/([^/]+)$")),
         [this](R, N code) { return classSeats_.resolve(code); }},
        {"POST", exact("/api/v1/join"), plain([this](R r) { return classSeats_.join(r); })},
        {"GET", meeting(""), [&m](R, N no) { return m.info(no); }},
        {"POST", meeting("/join"), [&m](R r, N no) { return m.join(r, no); }},
        {"POST", meeting("/hide"), [&m](R r, N no) { return m.hide(r, no); }},
        {"POST", QRegularExpression(QStringLiteral("^/api/v1/conference/([^/]+)/claim-host$")),
         [&m](R r, N no) { return m.claimHost(r, no); }},
        {"POST", meeting("/end"), [&m](R r, N no) { return m.end(r, no); }},
        {"GET", meeting("/share"), [&m](R r, N no) { return m.share(r, no); }},
        {"POST", meeting("/extend"), [&m](R r, N no) { return m.extend(r, no); }},
        {"POST", meeting("/screen/interrupt"), [&m](R r, N no) { return m.interruptShare(r, no); }},
        {"GET", meeting("/transcript"), [&m](R r, N no) { return m.transcript(r, no); }},
        {"GET", meeting("/role-policy"), [&m](R r, N no) { return m.rolePolicy(r, no); }},
        {"POST", meeting("/members/action"), [&m](R r, N no) { return m.memberAction(r, no); }},
        {"POST", meeting("/mic/policy"), [&m](R r, N no) { return m.micPolicy(r, no); }},
        {"POST", meeting("/media-policy"), [&m](R r, N no) { return m.mediaPolicy(r, no); }},
        {"POST", meeting("/recording/ensure"), [&m](R r, N no) { return m.recordingEnsure(r, no); }},
        {"POST", meeting("/asr/ensure"), [&m](R r, N no) { return m.asrEnsure(r, no); }},
        {"GET", meeting("/video/policy"), [&m](R r, N no) { return m.videoPolicy(r, no); }},
        {"POST", meeting("/video/visibility"), [&m](R r, N no) { return m.visibility(r, no); }},
        {"POST", exact("/api/v1/leave"), plain([this](R r) { return classes_.leave(r); })},
        {"POST", exact("/api/v1/heartbeat"), plain([this](R r) { return classes_.heartbeat(r); })},
        {"POST", exact("/api/v1/rooms/end"), plain([this](R r) { return classes_.endRoom(r); })},
        {"POST", exact("/api/v1/rooms/extend"), plain([this](R r) { return classTimes_.extend(r); })},
        {"POST", exact("/__dev/classroom/end"), plain([this](R r) { return classes_.devEnd(r); })},
        {"POST", exact("/__dev/classroom/times"), plain([this](R r) { return classTimes_.setTimes(r); })},
        {"GET", exact("/__dev/classroom/reports"), plain([this](R) { return classes_.reports(); })},
        {"POST", QRegularExpression(QStringLiteral("^/__dev/meeting/([^/]+)/data$")),
         [&m](R r, N no) { return m.pushData(r, no); }},
    };
}

void DevServer::handle(const HttpServerRequest &request, net::HttpServer::Reply reply)
{
    // Logged before the lookup, so refused and unknown requests show up too.
    log(QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method), QString::fromUtf8(request.target)));
    const QString path = QString::fromUtf8(request.path);
    // Tells a wrong method from an unknown path: DELETE /health ends in 405, GET /nowhere in 404.
    bool pathKnown = false;
    for (const Route &route : routes_) {
        const QRegularExpressionMatch match = route.path.match(path);
        if (!match.hasMatch())
            continue;
        pathKnown = true;
        // The search goes on, since a later row may take the same path with another method: GET
        // /__dev/update/release passes the POST row and is served by the package row.
        if (route.method != request.method)
            continue;
        // The reply is moved into the handler, which from then on has to answer; nothing below may
        // use it on this path.
        if (route.answerLater)
            return route.answerLater(request, std::move(reply));
        // Decoding comes after matching, so a %2F still in the path counts as part of the segment
        // and reaches the handler as a slash. Depending on the row, the capture is a meeting
        // number, a file name or a code; a pattern without a capture gives an empty string.
        const QString meetingNo = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        reply(route.handle(request, meetingNo));
        return;
    }
    reply(pathKnown ? failure(405, 405, "method not allowed") : failure(404, 404, "not found"));
}

HttpServerResponse DevServer::receiveErrorBatch(const net::HttpServerRequest &request)
{
    const auto body = request.jsonBody();
    // The checks run from left to right, and "events" is looked up after contains() because a
    // const JSON object must not be indexed by a missing key. An empty array passes and is stored
    // with count 0, while one event that is no object refuses the whole batch.
    const bool wellFormed = body && body->is_object() && body->contains("events") && (*body)["events"].is_array() &&
                            std::all_of((*body)["events"].begin(), (*body)["events"].end(),
                                        [](const Json &event) { return event.is_object(); });
    if (!wellFormed)
        return failure(400, 400, "expected an object with an array of event objects under \"events\"");
    // The bound counts uploads, not events: 200 batches of 50 events keep 10,000 events.
    keep(errorBatches_, *body);
    const auto count = (*body)["events"].size();
    log(QStringLiteral("stored %1 error events").arg(count));
    return envelope({{"stored", true}, {"count", count}});
}

HttpServerResponse DevServer::receiveCrashReport(const net::HttpServerRequest &request)
{
    const auto body = request.jsonBody();
    // The id must be there before the report is kept, because the log line below dereferences it
    // without another check.
    if (!body || !body->is_object() || !qv::json::qstring(*body, "clientReportId"))
        return failure(400, 400, "expected a report object with a \"clientReportId\"");
    keep(crashReports_, *body);
    log(QStringLiteral("stored crash report %1").arg(*qv::json::qstring(*body, "clientReportId")));
    return envelope({{"stored", true}});
}

} // namespace qv::devserver
