#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/ClassSessions.h"
#include "tools/net/HttpServer.h"

#include <QString>

#include <map>

namespace qv::devserver {

// A class's end time moved by its host and by a developer. POST /api/v1/rooms/extend (host seats
// only) adds 10 minutes to the current end, cut at the cap ("capped"); a request whose baseEndAt
// is no longer the end changes nothing and answers "extended": false with the end as it is. At the
// cap it is refused with 30023, after the end (or once the class ended) with 30018. POST
// /__dev/classroom/times {"roomId", "classEndAt", "maxEndAt", "autoEnd"} sets a class's times
// (seconds since 1970; members left out stay). The heartbeat then answers the new times.
class ClassExtensions {
public:
    using Request = net::HttpServerRequest;
    using Response = net::HttpServerResponse;

    static constexpr std::int64_t kStepSeconds = 600;
    static constexpr int kAtCap = 30023;
    static constexpr int kAfterEnd = 30018;

    ClassExtensions(Clock &clock, ClassSessions &sessions)
        : clock_(clock)
        , sessions_(sessions)
    {}

    Response extend(const Request &request);
    Response setTimes(const Request &request);

private:
    Clock &clock_;
    ClassSessions &sessions_;
    std::map<QString, std::int64_t> extendedMinutes_; // by room
};

} // namespace qv::devserver
