/*
 * Answers the lesson list and lesson entry from records rebuilt on each request, so no lesson
 * state is kept here. lessonsOf() places the lessons relative to the current time, takes from
 * ClassSessions whether the demo class is over, and lays the ratings from DemoReplays on top.
 * list() filters the result by state, while enter() searches it by id and answers with the demo
 * class's seat. Both resolve the account first. The object holds references, so the clock,
 * accounts, class sessions and replays must outlive it.
 */
#include "tools/devserver/DemoLessons.h"

#include "tools/devserver/DemoClassSeats.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/DemoReplays.h"
#include "tools/devserver/Envelope.h"

#include <QDateTime>

namespace qv::devserver {
namespace {

using json::Json;
using json::toStd;

constexpr std::int64_t kDay = 24 * 3600;

std::string clockText(std::int64_t seconds)
{
    // Local time without a year, for display; startTs and endTs carry the exact instants.
    return toStd(QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM-dd HH:mm")));
}

bool isTeacher(const demo::Account &account)
{
    return account.id == demo::account().id;
}

// A rated lesson can no longer be rated and shows its rating, for the teacher too. It may have
// been rated from the lists (naming the lesson's room) or at the end of the class (naming the
// class's seat room).
void markRated(Json &lesson, const DemoReplays &replays)
{
    const QString lessonId = json::qstring(lesson, "id").value_or(QString());
    // The lesson's own room is tried first, so a rating given from the lists wins over one given
    // at the end of the class.
    for (const QString &roomId : {json::qstring(lesson, "roomId").value_or(QString()), DemoClassSeats::roomId()})
        if (const auto rating = replays.ratingOf(roomId, lessonId)) {
            lesson["canRate"] = false;
            lesson["starText"] = (*rating)["scoreText"];
            return;
        }
}

// The account's lessons, each with its state; the demo class's is over once the class ended.
std::vector<Json> lessonsOf(const demo::Account &account, std::int64_t now, bool demoClassEnded,
                            const DemoReplays &replays)
{
    // The plain member is in no class, so its list is empty and entering a lesson by id finds
    // nothing.
    if (account.phone == QLatin1String(demo::kMemberPhone))
        return {};
    const bool teacher = isTeacher(account);
    const std::string student = "演示学生";
    const std::string host = toStd(demo::account().displayName);
    // Lessons carry the class number as their room, while enter() hands out the seat room. This is
    // why markRated() has to look under both.
    const auto lesson = [&](const char *id, const char *sku, int state, std::int64_t start, std::int64_t end) {
        return Json {{"id", id},
                     {"type", "class"},
                     {"participantName", student},
                     {"hostName", host},
                     {"startTime", clockText(start)},
                     {"endTime", clockText(end)},
                     {"startTs", start},
                     {"endTs", end},
                     {"state", state},
                     {"starText", ""},
                     {"skuName", sku},
                     {"contractId", "contract-1"},
                     {"roomId", demo::kClassNo},
                     {"roomNo", demo::kClassNo},
                     {"role", teacher ? "HOST" : "PARTICIPANT"},
                     {"canRate", false}};
    };
    // The hour moves along with each request, from ten minutes ago to fifty minutes ahead, so the
    // class doesn't run out by itself; demoClassEnded alone moves it from state 1 to 2.
    Json live =
        lesson(DemoLessons::kDemoLessonId, "演示课堂:古诗词赏析", demoClassEnded ? 2 : 1, now - 600, now + 3000);
    live["canRate"] = demoClassEnded && !teacher;
    // 2700 seconds make a 45-minute lesson that ended exactly one day ago.
    Json finished = lesson(DemoLessons::kFinishedLessonId, "第 2 课 · 一次函数", 2, now - kDay - 2700, now - kDay);
    finished["canRate"] = !teacher;
    Json completed =
        lesson(DemoLessons::kCompletedLessonId, "第 1 课 · 函数初步", 3, now - 7 * kDay - 2700, now - 7 * kDay);
    completed["starText"] = teacher ? "满意" : "非常满意";
    std::vector<Json> lessons {live, finished, completed};
    // Runs last so that a given rating replaces the canRate and starText set above.
    for (Json &each : lessons)
        markRated(each, replays);
    return lessons;
}

} // namespace

DemoLessons::DemoLessons(Clock &clock, const DemoAccounts &accounts, const ClassSessions &classes,
                         const DemoReplays &replays)
    : clock_(clock)
    , accounts_(accounts)
    , classes_(classes)
    , replays_(replays)
{}

bool DemoLessons::demoClassEnded() const
{
    return classes_.ended(DemoClassSeats::roomId());
}

net::HttpServerResponse DemoLessons::list(const Request &request) const
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    const auto body = bodyObject(request);
    const auto state = body ? json::int64(*body, "state") : std::nullopt;
    // A missing body and a missing state end here alike, so both body and state may be
    // dereferenced below.
    if (!state || *state < 1 || *state > 3)
        return failure(400, 40001, "state 需为 1、2 或 3");
    // Without a limit 30 applies; 0 is raised to 1 and 500 lowered to 100.
    const std::int64_t limit = std::clamp<std::int64_t>(json::int64(*body, "limit").value_or(30), 1, 100);
    Json list = Json::array();
    for (const Json &lesson : lessonsOf(*account, nowSeconds(), demoClassEnded(), replays_))
        if (lesson["state"] == *state && std::int64_t(list.size()) < limit)
            list.push_back(lesson);
    // Read before the list is moved into the answer, which would leave nothing to count.
    const auto total = list.size();
    return envelope({{"list", std::move(list)}, {"total", total}, {"page", 1}});
}

net::HttpServerResponse DemoLessons::enter(const Request &request) const
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    const auto body = bodyObject(request);
    const QString lessonId = body ? json::qstring(*body, "lessonId").value_or(QString()) : QString();
    const std::int64_t now = nowSeconds();
    for (const Json &lesson : lessonsOf(*account, now, demoClassEnded(), replays_)) {
        if (lesson["id"] != toStd(lessonId))
            continue;
        // Must come before the state check: an ended demo class is in state 2 and would otherwise
        // get the general refusal below instead of the class's own.
        if (lesson["id"] == kDemoLessonId && demoClassEnded())
            return ClassSessions::endedRefusal();
        // The other two lessons are in states 2 and 3 and stop here, so what follows deals with
        // the demo class alone and can use its fixed seat room.
        if (lesson["state"] != 1)
            return failure(400, 40003, "这节课已经结束");
        const bool teacher = isTeacher(*account);
        // The seat is the demo class's, which the class join admits.
        return envelope({{"roomId", json::toStd(DemoClassSeats::roomId())},
                         {"role", teacher ? "HOST" : "PARTICIPANT"},
                         {"lessonId", toStd(lessonId)},
                         {"participantId", teacher ? "" : "p-" + std::to_string(account->id)},
                         {"skuName", lesson["skuName"]},
                         {"hostName", lesson["hostName"]},
                         {"code", ""},
                         {"startTime", lesson["startTs"]},
                         {"endTime", lesson["endTs"]},
                         {"classEndAt", lesson["endTs"]}});
    }
    return failure(404, 40401, "没有这节课");
}

} // namespace qv::devserver
