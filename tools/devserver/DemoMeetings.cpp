/*
 * Keeps the dev server's rooms and join tokens in memory and answers the meeting endpoints from
 * them, from home lists and creation to entry and the controls inside a running meeting. rooms_
 * maps a meeting number to its room, joinTokens_ a token to the seat it was issued for. Calls made
 * for an account go through accountRoom() or the account lookup, while calls that need a seat go
 * through joinedRoom() and seatOf(), so a client has to join first. Messages to members go out
 * through RoomService under the name built by liveKitRoom(). classSessions_ may be unset and is
 * tested before each use.
 */
#include "tools/devserver/DemoMeetings.h"

#include "tools/devserver/ClassSessions.h"
#include "tools/devserver/DemoClassSeats.h"
#include "tools/devserver/Envelope.h"

#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <set>
#include <utility>

namespace qv::devserver {
namespace {

using Json = json::Json;
using Response = net::HttpServerResponse;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Response notFound()
{
    return failure(404, 50006, "会议不存在");
}
// Covers a missing bearer, an unknown or replaced token and a token of another meeting alike,
// since seatOf() gives null for each of them.
Response joinExpired()
{
    return failure(401, 50005, "入会信息已失效,请重新入会");
}
Response meetingEnded()
{
    return failure(410, 50007, "会议已结束");
}

// 32 hex digits without braces or dashes. Serves for join tokens, session ids and the ids of
// unmute requests.
QString newToken()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// "123456789" as "123 456 789", the way an invitation shows it.
QString grouped(const QString &meetingNo)
{
    // Only nine digits split into three groups of three; a number of another length is returned
    // unchanged.
    return meetingNo.size() == 9 ? meetingNo.left(3) + u' ' + meetingNo.mid(3, 3) + u' ' + meetingNo.right(3)
                                 : meetingNo;
}

// Screen sharing and raised hands are on for both kinds. videoDemand is on for meetings only, in
// step with videoDemand(), which answers 404 for a class.
Json features(bool lesson)
{
    return {{"dualCamera", lesson},  {"annotationRelay", lesson}, {"singleSharePublisher", lesson},
            {"away", lesson},        {"screenShare", true},       {"hand", true},
            {"videoDemand", !lesson}};
}

} // namespace

DemoMeetings::DemoMeetings(Clock &clock, const DemoAccounts &accounts, const RoomCredentials &credentials,
                           RoomService &roomService)
    : clock_(clock)
    , accounts_(accounts)
    , credentials_(credentials)
    , roomService_(roomService)
{
    for (demo::Meeting &meeting : demo::meetings(nowSeconds())) {
        // Copied first because the move empties meeting, and the right side of the assignment
        // below is evaluated before the key on its left.
        const QString number = meeting.meetingNo;
        rooms_[number] = Room {std::move(meeting)};
    }
    // The socket demo meeting is joined by its number; the home lists show the room server's.
    rooms_[QString::fromLatin1(demo::kSocketMeetingNo)].hidden = true;
}

// Finds hidden and ended rooms too; a caller that cares has to check for itself.
const DemoMeetings::Room *DemoMeetings::findRoom(const QString &meetingNo) const
{
    const auto it = rooms_.find(meetingNo);
    return it == rooms_.end() ? nullptr : &it->second;
}

// Null unless the bearer token is known and was issued for this very meeting, so a token of one
// meeting opens no other. The pointer leads into joinTokens_ and holds until newSeat() erases that
// entry.
const DemoMeetings::Seat *DemoMeetings::seatOf(const Request &request, const QString &meetingNo) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    // 7 is the length of "Bearer " with its space.
    const auto seat = joinTokens_.find(QString::fromUtf8(authorization.mid(7)));
    return seat != joinTokens_.end() && seat->second.meetingNo == meetingNo ? &seat->second : nullptr;
}

// A seat outlives the end of its meeting, because end() leaves the tokens in place. The status is
// therefore up to the caller, as in videoDemand().
const DemoMeetings::Room *DemoMeetings::joinedRoom(const Request &request, const QString &meetingNo) const
{
    return seatOf(request, meetingNo) ? findRoom(meetingNo) : nullptr;
}

std::optional<RelaySeat> DemoMeetings::relaySeat(const QString &roomId, const QString &roomToken) const
{
    const auto seat = joinTokens_.find(roomToken);
    if (roomToken.isEmpty() || seat == joinTokens_.end())
        return std::nullopt;
    const Room *room = findRoom(seat->second.meetingNo);
    // The token alone isn't enough, the room asked for must be the one it was issued for: a token
    // of the demo class fits "class-987654321" and no other room.
    if (!room || liveKitRoom(*room) != roomId)
        return std::nullopt;
    return RelaySeat {isHost(*room, seat->second), std::uint64_t(seat->second.uid)};
}

// Gives "class-987654321" or "meeting-123456789". The room service, the credentials, the class
// sessions and relaySeat() all go by this string, so a change of its form must suit every one of
// them.
QString DemoMeetings::liveKitRoom(const Room &room)
{
    return (room.meeting.kind == QLatin1String("class") ? QStringLiteral("class-") : QStringLiteral("meeting-")) +
           room.meeting.meetingNo;
}

// Makes room before it adds: the account's oldest seats in this meeting are dropped until `kept`
// are left, then the new one is stored, so the account ends with at most kept + 1. Seats of other
// accounts and of other meetings stay. Token and seat are returned as copies.
std::pair<QString, DemoMeetings::Seat> DemoMeetings::newSeat(const Room &room, const demo::Account &account,
                                                             const QString &name, std::int64_t uid, std::size_t kept)
{
    const QString &meetingNo = room.meeting.meetingNo;
    const auto ofAccount = [&](const Seat &seat) { return seat.meetingNo == meetingNo && seat.userId == account.id; };
    // Collects uids rather than tokens because a seat in the socket meeting has two tokens under
    // one uid and must count once.
    std::set<std::int64_t> held; // uids rise, so the first is the oldest seat
    for (const auto &[token, seat] : joinTokens_)
        if (ofAccount(seat))
            held.insert(seat.uid);
    // With uids 4, 7 and 9 held and kept at 1, 4 and 7 go and 9 stays.
    while (held.size() > kept) {
        const std::int64_t oldest = *held.begin();
        held.erase(held.begin());
        // Matches by uid, so every token of the dropped seat goes with it.
        std::erase_if(joinTokens_,
                      [&](const auto &entry) { return ofAccount(entry.second) && entry.second.uid == oldest; });
    }
    // A meeting identity is the uid's digits; in a class the teacher is "host-<uid>" and every
    // student "participant-<uid>", so the role can be told from the identity alone.
    const QString digits = QString::number(uid);
    const bool host = room.meeting.hostUserId == account.id;
    const QString identity = room.meeting.kind != QLatin1String("class") ? digits
                             : host                                      ? QStringLiteral("host-") + digits
                                                                         : QStringLiteral("participant-") + digits;
    const Seat seat {room.meeting.meetingNo, uid, account.id, identity, name};
    const QString token = newToken();
    joinTokens_[token] = seat;
    return {token, seat};
}

// Either refusal is set and room is null, or room points into rooms_ and refusal is empty, so
// callers test refusal before they touch room. The login is checked first: without one even an
// unknown number answers with login expired.
DemoMeetings::Access DemoMeetings::accountRoom(const Request &request, const QString &meetingNo)
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return {nullptr, {}, DemoAccounts::loginExpired()};
    const auto it = rooms_.find(meetingNo);
    if (it == rooms_.end())
        return {nullptr, {}, notFound()};
    return {&it->second, *account, std::nullopt};
}

DemoMeetings::Room *DemoMeetings::joinedRoom(const Request &request, const QString &meetingNo)
{
    // as_const picks the const overload; without it this function would call itself forever.
    // Casting the const away is allowed because rooms_ belongs to this non-const object.
    return const_cast<Room *>(std::as_const(*this).joinedRoom(request, meetingNo));
}

std::int64_t DemoMeetings::scheduledCount(std::int64_t hostUserId) const
{
    // A meeting drops out of this count with its first join, which turns it from scheduled to
    // active.
    return std::count_if(rooms_.begin(), rooms_.end(), [&](const auto &entry) {
        return entry.second.meeting.hostUserId == hostUserId &&
               entry.second.meeting.status == QLatin1String("scheduled");
    });
}

// Home lists.

Response DemoMeetings::portal(const Request &request) const
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    Json upcoming = Json::array(), hosted = Json::array(), joined = Json::array(), replays = Json::array();
    for (const auto &[number, room] : rooms_) {
        const demo::Meeting &m = room.meeting;
        // Classes are left out here; they appear in schedule().
        if (room.hidden || m.kind != QLatin1String("meeting"))
            continue;
        // An ended meeting goes to the replays alone, whoever hosted it.
        if (m.status == QLatin1String("ended")) {
            replays.push_back(m.replay());
            continue;
        }
        const Json card = m.portalCard(room.participants);
        // Not an either-or with the lists below: a scheduled meeting of the caller's own is both
        // upcoming and hosted.
        if (m.status == QLatin1String("scheduled"))
            upcoming.push_back(card);
        if (m.hostUserId == account->id)
            hosted.push_back(card);
        else if (room.joinedByAccount)
            joined.push_back(card);
    }
    return envelope({{"upcoming", upcoming}, {"hosted", hosted}, {"joined", joined}, {"replays", replays}});
}

Response DemoMeetings::schedule(const Request &request) const
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    const QUrlQuery query(QString::fromUtf8(request.query));
    bool fromOk = false, toOk = false;
    const std::int64_t from = query.queryItemValue(QStringLiteral("from")).toLongLong(&fromOk);
    const std::int64_t to = query.queryItemValue(QStringLiteral("to")).toLongLong(&toOk);
    // A missing value fails the number conversion just like a malformed one, so the two flags
    // cover both. Equal bounds pass and give an empty list.
    if (!fromOk || !toOk || to < from)
        return badRequest();
    Json items = Json::array();
    for (const auto &[number, room] : rooms_) {
        const demo::Meeting &m = room.meeting;
        // The range includes `from` and excludes `to`, so a meeting starting exactly at midnight
        // falls into one of two adjoining days, not both.
        if (room.hidden || m.status == QLatin1String("ended") || m.scheduledStart < from || m.scheduledStart >= to)
            continue;
        const bool lesson = m.kind == QLatin1String("class");
        // A class its host ended is over, whatever its times say.
        const bool over = lesson && classSessions_ && classSessions_->ended(liveKitRoom(room));
        // The end of a class is recorded in ClassSessions while the meeting's own status may still
        // say active. Such a class stays in the list, shown as ended and not live.
        const QString status = over ? QStringLiteral("ended") : m.status;
        items.push_back({
            {"kind", utf8(m.kind)},
            {"id", lesson ? utf8(m.lessonId) : utf8(number)},
            {"title", utf8(m.title)},
            {"startTs", m.scheduledStart},
            {"endTs", m.scheduledEnd},
            {"live", status == QLatin1String("active")},
            {"status", utf8(status)},
            {"roomNo", utf8(m.roomNo)},
            {"joinUrl", ""},
            {"hostName", utf8(m.hostName)},
            {"participantName", lesson ? "演示学生" : ""},
            {"role", m.hostUserId == account->id ? "HOST" : "PARTICIPANT"},
        });
    }
    return envelope({{"start", from}, {"end", to}, {"classStatus", "normal"}, {"items", items}});
}

Response DemoMeetings::contact() const
{
    return envelope(demo::contact());
}

Response DemoMeetings::contactImage() const
{
    return Response {200, {{"Content-Type", "image/png"}}, demo::contactImagePng()};
}

// Login, permission, body and times are checked before anything is stored, so a refused request
// leaves rooms_ as it was.
Response DemoMeetings::create(const Request &request)
{
    const auto account = accounts_.accountOf(request);
    if (!account)
        return DemoAccounts::loginExpired();
    if (!account->canCreate)
        return failure(403, 50040, "当前账号未开通建会权限，请联系管理员");
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    demo::Meeting m;
    m.kind = QStringLiteral("meeting");
    // Trimmed before the empty test, so a title of blanks gets the default as well.
    m.title = json::qstring(*body, "title").value_or(QString()).trimmed();
    if (m.title.isEmpty())
        m.title = QStringLiteral("会议");
    m.hostName = account->displayName;
    m.hostUserId = account->id;
    const std::int64_t now = nowSeconds();
    // A missing or false "instant" both lead to the scheduled branch, where start and duration are
    // required.
    if (json::boolean(*body, "instant") == true) {
        m.isInstant = true;
        m.status = QStringLiteral("active");
        m.scheduledStart = m.startedAt = now;
        m.durationMinutes = 60;
    } else {
        const auto startAt = json::int64(*body, "startAt");
        const auto duration = json::int64(*body, "durationMinutes");
        // A start up to five minutes in the past is still accepted. A duration of 0 is refused
        // here as invalid, one of 241 by the next check as over the limit.
        if (!startAt || !duration || *duration < 1 || *startAt < now - 300)
            return failure(400, 50013, "会议时间或时长不合法,请调整后重试");
        if (*duration > 240)
            return failure(400, 50025, "预约时长超出上限,请缩短后重试");
        m.status = QStringLiteral("scheduled");
        m.scheduledStart = *startAt;
        m.durationMinutes = *duration;
    }
    // Both branches have set start and duration, so the end is derived once: start 1000 and 90
    // minutes give 6400.
    m.scheduledEnd = m.endAt = m.scheduledStart + m.durationMinutes * 60;
    // The upper bound is exclusive, so the numbers run from 100000000 to 999999999, the nine
    // digits grouped() splits. Drawing again while the number is taken keeps the store below from
    // replacing an existing room.
    do {
        m.meetingNo = QString::number(QRandomGenerator::system()->bounded(100'000'000, 1'000'000'000));
    } while (rooms_.contains(m.meetingNo));
    m.roomNo = m.meetingNo;
    // The answer and the key are copied out of m before it is moved into its room, which empties
    // its strings.
    const Json created = {{"meetingNo", utf8(m.meetingNo)}, {"title", utf8(m.title)},
                          {"status", utf8(m.status)},       {"scheduledStart", m.scheduledStart},
                          {"scheduledEnd", m.scheduledEnd}, {"durationMinutes", m.durationMinutes}};
    const QString number = m.meetingNo;
    rooms_[number] = Room {std::move(m)};
    return envelope(created);
}

// Entry.

Response DemoMeetings::info(const QString &meetingNo) const
{
    // Needs neither login nor join token, so a client can look a meeting up before it enters.
    const Room *room = findRoom(meetingNo);
    return room ? envelope(room->meeting.info(nowSeconds(), room->participants)) : notFound();
}

// The refusals all come before the first change, so a refused join neither starts a scheduled
// meeting nor raises the count. The answer then comes from classJoin() or meetingJoin(), depending
// on the kind.
Response DemoMeetings::join(const Request &request, const QString &meetingNo)
{
    const Access access = accountRoom(request, meetingNo);
    if (access.refusal)
        return *access.refusal;
    Room &room = *access.room;
    const demo::Account &account = access.account;
    // A class can be over in two ways, by its own status or in the class sessions, and either one
    // refuses the join.
    if (room.meeting.status == QLatin1String("ended") || (classSessions_ && classSessions_->ended(liveKitRoom(room))))
        return meetingEnded();
    const bool lesson = room.meeting.kind == QLatin1String("class");
    // Stays empty for a meeting; it is dereferenced below for a lesson only, after the check that
    // follows.
    const auto place = lesson ? DemoClassSeats::placeOf(account, room.meeting) : std::nullopt;
    if (lesson && !place)
        return failure(403, DemoClassSeats::kNotInClass, "你不在这节课的名单中");
    const auto body = bodyObject(request);
    QString name = body ? json::qstring(*body, "displayName").value_or(QString()) : QString();
    if (name.isEmpty())
        name = account.displayName;
    // The first join starts a scheduled meeting, whoever makes it and whatever the time.
    // scheduledStart keeps the planned instant, startedAt gets the real one.
    if (room.meeting.status == QLatin1String("scheduled")) {
        room.meeting.status = QStringLiteral("active");
        room.meeting.startedAt = nowSeconds();
    }
    room.joinedByAccount = true;
    // Raised before the answer is built, so the count in it includes the one joining.
    ++room.participants;
    return envelope(lesson ? classJoin(room, account, name, *place) : meetingJoin(room, account, name));
}

// Until the host role is first handed over creatorUserId holds no account, and the host is the
// creator.
std::int64_t DemoMeetings::creatorOf(const Room &room)
{
    return room.creatorUserId > 0 ? room.creatorUserId : room.meeting.hostUserId;
}

// Two tokens of the socket meeting may share an identity, but they hold the same seat, so the
// first match will do. Null when nobody holds the identity.
const DemoMeetings::Seat *DemoMeetings::seatByIdentity(const QString &meetingNo, const QString &identity) const
{
    for (const auto &[token, seat] : joinTokens_)
        if (seat.meetingNo == meetingNo && seat.identity == identity)
            return &seat;
    return nullptr;
}

// userId decides selfRole and canReclaim; the other fields are the same for every member.
// canReclaim is true only for a creator who has handed the host role on.
Json DemoMeetings::rolePolicyOf(const Room &room, std::int64_t userId) const
{
    const bool host = room.meeting.hostUserId == userId;
    const bool admin = std::find(room.admins.begin(), room.admins.end(), userId) != room.admins.end();
    const std::int64_t creator = creatorOf(room);
    return {
        {"hostUserId", room.meeting.hostUserId},
        {"creatorUserId", creator},
        {"admins", room.admins},
        {"maxAdmins", 3},
        {"selfRole", host    ? "host"
                     : admin ? "admin"
                             : "participant"},
        {"canReclaim", userId == creator && !host},
        {"media",
         {{"recording", room.recording}, {"captions", room.captions}, {"allowMultiDevice", room.allowMultiDevice}}},
        {"version", room.policyVersion},
    };
}

Json DemoMeetings::meetingJoin(Room &room, const demo::Account &account, const QString &name)
{
    // Each join gets a fresh uid, so one account can sit in a meeting from several devices. One
    // less than the limit is kept to leave room for the new seat.
    const auto [token, seat] = newSeat(room, account, name, nextUid_++, kSeatsPerAccount - 1);
    const std::int64_t uid = seat.uid;
    const bool host = isHost(room, seat);
    const std::string role = host ? "host" : "participant";
    const QString &identity = seat.identity;
    const QString roomId = liveKitRoom(room);
    // The host may speak even while the microphones are locked. The same condition goes into the
    // credentials and into micPolicy, so the client is told what its credentials allow.
    Json answer = {
        {"kind", "meeting"},
        {"token", utf8(token)},
        {"wsUrl", ""},
        {"meeting", room.meeting.info(nowSeconds(), room.participants)},
        {"participant",
         {{"uid", uid},
          {"userId", account.id},
          {"sessionId", "s-" + utf8(newToken())},
          {"name", utf8(name)},
          {"role", role}}},
        {"room",
         {{"id", utf8(roomId)},
          {"kind", "meeting"},
          {"protocol", 2},
          {"userId", account.id},
          {"identity", utf8(identity)},
          {"role", role},
          {"name", utf8(name)},
          {"features", features(false)}}},
        {"livekit", credentials_.joinCredentials({roomId, identity, name, account.id, host || !room.micLocked})},
        {"rolePolicy", rolePolicyOf(room, account.id)},
        {"recording", {{"enabled", room.recording}}},
        {"micPolicy", {{"locked", room.micLocked}, {"canSpeak", host || !room.micLocked}}},
    };
    if (room.meeting.meetingNo == QLatin1String(demo::kSocketMeetingNo)) {
        // No room: the meeting server's URL and its join token, which also serves the calls
        // inside the meeting.
        const QString socketToken = socketJoin_.token(room.meeting.meetingNo, std::uint32_t(uid), name,
                                                      QString::fromStdString(role), nowSeconds());
        // Stored as a second token of the same seat, so that seatOf() recognises the calls the
        // client makes with it. newSeat() counts by uid and still sees one seat.
        joinTokens_[socketToken] = seat;
        answer["token"] = utf8(socketToken);
        answer["wsUrl"] = utf8(socketJoin_.url());
        answer.erase("livekit");
        answer.erase("room");
    }
    return answer;
}

Json DemoMeetings::classJoin(Room &room, const demo::Account &account, const QString &name, const RelaySeat &place)
{
    // The uid belongs to the place in the class, so joining again gives the same uid and identity.
    // Keeping 0 earlier seats leaves the account with one valid token.
    const auto [token, seat] = newSeat(room, account, name, std::int64_t(place.uid), 0);
    const std::int64_t uid = seat.uid;
    const bool host = isHost(room, seat);
    const std::string role = host ? "HOST" : "PARTICIPANT";
    const demo::Meeting &m = room.meeting;
    const QString &identity = seat.identity;
    const QString roomId = liveKitRoom(room);
    const std::string sessionId = "s-" + utf8(newToken());
    // Runs before the answer so the class sessions know the seat when the client begins to use it.
    // The latest end is 30 minutes after the planned one; classEndAt and maxEndAt below repeat
    // both values and must stay equal to them.
    if (classSessions_)
        classSessions_->seatGiven({roomId, account.id, uid, QString::fromStdString(sessionId), host},
                                  {m.endAt, m.endAt + 1800, false});
    return {
        {"kind", "class"},
        {"roomId", utf8(roomId)},
        {"roomToken", utf8(token)},
        {"meeting", m.info(nowSeconds(), room.participants)},
        {"participant",
         {{"uid", uid}, {"userId", account.id}, {"sessionId", sessionId}, {"name", utf8(name)}, {"role", role}}},
        {"room",
         {{"id", utf8(roomId)},
          {"kind", "class"},
          {"protocol", 2},
          {"userId", account.id},
          {"identity", utf8(identity)},
          {"role", role},
          {"name", utf8(name)},
          {"features", features(true)}}},
        {"livekit", credentials_.joinCredentials({roomId, identity, name, account.id})},
        {"classEndAt", m.endAt},
        {"maxEndAt", m.endAt + 1800},
        {"autoEnd", false},
        {"isHost", host},
        {"rating",
         {{"canRate", !host},
          {"participantId", "p-" + std::to_string(uid)},
          {"lessonId", utf8(m.lessonId)},
          {"skuName", "演示课程"},
          {"startTime", m.scheduledStart},
          {"endTime", m.scheduledEnd}}},
    };
}

Response DemoMeetings::hide(const Request &request, const QString &meetingNo)
{
    const Access access = accountRoom(request, meetingNo);
    if (access.refusal)
        return *access.refusal;
    // Takes the room off the home lists and the schedule; it can still be looked up and joined by
    // number.
    access.room->hidden = true;
    return envelope(Json::object());
}

Response DemoMeetings::claimHost(const Request &request, const QString &meetingNo)
{
    const Access access = accountRoom(request, meetingNo);
    if (access.refusal)
        return *access.refusal;
    const auto body = bodyObject(request);
    if (!body || !json::qstring(*body, "sessionId"))
        return badRequest();
    // Moves no role: the answer says whether the account already is the host. The session id has
    // to be present but isn't used further.
    return envelope({{"role", access.room->meeting.hostUserId == access.account.id ? "HOST" : "PARTICIPANT"}});
}

Response DemoMeetings::end(const Request &request, const QString &meetingNo)
{
    const Access access = accountRoom(request, meetingNo);
    if (access.refusal)
        return *access.refusal;
    demo::Meeting &m = access.room->meeting;
    if (m.hostUserId != access.account.id)
        return failure(403, 50010, "只有主持人可以结束会议");
    // Set before the room is deleted, so a client that is sent away and joins again at once is
    // told the meeting has ended.
    m.status = QStringLiteral("ended");
    m.endedAt = nowSeconds();
    // Everyone still in the room is sent away with the room.
    roomService_.deleteRoom(liveKitRoom(*access.room));
    return envelope(Json::object());
}

Response DemoMeetings::share(const Request &request, const QString &meetingNo) const
{
    const Room *room = findRoom(meetingNo);
    if (!room)
        return notFound();
    // Uses the host name the request came in on, so the link leads to the server by the address
    // this client reached it at.
    const QString url = QStringLiteral("http://%1/m/%2").arg(QString::fromUtf8(request.header("Host")), meetingNo);
    // The values go in through one arg() call. Chained calls would also replace a "%2" that
    // happens to stand in the title.
    const QString text = QStringLiteral("青岚书苑邀请您参加会议\n会议主题:%1\n会议号:%2\n点击链接入会:%3")
                             .arg(room->meeting.title, grouped(meetingNo), url);
    return envelope({{"text", utf8(text)}, {"url", utf8(url)}});
}

// Inside a running meeting.

Response DemoMeetings::extend(const Request &request, const QString &meetingNo)
{
    Room *room = joinedRoom(request, meetingNo);
    if (!room)
        return joinExpired();
    // joinedRoom() returned a room, which it does only when seatOf() finds a seat, so the pointer
    // isn't null here. The other seat calls below rely on the same.
    const Seat &seat = *seatOf(request, meetingNo);
    const auto body = bodyObject(request);
    const auto minutes = body ? json::int64(*body, "minutes") : std::nullopt;
    if (!minutes || *minutes < 1 || *minutes > 120)
        return failure(400, 50013, "会议时间或时长不合法,请调整后重试");
    demo::Meeting &m = room->meeting;
    // Counts from the later of the stored end and the end the client knows: stored 5000, baseEndAt
    // 4000 and 10 minutes give 5600. scheduledEnd keeps the planned value.
    m.endAt = std::max(m.endAt, json::int64(*body, "baseEndAt").value_or(0)) + *minutes * 60;
    m.extendedMinutes += *minutes;
    roomService_.sendData(liveKitRoom(*room), {{"type", "meeting-extended"},
                                               {"by", std::to_string(seat.uid)},
                                               {"byRole", isHost(*room, seat) ? "host" : "participant"},
                                               {"endAt", m.endAt},
                                               {"extendedMinutes", m.extendedMinutes},
                                               {"minutes", *minutes},
                                               {"serverTime", nowSeconds()}});
    return envelope({{"endAt", m.endAt}, {"extendedMinutes", m.extendedMinutes}});
}

Response DemoMeetings::interruptShare(const Request &request, const QString &meetingNo)
{
    const Room *room = joinedRoom(request, meetingNo);
    if (!room)
        return joinExpired();
    // Sends a message to the room and changes no state here; `by` carries the uid of the seat that
    // asked.
    roomService_.sendData(liveKitRoom(*room),
                          {{"type", "screen-interrupt"}, {"by", std::to_string(seatOf(request, meetingNo)->uid)}});
    return envelope(Json::object());
}

Response DemoMeetings::transcript(const Request &request, const QString &meetingNo) const
{
    // The lines are made anew for each call, so their times follow the clock and stay 60 and 30
    // seconds in the past.
    return joinedRoom(request, meetingNo) ? envelope({{"lines", demo::transcriptLines(clock_.nowMs())}})
                                          : joinExpired();
}

Response DemoMeetings::rolePolicy(const Request &request, const QString &meetingNo) const
{
    const Room *room = joinedRoom(request, meetingNo);
    return room ? envelope(rolePolicyOf(*room, seatOf(request, meetingNo)->userId)) : joinExpired();
}

// Gives a refusal, or nothing once the change is made and sent to the room. The last branch stands
// for transfer_creator, because memberAction() passes just four actions; a fifth would need a
// branch of its own before it.
std::optional<Response> DemoMeetings::changeRoles(Room &room, const Seat &by, const std::string &action,
                                                  const Seat *target)
{
    const bool reclaim = action == "reclaim_creator";
    // Reclaiming is judged by the creator, who after a handover is no longer the host; the other
    // actions need the host.
    if (reclaim ? by.userId != creatorOf(room) : !isHost(room, by))
        return failure(403, 50010, "只有主持人可以管理成员");
    auto &admins = room.admins;
    if (reclaim) {
        room.meeting.hostUserId = creatorOf(room);
    } else if (!target) {
        return badRequest();
    } else if (action == "make_admin") {
        // Someone who is already an admin passes even when the list is full. The limit of 3 is
        // also reported as maxAdmins in rolePolicyOf(), so change both together.
        if (std::find(admins.begin(), admins.end(), target->userId) == admins.end()) {
            if (admins.size() >= 3)
                return failure(400, 50012, "管理员人数已达上限");
            admins.push_back(target->userId);
        }
    } else if (action == "revoke_admin") {
        admins.erase(std::remove(admins.begin(), admins.end(), target->userId), admins.end());
    } else {
        // Has to come before the host changes, because creatorOf() falls back to the host: in the
        // other order the new host would become the creator. When 10001 hands over to 10002, 10001
        // is kept here and can reclaim the role later.
        room.creatorUserId = creatorOf(room);
        room.meeting.hostUserId = target->userId;
    }
    // The host isn't listed as an admin too. This takes a newly made host off the list, and also
    // undoes make_admin aimed at the host.
    admins.erase(std::remove(admins.begin(), admins.end(), room.meeting.hostUserId), admins.end());
    ++room.policyVersion;
    // One message goes to the whole room, so the two fields that depend on the reader are removed;
    // the 0 merely fills the argument they were computed from.
    Json policy = rolePolicyOf(room, 0);
    policy.erase("selfRole");
    policy.erase("canReclaim");
    policy["type"] = "role-policy";
    roomService_.sendData(liveKitRoom(room), policy);
    return std::nullopt;
}

// Handles three groups in turn: a member's answer to an unmute request, changes of roles, and the
// host's controls over one member. The first group comes before the host check because ordinary
// members send it.
Response DemoMeetings::memberAction(const Request &request, const QString &meetingNo)
{
    Room *room = joinedRoom(request, meetingNo);
    if (!room)
        return joinExpired();
    const Seat &seat = *seatOf(request, meetingNo);
    const auto body = bodyObject(request);
    const auto action = body ? json::string(*body, "action") : std::nullopt;
    if (!action || action->empty())
        return badRequest();
    const QString target = json::qstring(*body, "target").value_or(QString());
    const QString requestId = json::qstring(*body, "requestId").value_or(QString());
    const QString roomName = liveKitRoom(*room);
    // Sends to one identity alone, and adds the type, action and target that each of these notices
    // carries.
    const auto notify = [&](const QString &to, const char *notice, Json payload = Json::object()) {
        payload["type"] = "member-action";
        payload["action"] = notice;
        payload["target"] = utf8(to);
        roomService_.sendData(roomName, payload, {to});
    };

    if (*action == "unmute_accept" || *action == "unmute_decline") {
        // The answer goes back to whoever asked, once.
        const auto asked = unmuteRequests_.find(requestId);
        // An unknown or already answered request changes nothing and still reports ok, so a
        // repeated answer does no harm.
        if (asked != unmuteRequests_.end()) {
            notify(asked->second, *action == "unmute_accept" ? "unmute-accepted" : "unmute-declined",
                   {{"requestId", utf8(requestId)}});
            // Erased after the notice has gone out, since the asker's identity is read from this
            // entry.
            unmuteRequests_.erase(asked);
            // Accepting gives the member the microphone back, then tells the room who may speak.
            if (*action == "unmute_accept") {
                // Opens the microphone of this one member; the room's lock stays as it is and is
                // reported unchanged.
                roomService_.setMicrophoneAllowed(roomName, seat.identity, true);
                roomService_.sendData(roomName, {{"type", "mic-policy"},
                                                 {"action", "allow"},
                                                 {"target", std::to_string(seat.uid)},
                                                 {"locked", room->micLocked}});
            }
        }
        return envelope({{"action", *action}, {"ok", true}});
    }
    if (*action == "make_admin" || *action == "revoke_admin" || *action == "transfer_creator" ||
        *action == "reclaim_creator") {
        // The seat may be null, for an unknown target or for a reclaim, which needs none;
        // changeRoles() sorts the two out.
        if (auto refusal = changeRoles(*room, seat, *action, seatByIdentity(meetingNo, target)))
            return *refusal;
        return envelope({{"action", *action}, {"ok", true}});
    }
    // Host controls over one member: the notice that member gets, or its removal from the room.
    static const std::map<std::string, const char *> notices = {
        {"mute_mic", "mute-mic"},     {"camera_off", "camera-off"},         {"camera_on", "camera-on"},
        {"stop_share", "stop-share"}, {"request_unmute", "unmute-request"}, {"rename", "renamed"}};
    const auto notice = notices.find(*action);
    const bool removal = *action == "remove";
    // An action not known here is answered with ok and has no effect, whoever sends it, so the
    // host check below applies to known controls only.
    if (notice == notices.end() && !removal)
        return envelope({{"action", *action}, {"ok", true}});
    if (!isHost(*room, seat))
        return failure(403, 50010, "只有主持人可以管理成员");
    if (target.isEmpty())
        return badRequest();
    if (removal) {
        roomService_.removeParticipant(roomName, target);
    } else if (*action == "rename") {
        // A name of blanks is refused before the room service or the member hears of it.
        const QString name = json::qstring(*body, "name").value_or(QString()).trimmed();
        if (name.isEmpty())
            return badRequest();
        roomService_.renameParticipant(roomName, target, name);
        notify(target, notice->second, {{"name", utf8(name)}, {"by", std::to_string(seat.uid)}});
    } else if (*action == "request_unmute") {
        const QString id = requestId.isEmpty() ? newToken() : requestId;
        // Remembers who asked under the request id, so that unmute_accept or unmute_decline with
        // that id finds the way back. A request without an id gets a new one, which the notice
        // carries to the member.
        unmuteRequests_[id] = seat.identity;
        notify(target, notice->second, {{"requestId", utf8(id)}, {"byName", utf8(seat.name)}});
    } else {
        notify(target, notice->second);
    }
    return envelope({{"action", *action}, {"ok", true}});
}

Response DemoMeetings::micPolicy(const Request &request, const QString &meetingNo)
{
    Room *room = joinedRoom(request, meetingNo);
    if (!room)
        return joinExpired();
    if (!isHost(*room, *seatOf(request, meetingNo)))
        return failure(403, 50010, "只有主持人可以设置全员麦克风");
    const auto body = bodyObject(request);
    const auto action = body ? json::string(*body, "action") : std::nullopt;
    // A missing action equals neither word and is refused here too, so it can be dereferenced
    // below.
    if (action != "mute_all" && action != "open_all")
        return badRequest();
    // Set first, because the loop and the message below read it, and so does meetingJoin() for
    // members who enter later.
    room->micLocked = *action == "mute_all";
    // Everyone but the host loses or regains the microphone in the room server's permissions.
    for (const auto &[token, seat] : joinTokens_)
        if (seat.meetingNo == meetingNo && !isHost(*room, seat))
            roomService_.setMicrophoneAllowed(liveKitRoom(*room), seat.identity, !room->micLocked);
    roomService_.sendData(liveKitRoom(*room),
                          {{"type", "mic-policy"}, {"action", *action}, {"locked", room->micLocked}});
    // canSpeak and isHost are fixed at true because only the host gets this far.
    return envelope({{"locked", room->micLocked},
                     {"canSpeak", true},
                     {"isHost", true},
                     {"affected", Json::array()},
                     {"failed", Json::array()}});
}

Response DemoMeetings::mediaPolicy(const Request &request, const QString &meetingNo)
{
    Room *room = joinedRoom(request, meetingNo);
    if (!room)
        return joinExpired();
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    // Pairs each key with its field in Room. A key that is absent leaves its field alone, so a
    // client can send just the one it changes. A new policy needs a row here and a place in the
    // answers.
    for (auto [key, field] : {std::pair {"recording", &Room::recording},
                              {"captions", &Room::captions},
                              {"allowMultiDevice", &Room::allowMultiDevice}})
        if (const auto value = json::boolean(*body, key))
            room->*field = *value;
    ++room->policyVersion;
    return envelope(
        {{"media",
          {{"recording", room->recording}, {"captions", room->captions}, {"allowMultiDevice", room->allowMultiDevice}}},
         {"version", room->policyVersion}});
}

Response DemoMeetings::recordingEnsure(const Request &request, const QString &meetingNo)
{
    Room *room = joinedRoom(request, meetingNo);
    if (!room)
        return joinExpired();
    // May be repeated without further effect. The flag shows up in the role policy and in later
    // join answers.
    room->recording = true;
    return envelope({{"enabled", true}});
}

Response DemoMeetings::asrEnsure(const Request &request, const QString &meetingNo)
{
    // Changes nothing; it confirms captions to anyone with a seat in the meeting.
    return joinedRoom(request, meetingNo) ? envelope({{"asr", {{"enabled", true}}}}) : joinExpired();
}

// The common answer of videoPolicy() and visibility(), which pass the result of joinedRoom(), null
// when there is no seat. The version is the room's policy version, raised by role and media
// changes alike.
Response DemoMeetings::videoDemand(const Room *room) const
{
    if (!room)
        return joinExpired();
    if (room->meeting.kind == QLatin1String("class"))
        return failure(404, 404, "not found");
    if (room->meeting.status == QLatin1String("ended"))
        return meetingEnded();
    return envelope({{"enabled", true},
                     {"gate", false},
                     {"publish", true},
                     {"standby", false},
                     {"version", room->policyVersion},
                     {"pollMs", 3000}});
}

Response DemoMeetings::videoPolicy(const Request &request, const QString &meetingNo) const
{
    return videoDemand(joinedRoom(request, meetingNo));
}

Response DemoMeetings::visibility(const Request &request, const QString &meetingNo)
{
    const auto body = bodyObject(request);
    // The body is checked before the seat, so a malformed one gets a bad request even with an
    // expired token. "watching" has to be an array, but its contents don't affect the answer.
    if (!body || !body->contains("watching") || !body->at("watching").is_array())
        return badRequest();
    return videoDemand(joinedRoom(request, meetingNo));
}

Response DemoMeetings::pushData(const Request &request, const QString &meetingNo)
{
    const Room *room = findRoom(meetingNo);
    if (!room)
        return notFound();
    const auto body = bodyObject(request);
    const auto type = body ? json::string(*body, "type") : std::nullopt;
    // Just these two types are passed on; a missing body or type fails the same test, so the body
    // may be dereferenced below.
    if (type != "transcript" && type != "state")
        return failure(400, 400, "expected an object of type \"transcript\" or \"state\"");
    // Relays the body unchanged to the whole room, so the sender decides every field the clients
    // receive.
    roomService_.sendData(liveKitRoom(*room), *body);
    return envelope(Json::object());
}

} // namespace qv::devserver
