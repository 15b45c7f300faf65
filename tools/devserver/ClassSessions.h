#pragma once

#include "platform/base/Clock.h"
#include "tools/net/HttpServer.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace qv::devserver {

// The classes' running side of the business server: who holds each seat (the last class join of
// its account in a room; an earlier device's heartbeat, among the newest kKeptDisplaced of them, is
// then told it was kicked), the presence heartbeat
// with the class's end, cap and auto-end, the leave and end reports of the classroom, and the
// end of a class (by its host, by a developer with a reason, or by itself at its end when it
// ends automatically: reason "timeout"); an ended class answers every heartbeat with its end and
// takes no more joins (endedRefusal). The bodies received are kept, the newest
// kKeptBodies, and read back under /__dev/classroom/reports.
class ClassSessions {
public:
    using Request = net::HttpServerRequest;
    using Response = net::HttpServerResponse;

    static constexpr std::size_t kKeptBodies = 200;
    static constexpr std::size_t kKeptDisplaced = 8; // per seat
    static constexpr int kEndedCode = 30011;

    struct Seat {
        QString roomId;
        std::int64_t userId = 0;
        std::int64_t uid = 0;
        QString sessionId;
        bool host = false;
    };
    struct ClassTimes {
        std::int64_t classEndAt = 0; // seconds since 1970
        std::int64_t maxEndAt = 0;
        bool autoEnd = false;
    };

    explicit ClassSessions(Clock &clock)
        : clock_(clock)
    {}

    // A class join gave this seat; an earlier device's session of it is displaced.
    void seatGiven(const Seat &seat, const ClassTimes &times);
    bool ended(const QString &roomId) const { return endedReasons_.count(roomId) != 0; }
    // What a seat or lesson entry of an ended class is answered.
    static Response endedRefusal();
    // The seat the body names by roomId, uid and sessionId.
    const Seat *seatOf(const json::Json &body) const;
    // The class's times, made empty for a room not seen yet; an auto-ending class past its end
    // is ended first.
    ClassTimes &times(const QString &roomId);

    Response leave(const Request &request);
    Response heartbeat(const Request &request);
    // POST /api/v1/rooms/end: only the host's seat ends the class.
    Response endRoom(const Request &request);
    // POST /__dev/classroom/end {"roomId", "reason"}: ends the class as the server would.
    Response devEnd(const Request &request);
    // GET /__dev/classroom/reports: {"leave": [...], "heartbeat": [...], "end": [...]}.
    Response reports() const;

private:
    void keep(const char *kind, const json::Json &body);

    Clock &clock_;
    struct Held {
        Seat seat;
        std::deque<QString> displaced; // sessions of earlier devices, oldest first
    };
    // The seat the body names by roomId and uid, whatever its sessionId.
    const Held *heldFor(const json::Json &body) const;

    std::map<std::pair<QString, std::int64_t>, Held> seats_; // by room and uid
    std::map<QString, ClassTimes> times_;
    std::map<QString, QString> endedReasons_;
    std::map<std::string, std::deque<json::Json>> bodies_;
};

} // namespace qv::devserver
