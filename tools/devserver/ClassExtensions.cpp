/*
 * Moves a class's end time and answers the times that result. Both handlers write through the
 * reference that ClassSessions::times() returns, so the sessions object stays the owner of the
 * times and its next heartbeat sees the change. The host's path checks seat, role, end and cap in
 * that order before it moves the end. The minutes gained are totalled here per room, apart from
 * the times.
 */
#include "tools/devserver/ClassExtensions.h"

#include "tools/devserver/Envelope.h"

namespace qv::devserver {

using json::Json;

ClassExtensions::Response ClassExtensions::extend(const Request &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    const ClassSessions::Seat *seat = sessions_.seatOf(*body);
    if (!seat)
        return failure(200, 404, "未知的座位");
    if (!seat->host)
        return failure(200, 403, "只有主持人可以延时");
    ClassSessions::ClassTimes &times = sessions_.times(seat->roomId);
    const std::int64_t now = clock_.nowMs() / 1000;
    if (sessions_.ended(seat->roomId) || (times.classEndAt > 0 && now >= times.classEndAt))
        return failure(200, kAfterEnd, "课程已到结束时间,无法延时");
    if (times.maxEndAt > 0 && times.classEndAt >= times.maxEndAt)
        return failure(200, kAtCap, "已到最长时长,无法继续延时");
    const auto base = json::int64(*body, "baseEndAt");
    bool extended = false;
    bool capped = false;
    // The base makes a repeated request harmless: of two with base 1000, the first moves the end
    // to 1600 and the second no longer matches.
    if (base && *base == times.classEndAt) {
        std::int64_t end = times.classEndAt + kStepSeconds;
        // With the end at 1000 and the cap at 1300, 1600 is cut to 1300 and 5 minutes are counted.
        // Landing exactly on the cap also counts as capped; a cap of 0 means none.
        if (times.maxEndAt > 0 && end >= times.maxEndAt) {
            end = times.maxEndAt;
            capped = true;
        }
        extendedMinutes_[seat->roomId] += (end - times.classEndAt) / 60;
        times.classEndAt = end;
        extended = true;
    }
    return envelope({{"classEndAt", times.classEndAt},
                     {"maxEndAt", times.maxEndAt},
                     {"autoEnd", times.autoEnd},
                     {"capped", capped},
                     {"extended", extended},
                     {"extendedMinutes", extendedMinutes_[seat->roomId]}});
}

ClassExtensions::Response ClassExtensions::setTimes(const Request &request)
{
    const auto body = bodyObject(request);
    const auto roomId = body ? json::qstring(*body, "roomId") : std::nullopt;
    if (!roomId || roomId->isEmpty())
        return badRequest();
    // An unseen room gets its entry here, so times can be set before the first join.
    ClassSessions::ClassTimes &times = sessions_.times(*roomId);
    if (const auto end = json::int64(*body, "classEndAt"))
        times.classEndAt = *end;
    if (const auto cap = json::int64(*body, "maxEndAt"))
        times.maxEndAt = *cap;
    if (const auto found = body->find("autoEnd"); found != body->end() && found->is_boolean())
        times.autoEnd = found->get<bool>();
    return envelope({{"classEndAt", times.classEndAt}, {"maxEndAt", times.maxEndAt}, {"autoEnd", times.autoEnd}});
}

} // namespace qv::devserver
