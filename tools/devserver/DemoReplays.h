#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/DemoAccounts.h"
#include "tools/net/HttpServer.h"

#include <chrono>
#include <deque>
#include <map>
#include <set>

namespace qv::devserver {

// The service's replay side for the demo class: one lesson of each replay status, listed for the
// viewer a request names (a viewer token a class entry handed out, a device that entered the class,
// or a logged-in account), hidden per viewer, and rated; what a rating call sent is kept for
// /__dev/ratings, the newest kKeptRatings. A test may script the next rating call's answer.
class DemoReplays {
public:
    using Request = net::HttpServerRequest;
    using Response = net::HttpServerResponse;

    static constexpr std::size_t kKeptRatings = 200;
    static constexpr int kUnknownDevice = 30021;
    static constexpr int kUnknownViewer = 30022;

    DemoReplays(Clock &clock, const DemoAccounts &accounts);

    // The account of the request's bearer token enters the demo class on the body's "deviceId"; the
    // answer carries the viewer identity a class join hands out ("userToken", "userId", "userRole",
    // "userTokenExp").
    Response enterClass(const Request &request);
    // The same entry for an account known already: the viewer identity's members.
    json::Json admit(const demo::Account &account, const QString &deviceId);
    Response list(const Request &request) const;
    Response hide(const Request &request);
    // Answers at once, or after the scripted delay.
    void rate(const Request &request, net::HttpServer::Reply reply);
    Response ratings() const;
    // The rating kept for a lesson of a room ({"score", "scoreText", ...}), if one was taken.
    std::optional<json::Json> ratingOf(const QString &roomId, const QString &lessonId) const;
    // The next rating call's answer, once: {"code": n, "message": text} for that envelope (n 0
    // included), {"omitCode": true} for one without "code", {"textCode": text} for "code" as a
    // text; with "delayMs" alone, the normal answer that much later. A scripted reply keeps no rating.
    Response scriptNextRating(const Request &request);

private:
    // One entry of the demo class: as whom, with which uid, when.
    struct Entry {
        QString userId;
        QString role;
        std::int64_t uid = 0;
        std::int64_t enteredAt = 0;
    };
    // Who a list or a hide is for.
    struct Viewer {
        QString key; // "user:", "device:" or "account:" and its id: whose hidden replays
        QString mode;
        Entry entry;
    };

    struct ScriptedRating {
        std::optional<json::Json> reply; // the whole answer, HTTP 200
        std::chrono::milliseconds delay {0};
    };

    Response accept(const json::Json &body);
    std::optional<Viewer> viewerOfToken(const QString &userToken) const;
    std::optional<Viewer> viewerOfDevice(const QString &deviceId) const;
    std::optional<Viewer> viewerOfAccount(const QString &meetingToken) const;
    json::Json items(const Viewer &viewer) const;
    std::int64_t nowSeconds() const { return clock_.nowMs() / 1000; }

    Clock &clock_;
    const DemoAccounts &accounts_;
    std::map<QString, Entry> viewerTokens_;         // userToken -> who holds it
    std::map<QString, Entry> devices_;              // deviceId -> its entry of the demo class
    std::set<std::pair<QString, QString>> hidden_;  // viewer key, "roomId|lessonId"
    std::map<QString, json::Json> ratingsByLesson_; // "roomId|lessonId" -> the item's "rating" object
    std::deque<json::Json> ratingBodies_;           // accepted rating calls, oldest first
    std::optional<ScriptedRating> nextRating_;
    std::int64_t nextUid_ = 5001;
};

} // namespace qv::devserver
