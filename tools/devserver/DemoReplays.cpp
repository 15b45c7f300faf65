/*
 * Serves class replays for the dev server from a fixed set of lessons, keeping viewers, hidden
 * lessons and ratings in memory. Entering a class records one entry under both the device and a
 * fresh viewer token; listing and hiding then turn a token, a device id or an account token into a
 * viewer. That viewer's key decides which lessons are hidden, while ratings are stored per lesson
 * and shown to whoever lists it. A scripted answer, set beforehand, applies to the next rating
 * request only.
 */
#include "tools/devserver/DemoReplays.h"

#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/Envelope.h"

#include <QUuid>

#include <utility>

namespace qv::devserver {
namespace {

using json::Json;
using json::toStd;

constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kLessonSeconds = 45 * 60;
constexpr std::int64_t kTokenSeconds = 30 * kDay;

// One lesson of the demo class per replay status; the last sends none, which reads as "error".
struct Lesson {
    const char *status;
    const char *title;
    const char *message;
    std::int64_t daysAgo; // negative: still to come
};
// The order matters: a lesson's id comes from its position here, so inserting or moving a row
// changes the ids that stored hides and ratings refer to.
constexpr Lesson kLessons[] = {
    {"ok", "第 1 课 · 函数初步", "", 7},
    {"pending", "第 2 课 · 一次函数", "录像上传中,稍后可看", 1},
    {"none", "第 3 课 · 二次函数", "录像已清理", 60},
    {"upcoming", "第 4 课 · 反比例函数", "课程尚未开始", -2},
    {"missed", "第 5 课 · 函数图像", "你没有参加这节课", 14},
    {"denied", "第 6 课 · 综合练习", "本设备没有进入过该教室的记录", 21},
    {"checking", "第 7 课 · 单元测验", "正在核对上课记录", 3},
    {nullptr, "第 8 课 · 期中复习", "", 28},
};

const QString kRoomId = QString::fromLatin1(demo::kClassNo);

// Takes the index from the address of the argument, so it must be a reference into kLessons
// itself, not a copy. The second row, for example, is at offset 1 and gives courseLessonId(2).
QString lessonId(const Lesson &lesson)
{
    return demo::courseLessonId(int(&lesson - kLessons) + 1);
}

// Shared by the hidden set and the ratings, so both must build their keys here to find what was
// stored.
QString lessonKey(const QString &roomId, const QString &lessonId)
{
    return roomId + u'|' + lessonId;
}

// A key without a text value reads as empty, which lets callers handle a missing and an empty
// field with one isEmpty check.
QString text(const Json &body, const char *key)
{
    return json::qstring(body, key).value_or(QString());
}

QString roleOf(const demo::Account &account)
{
    return account.id == demo::account().id ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT");
}

net::HttpServerResponse unknownViewer()
{
    return failure(401, DemoReplays::kUnknownViewer, "回放身份已失效,请重新进入教室");
}

} // namespace

DemoReplays::DemoReplays(Clock &clock, const DemoAccounts &accounts)
    : clock_(clock)
    , accounts_(accounts)
{}

// The account is checked before the body, so a request without a valid login is told so even when
// its body is bad too.
net::HttpServerResponse DemoReplays::enterClass(const Request &request)
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    const auto body = bodyObject(request);
    const QString deviceId = body ? text(*body, "deviceId").trimmed() : QString();
    if (deviceId.isEmpty())
        return badRequest();
    return envelope(admit(*account, deviceId));
}

json::Json DemoReplays::admit(const demo::Account &account, const QString &deviceId)
{
    // Each entry takes a new uid, also when the same account enters again from the same device.
    const Entry entry {QString::number(account.id), roleOf(account), nextUid_++, nowSeconds()};
    // A later entry on the device replaces the earlier one, whichever account made it. Tokens
    // handed out before keep their own copy of the entry in viewerTokens_.
    devices_[deviceId] = entry;
    const QString token = QStringLiteral("vt-") + QUuid::createUuid().toString(QUuid::Id128);
    viewerTokens_[token] = entry;
    return {{"userToken", toStd(token)},
            {"userId", toStd(entry.userId)},
            {"userRole", toStd(entry.role)},
            {"userTokenExp", nowSeconds() + kTokenSeconds},
            {"uid", entry.uid}};
}

std::optional<DemoReplays::Viewer> DemoReplays::viewerOfToken(const QString &userToken) const
{
    const auto it = viewerTokens_.find(userToken);
    if (it == viewerTokens_.end())
        return std::nullopt;
    // The key is built from the user id, not the token, so all tokens of one account share their
    // hidden lessons. The prefixes keep those apart from lessons hidden through a device or an
    // account token.
    return Viewer {QStringLiteral("user:") + it->second.userId, QStringLiteral("user"), it->second};
}

std::optional<DemoReplays::Viewer> DemoReplays::viewerOfDevice(const QString &deviceId) const
{
    const auto it = devices_.find(deviceId);
    if (it == devices_.end())
        return std::nullopt;
    const Entry &e = it->second;
    // The last four values fill the nested entry without braces of its own, so they must stay in
    // the order of Entry's fields.
    return Viewer {
        QStringLiteral("device:") + deviceId, QStringLiteral("device"), e.userId, e.role, e.uid, e.enteredAt};
}

std::optional<DemoReplays::Viewer> DemoReplays::viewerOfAccount(const QString &meetingToken) const
{
    const auto account = accounts_.accountOfToken(meetingToken);
    if (!account)
        return std::nullopt;
    const QString id = QString::number(account->id);
    // An account that comes with its login alone has no class entry, hence uid 0 and an entry time
    // of 0.
    return Viewer {QStringLiteral("account:") + id, QStringLiteral("meeting"), {id, roleOf(*account), 0, 0}};
}

Json DemoReplays::items(const Viewer &viewer) const
{
    const Entry &who = viewer.entry;
    const bool host = who.role == QLatin1String("HOST");
    const std::int64_t now = nowSeconds();
    Json result = Json::array();
    for (const Lesson &lesson : kLessons) {
        const QString id = lessonId(lesson);
        if (hidden_.count({viewer.key, lessonKey(kRoomId, id)}))
            continue;
        const QString status = QString::fromLatin1(lesson.status ? lesson.status : "");
        const bool playable = status == QLatin1String("ok");
        // Only these three statuses count as having been in class; they alone get a duration, a
        // join time and, for participants, the right to rate.
        const bool attended = playable || status == QLatin1String("pending") || status == QLatin1String("none");
        // Times are relative to now, so the list never ages: 7 days ago gives now - 604800, and -2
        // gives now + 172800, a lesson still to come.
        const std::int64_t startAt = now - lesson.daysAgo * kDay;
        const QString url = playable ? QStringLiteral("https://replay.quorvane.invalid/lesson/") + id : QString();
        Json item {
            {"roomId", toStd(kRoomId)},
            {"lessonId", toStd(id)},
            {"message", lesson.message},
            {"playableTiles", playable ? 2 : 0},
            {"durationMs", attended ? kLessonSeconds * 1000 : 0},
            {"skuName", std::string("初二数学 · ") + lesson.title},
            {"role", toStd(who.role)},
            {"userId", toStd(who.userId)},
            {"uid", who.uid},
            {"lastJoinAt", attended ? std::max(who.enteredAt, startAt) : 0},
            {"startAt", startAt},
            {"endAt", startAt + kLessonSeconds},
            {"canRate", !host && attended},
            {"replayUrl", toStd(url)},
            {"shareText", playable ? "初二数学 " + std::string(lesson.title) + " · 课程回放\n" + toStd(url) : ""},
            {"canHide", lesson.daysAgo >= 0},
            {"replaySource", "classroom"},
            {"conferenceNo", demo::kClassNo},
        };
        // The key is left out altogether for the lesson without a status, rather than sent as null
        // or empty text.
        if (lesson.status)
            item["status"] = lesson.status;
        if (const auto rating = ratingOf(kRoomId, id))
            item["rating"] = *rating;
        result.push_back(std::move(item));
    }
    return result;
}

// A user token that is sent but unknown ends in a 401 and does not fall back to the device or
// account. Without any viewer the answer is still a success, with an empty list.
net::HttpServerResponse DemoReplays::list(const Request &request) const
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    std::optional<Viewer> viewer;
    if (const QString userToken = text(*body, "userToken"); !userToken.isEmpty()) {
        viewer = viewerOfToken(userToken);
        if (!viewer)
            return unknownViewer();
    }
    // The most specific viewer wins: a saved identity, then this device's own entry, then the account.
    if (!viewer)
        viewer = viewerOfDevice(text(*body, "deviceId"));
    if (!viewer)
        viewer = viewerOfAccount(text(*body, "meetingToken"));
    if (!viewer)
        return envelope({{"mode", "device"}, {"userId", ""}, {"role", ""}, {"items", Json::array()}});
    return envelope({{"mode", toStd(viewer->mode)},
                     {"userId", toStd(viewer->entry.userId)},
                     {"role", toStd(viewer->entry.role)},
                     {"items", items(*viewer)}});
}

net::HttpServerResponse DemoReplays::hide(const Request &request)
{
    const auto body = bodyObject(request);
    const QString roomId = body ? text(*body, "roomId") : QString();
    if (roomId.isEmpty())
        return badRequest();
    std::optional<Viewer> viewer;
    if (const QString userToken = text(*body, "userToken"); !userToken.isEmpty()) {
        viewer = viewerOfToken(userToken);
        if (!viewer)
            return unknownViewer();
    } else {
        // This device's own entry of that classroom, else the logged-in account's replays.
        viewer = viewerOfDevice(text(*body, "deviceId"));
        // Device entries don't record a room, and the demo class is the only one they can stand
        // for; for another room the account has to identify the viewer.
        if (viewer && roomId != kRoomId)
            viewer.reset();
        if (!viewer)
            viewer = viewerOfAccount(text(*body, "meetingToken"));
        if (!viewer)
            return failure(403, kUnknownDevice, "本设备没有进入过该教室的记录");
    }
    const QString lesson = text(*body, "lessonId");
    // An empty lessonId hides every lesson of the room for this viewer. An id that matches no
    // lesson adds nothing, yet the answer is the same success.
    for (const Lesson &l : kLessons)
        if (lesson.isEmpty() || lesson == lessonId(l))
            hidden_.insert({viewer->key, lessonKey(roomId, lessonId(l))});
    return envelope({{"hidden", true}});
}

void DemoReplays::rate(const Request &request, net::HttpServer::Reply reply)
{
    // Taken out before the body is looked at, so the script is used up by the next request even if
    // that one is malformed.
    const std::optional<ScriptedRating> scripted = std::exchange(nextRating_, std::nullopt);
    const auto body = bodyObject(request);
    // A scripted reply takes the place of accept, so that rating is not stored. A script with only
    // a delay still goes through accept: the rating is stored at once and just the answer comes
    // late.
    Response response = !body                         ? badRequest()
                        : scripted && scripted->reply ? Response::json(200, *scripted->reply)
                                                      : accept(*body);
    if (!scripted || scripted->delay.count() <= 0)
        return reply(std::move(response));
    // The handler returns before the answer is sent, so the lambda owns both the reply callback
    // and the response.
    QtScheduler::shared().after(scripted->delay, mainExecutor(),
                                [reply = std::move(reply), response = std::move(response)] { reply(response); });
}

// Nothing is stored until all checks have passed, so a refused script leaves an earlier one
// waiting; an accepted one replaces it.
net::HttpServerResponse DemoReplays::scriptNextRating(const Request &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    ScriptedRating scripted;
    if (const Json *delay = body->contains("delayMs") ? &(*body)["delayMs"] : nullptr) {
        const auto ms = delay->is_number_integer() ? json::toInt64(*delay) : std::nullopt;
        if (!ms || *ms < 0 || *ms > 60'000)
            return failure(400, 40001, "delayMs 需为 0 到 60000 的整数");
        scripted.delay = std::chrono::milliseconds(*ms);
    }
    // Presence counts, not the value: code together with omitCode set to false makes 2 and is
    // refused. A body with only delayMs makes 0 and leaves the reply unset.
    const int shapes = int(body->contains("code")) + int(body->contains("omitCode")) + int(body->contains("textCode"));
    if (shapes > 1)
        return failure(400, 40001, "code、omitCode、textCode 只能选一个");
    const Json message = body->contains("message") ? (*body)["message"] : Json("scripted");
    if (body->contains("code")) {
        const auto code = (*body)["code"].is_number_integer() ? json::toInt64((*body)["code"]) : std::nullopt;
        if (!code)
            return failure(400, 40001, "code 需为整数");
        scripted.reply = Json {{"code", *code}, {"message", message}, {"data", nullptr}};
    } else if (body->contains("omitCode")) {
        scripted.reply = Json {{"message", message}, {"data", {{"rated", true}}}};
    } else if (body->contains("textCode")) {
        if (!(*body)["textCode"].is_string())
            return failure(400, 40001, "textCode 需为文本");
        scripted.reply = Json {{"code", (*body)["textCode"]}, {"message", message}, {"data", {{"rated", true}}}};
    } else if (!body->contains("delayMs")) {
        return failure(400, 40001, "需要 code、omitCode、textCode 或 delayMs");
    }
    nextRating_ = scripted;
    return envelope({{"scripted", true}});
}

net::HttpServerResponse DemoReplays::accept(const Json &body)
{
    const QString roomId = text(body, "roomId");
    if (roomId.isEmpty())
        return failure(400, 40001, "评价缺少 roomId");
    const Json *score = body.contains("score") ? &body["score"] : nullptr;
    // A missing or non-integer score becomes 0, which the range check below refuses.
    const std::int64_t value = score && score->is_number_integer() ? json::toInt64(*score).value_or(0) : 0;
    if (value < 1 || value > 3)
        return failure(400, 40001, "评分需为 1 到 3");
    // Indexed directly by the score, so the empty first text fills the unused 0 and the range
    // check above must stay in step with the array. A score of 2 gives "满意".
    static const char *const kScoreTexts[] = {"", "不满意", "满意", "非常满意"};
    Json tags = Json::array();
    if (body.contains("tags") && body["tags"].is_array())
        for (const Json &tag : body["tags"])
            if (tag.is_string())
                tags.push_back(tag);
    // Rating the same lesson again overwrites the earlier rating, whoever sent it.
    ratingsByLesson_[lessonKey(roomId, text(body, "lessonId"))] = {
        {"score", value},
        {"scoreText", kScoreTexts[value]},
        {"tags", tags},
        {"comment", toStd(text(body, "comment"))},
        {"hostName", toStd(text(body, "hostName"))},
    };
    // The bodies are kept as received, including tags dropped above, and the oldest goes once
    // there are more than kKeptRatings. The rating stored per lesson is not affected by that.
    ratingBodies_.push_back(body);
    if (ratingBodies_.size() > kKeptRatings)
        ratingBodies_.pop_front();
    return envelope({{"rated", true}});
}

net::HttpServerResponse DemoReplays::ratings() const
{
    return envelope({{"ratings", ratingBodies_}});
}

std::optional<Json> DemoReplays::ratingOf(const QString &roomId, const QString &lessonId) const
{
    const auto rating = ratingsByLesson_.find(lessonKey(roomId, lessonId));
    if (rating == ratingsByLesson_.end())
        return std::nullopt;
    return rating->second;
}

} // namespace qv::devserver
