#include "tools/devserver/ClassSessions.h"

#include "tools/devserver/Envelope.h"

namespace qv::devserver {

using json::Json;

void ClassSessions::seatGiven(const Seat &seat, const ClassTimes &times)
{
    seats_[{seat.roomId, seat.uid}] = seat;
    holders_[{seat.roomId, seat.userId}] = seat.uid;
    // A join that brings no times (the demo class's) keeps what the room was given.
    if (times.classEndAt != 0 || times.maxEndAt != 0 || times.autoEnd)
        times_[seat.roomId] = times;
    else
        times_.try_emplace(seat.roomId, times);
}

const ClassSessions::Seat *ClassSessions::seatOf(const Json &body) const
{
    const auto roomId = json::qstring(body, "roomId");
    const auto uid = json::int64(body, "uid");
    const auto sessionId = json::qstring(body, "sessionId");
    if (!roomId || !uid || !sessionId)
        return nullptr;
    const auto found = seats_.find({*roomId, *uid});
    return found != seats_.end() && found->second.sessionId == *sessionId ? &found->second : nullptr;
}

ClassSessions::ClassTimes &ClassSessions::times(const QString &roomId)
{
    ClassTimes &times = times_[roomId];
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
    keep("leave", *body);
    return seatOf(*body) ? envelope(Json::object()) : failure(200, 404, "未知的座位");
}

ClassSessions::Response ClassSessions::heartbeat(const Request &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    keep("heartbeat", *body);
    const Seat *seat = seatOf(*body);
    if (!seat)
        return failure(200, 404, "未知的座位");
    const ClassTimes &times = this->times(seat->roomId);
    Json data = {{"classEndAt", times.classEndAt}, {"maxEndAt", times.maxEndAt}, {"autoEnd", times.autoEnd}};
    if (const auto reason = endedReasons_.find(seat->roomId); reason != endedReasons_.end()) {
        data["ended"] = true;
        data["endedReason"] = json::toStd(reason->second);
    }
    const auto holder = holders_.find({seat->roomId, seat->userId});
    if (holder != holders_.end() && holder->second != seat->uid)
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
    endedReasons_.emplace(seat->roomId, QStringLiteral("host"));
    return envelope(Json::object());
}

ClassSessions::Response ClassSessions::devEnd(const Request &request)
{
    const auto body = bodyObject(request);
    const auto roomId = body ? json::qstring(*body, "roomId") : std::nullopt;
    if (!roomId || roomId->isEmpty())
        return badRequest();
    endedReasons_[*roomId] = json::qstring(*body, "reason").value_or(QStringLiteral("dev"));
    return envelope(Json::object());
}

ClassSessions::Response ClassSessions::reports() const
{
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
