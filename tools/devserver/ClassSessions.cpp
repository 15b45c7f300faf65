/*
 * Keeps the state of running classes in maps by room or seat and answers the classroom's reports
 * from it. A join registers a seat through seatGiven; later requests find it again by roomId and
 * uid, and seatOf also compares the sessionId. A class counts as ended once it has an entry in
 * endedReasons_, which the host, a developer or times() can add. No timer runs here: an automatic
 * end is noticed when times() is next called for the room.
 */
#include "tools/devserver/ClassSessions.h"

#include "tools/devserver/Envelope.h"

#include <algorithm>

namespace qv::devserver {

using json::Json;

void ClassSessions::seatGiven(const Seat &seat, const ClassTimes &times)
{
    Held &held = seats_[{seat.roomId, seat.uid}];
    // A first join finds a default Held with an empty sessionId, so it displaces nothing; giving
    // the same session again displaces nothing either.
    if (!held.seat.sessionId.isEmpty() && held.seat.sessionId != seat.sessionId) {
        held.displaced.push_back(held.seat.sessionId);
        if (held.displaced.size() > kKeptDisplaced)
            held.displaced.pop_front();
    }
    held.seat = seat;
    // A join that brings no times (the demo class's) keeps what the room was given.
    if (times.classEndAt != 0 || times.maxEndAt != 0 || times.autoEnd)
        times_[seat.roomId] = times;
    else
        times_.try_emplace(seat.roomId, times);
}

const ClassSessions::Held *ClassSessions::heldFor(const Json &body) const
{
    const auto roomId = json::qstring(body, "roomId");
    const auto uid = json::int64(body, "uid");
    if (!roomId || !uid)
        return nullptr;
    const auto found = seats_.find({*roomId, *uid});
    return found != seats_.end() ? &found->second : nullptr;
}

const ClassSessions::Seat *ClassSessions::seatOf(const Json &body) const
{
    const Held *held = heldFor(body);
    // A body without a sessionId yields an empty optional, which equals no string, so it finds no
    // seat. The pointer leads into seats_, and a later seatGiven for the seat changes what it
    // shows.
    return held && json::qstring(body, "sessionId") == held->seat.sessionId ? &held->seat : nullptr;
}

ClassSessions::ClassTimes &ClassSessions::times(const QString &roomId)
{
    ClassTimes &times = times_[roomId];
    // emplace leaves an existing reason alone, so a class the host ended does not turn into a
    // "timeout" when its end passes.
    if (times.autoEnd && times.classEndAt > 0 && clock_.nowMs() / 1000 >= times.classEndAt)
        endedReasons_.emplace(roomId, QStringLiteral("timeout"));
    return times;
}

void ClassSessions::keep(const char *kind, const Json &body)
{
    auto &kept = bodies_[kind];
    kept.push_back(body);
    if (kept.size() > kKeptBodies)
        kept.pop_front();
}

ClassSessions::Response ClassSessions::leave(const Request &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    // Kept before the seat is checked, so a report from an unknown seat can also be read back.
    keep("leave", *body);
    return seatOf(*body) ? envelope(Json::object()) : failure(200, 404, "未知的座位");
}

ClassSessions::Response ClassSessions::heartbeat(const Request &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    keep("heartbeat", *body);
    const Held *held = heldFor(*body);
    const auto sessionId = json::qstring(*body, "sessionId");
    const bool kicked = held && sessionId &&
                        std::find(held->displaced.begin(), held->displaced.end(), *sessionId) != held->displaced.end();
    // Past this check held is not null: kicked requires it, and seatOf finds a seat only through
    // the same lookup.
    if (!kicked && !seatOf(*body))
        return failure(200, 404, "未知的座位");
    const Seat *seat = &held->seat;
    // Must come before the lookup in endedReasons_: times() may record the timeout, and this order
    // lets the very heartbeat that notices it answer "ended".
    const ClassTimes &times = this->times(seat->roomId);
    Json data = {{"classEndAt", times.classEndAt}, {"maxEndAt", times.maxEndAt}, {"autoEnd", times.autoEnd}};
    if (const auto reason = endedReasons_.find(seat->roomId); reason != endedReasons_.end()) {
        data["ended"] = true;
        data["endedReason"] = json::toStd(reason->second);
    }
    if (kicked)
        data["kicked"] = true;
    return envelope(data);
}

ClassSessions::Response ClassSessions::endRoom(const Request &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    keep("end", *body);
    const Seat *seat = seatOf(*body);
    if (!seat)
        return failure(200, 404, "未知的座位");
    if (!seat->host)
        return failure(200, 403, "只有主持人可以结束课程");
    // The first reason stands; ending an ended class again still succeeds but changes nothing.
    endedReasons_.emplace(seat->roomId, QStringLiteral("host"));
    return envelope(Json::object());
}

ClassSessions::Response ClassSessions::devEnd(const Request &request)
{
    const auto body = bodyObject(request);
    const auto roomId = body ? json::qstring(*body, "roomId") : std::nullopt;
    if (!roomId || roomId->isEmpty())
        return badRequest();
    // Assignment, unlike the emplace used for the other ends, replaces a reason already recorded.
    endedReasons_[*roomId] = json::qstring(*body, "reason").value_or(QStringLiteral("dev"));
    return envelope(Json::object());
}

ClassSessions::Response ClassSessions::reports() const
{
    // The three lists are made up front so that a kind not received yet is answered as an empty
    // array.
    Json answer = {{"leave", Json::array()}, {"heartbeat", Json::array()}, {"end", Json::array()}};
    for (const auto &[kind, kept] : bodies_)
        for (const Json &body : kept)
            answer[kind].push_back(body);
    return envelope(answer);
}

net::HttpServerResponse ClassSessions::endedRefusal()
{
    return failure(200, kEndedCode, "课程已结束");
}

} // namespace qv::devserver
