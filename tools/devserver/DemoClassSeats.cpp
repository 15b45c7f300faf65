/*
 * Admits devices to the two seats of one fixed class and hands out what they need to enter it.
 * resolve turns a link code into a description of the class without changing anything. join finds
 * the caller's account, derives the seat from it, settles a conflict with another device, then
 * records device, room token and session before it builds the answer. relaySeat later turns such a
 * room token back into its seat. The seats are also reported to ClassSessions when one has been
 * set.
 */
#include "tools/devserver/DemoClassSeats.h"

#include "tools/devserver/DemoData.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/Envelope.h"

#include <QUuid>

namespace qv::devserver {
namespace {

using json::Json;

demo::Meeting demoClass(std::int64_t nowSeconds)
{
    for (const demo::Meeting &meeting : demo::meetings(nowSeconds))
        if (meeting.meetingNo == QLatin1String(demo::kClassNo))
            return meeting;
    // Without a matching meeting the result is a default Meeting, not an error.
    return {};
}

} // namespace

std::optional<RelaySeat> DemoClassSeats::placeOf(const demo::Account &account, const demo::Meeting &lesson)
{
    // The host test comes first, so an account that meets both conditions gets the host's seat.
    if (account.id == lesson.hostUserId)
        return RelaySeat {true, std::uint64_t(account.id)};
    if (account.phone == QLatin1String(demo::kStudentPhone))
        return RelaySeat {false, std::uint64_t(account.id)};
    return std::nullopt;
}

DemoClassSeats::DemoClassSeats(Clock &clock, const DemoAccounts &accounts, DemoReplays &replays,
                               const RoomCredentials &credentials, RoomService &roomService)
    : clock_(clock)
    , accounts_(accounts)
    , replays_(replays)
    , credentials_(credentials)
    , roomService_(roomService)
{}

QString DemoClassSeats::roomId()
{
    return QStringLiteral("class-") + QLatin1String(demo::kClassNo);
}

net::HttpServerResponse DemoClassSeats::resolve(const QString &code) const
{
    const bool teacher = code == QLatin1String(kTeacherCode);
    // After this check a code that is not the teacher's must be the student's, so the single flag
    // decides role and participant id.
    if (!teacher && code != QLatin1String(kStudentCode))
        return failure(404, kUnknownCode, "短链不存在或已失效");
    const demo::Meeting lesson = demoClass(nowSeconds());
    return envelope({
        {"roomId", json::toStd(roomId())},
        {"role", teacher ? "HOST" : "PARTICIPANT"},
        {"lessonId", json::toStd(lesson.lessonId)},
        {"participantId", teacher ? "" : kStudentParticipantId},
        {"skuName", json::toStd(lesson.title)},
        {"hostName", json::toStd(lesson.hostName)},
        {"code", json::toStd(code)},
        {"startTime", lesson.scheduledStart},
        {"endTime", lesson.scheduledEnd},
        {"delayTime", 10},
    });
}

net::HttpServerResponse DemoClassSeats::join(const Request &request)
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    const QString room = json::qstring(*body, "roomId").value_or(QString());
    const QString role = json::qstring(*body, "role").value_or(QString());
    const auto uid = json::uint64(*body, "uid");
    const QString deviceId = json::qstring(*body, "deviceId").value_or(QString()).trimmed();
    const bool confirmKick = json::boolean(*body, "confirmKick").value_or(false);
    // Members that were missing or unreadable have become empty above and are refused here. The
    // uid must fit 32 bits and not be 0, so 1 to 4294967295 pass; a deviceId of spaces was trimmed
    // to nothing.
    if ((role != QLatin1String("HOST") && role != QLatin1String("PARTICIPANT")) || !uid || *uid == 0 ||
        *uid > UINT32_MAX || deviceId.isEmpty())
        return badRequest();
    if (room != roomId())
        return failure(404, kUnknownRoom, "课堂不存在");
    if (classSessions_ && classSessions_->ended(room))
        return ClassSessions::endedRefusal();
    // The request only says which seat the link named; the account's place decides the seat.
    const auto place = placeOf(*account, demoClass(nowSeconds()));
    // From here on the seat comes from the account, not from the request.
    if (!place)
        return failure(403, kNotInClass, "你不在这节课的名单中");
    const bool host = place->host;
    const QString seatRole = host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT");
    // A mismatch is only logged. A student account asking for "HOST" goes on with its own
    // PARTICIPANT seat.
    if (seatRole != role || place->uid != *uid)
        DevServer::log(QStringLiteral("class join: account %1 asked for %2:%3, its seat is %4:%5")
                           .arg(account->id)
                           .arg(role)
                           .arg(*uid)
                           .arg(seatRole)
                           .arg(place->uid));
    // For a host with id 7 the identity is "host-7" and the key below is "HOST:7".
    const QString identity =
        (host ? QStringLiteral("host-") : QStringLiteral("participant-")) + QString::number(place->uid);
    const QString key = seatRole + u':' + QString::number(place->uid);
    const auto held = seats_.find(key);
    // The same device joining again skips this block: it meets no conflict and its participant is
    // not removed.
    if (held != seats_.end() && held->second.deviceId != deviceId) {
        if (!confirmKick) {
            DevServer::log(QStringLiteral("class seat %1 held by device %2: conflict").arg(key, held->second.deviceId));
            // Returns before any state changes, so the earlier device keeps its seat, room token
            // and session until the kick is confirmed.
            return envelope({{"conflict", true}});
        }
        DevServer::log(QStringLiteral("class seat %1: removing device %2").arg(key, held->second.deviceId));
        roomService_.removeParticipant(roomId(), held->second.identity);
    }
    // Stores the same identity that goes into the LiveKit credentials below, since a later kick
    // removes the participant by it.
    seats_[key] = {deviceId, identity};
    // The account's name is used only when userName is missing or unreadable; an empty string is
    // taken as it is.
    const QString name = json::qstring(*body, "userName").value_or(account->displayName);
    const QString roomToken = QUuid::createUuid().toString(QUuid::Id128);
    // Old tokens of this uid go before the new one is added, which leaves one token per uid and
    // makes relaySeat refuse the earlier ones.
    std::erase_if(roomTokens_, [&](const auto &held) { return held.second.uid == place->uid; });
    roomTokens_[roomToken] = *place;
    // New on each join, even for the same device, so seatGiven displaces the previous session and
    // its heartbeats are answered as kicked.
    const QString sessionId = QStringLiteral("s-") + QUuid::createUuid().toString(QUuid::Id128);
    // The classroom's heartbeats, leave and end reports name this seat.
    if (classSessions_)
        classSessions_->seatGiven({roomId(), account->id, static_cast<std::int64_t>(place->uid), sessionId, host}, {});
    // The replay admission supplies the base of the answer; its uid gives way to the seat's, and
    // the class's members are laid over it.
    Json answer = replays_.admit(*account, deviceId);
    answer.erase("uid");
    answer.update({
        {"roomToken", json::toStd(roomToken)},
        {"sessionId", json::toStd(sessionId)},
        {"uid", place->uid},
        {"class",
         {{"id", json::toStd(roomId())},
          {"kind", "class"},
          {"protocol", 2},
          {"userId", account->id},
          {"identity", json::toStd(identity)},
          {"role", host ? "host" : "participant"},
          {"name", json::toStd(name)}}},
        {"livekit", credentials_.joinCredentials({roomId(), identity, name, account->id})},
    });
    return envelope(answer);
}

std::optional<RelaySeat> DemoClassSeats::relaySeat(const QString &room, const QString &roomToken) const
{
    const auto it = roomTokens_.find(roomToken);
    // Admission needs both the demo class's room and a current token; a token replaced by a later
    // join is no longer in the map.
    if (room != roomId() || it == roomTokens_.end())
        return std::nullopt;
    return it->second;
}

} // namespace qv::devserver
