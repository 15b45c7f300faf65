/*
 * Turns the JSON answers of the room-information and join calls into plain records. Both join
 * parsers first check what a join cannot do without and return an ApiError if it is absent, then
 * fill the record member by member. Where the same fact can come from several places in the
 * answer, a fixed order of preference decides, with the room context usually ahead of the
 * participant object. Optional members fall back to defaults and do not fail the parse.
 */
#include "app/Meeting/MeetingNativeJoinData.h"

namespace MeetingNative {
namespace {

// The room information of a join answer: its "meeting" object, or a stand-in for the number asked.
Info joinInfo(const Json &object, const QString &meetingNo, const QString &defaultTitle)
{
    const Json &meeting = member(object, "meeting");
    // Without a meeting object the join still succeeds: the number asked for, the caller's title
    // and the status "active" are filled in, and the rest keeps the defaults of Info.
    if (meeting.is_object())
        return Info::parse(meeting, meetingNo);
    Info info;
    info.meetingNo = meetingNo;
    info.title = defaultTitle;
    info.status = QStringLiteral("active");
    return info;
}

} // namespace

Info Info::parse(const Json &object, const QString &fallbackNo)
{
    const Members m {object};
    Info info;
    // The number asked for is handed over as the default, so that an answer without its own number
    // can still be matched to the request.
    info.meetingNo = m.text("meetingNo", fallbackNo);
    info.roomNo = m.text("roomNo");
    info.replayUrl = m.text("replayUrl");
    info.kind = m.text("kind", QStringLiteral("meeting"));
    info.title = m.text("title", QStringLiteral("会议"));
    info.hostName = m.text("hostName");
    info.status = m.text("status");
    info.isInstant = m.boolean("isInstant", false);
    info.scheduledStart = m.int64("scheduledStart");
    info.scheduledEnd = m.int64("scheduledEnd");
    info.durationMinutes = m.int64("durationMinutes");
    info.endAt = m.int64("endAt");
    info.maxEndAt = m.int64("maxEndAt");
    info.autoEnd = m.boolean("autoEnd", false);
    info.extendedMinutes = m.int64("extendedMinutes");
    info.startedAt = m.int64("startedAt");
    info.endedAt = m.int64("endedAt");
    info.participantCount = m.int64("participantCount");
    info.serverTime = m.int64("serverTime");
    return info;
}

qv::Result<JoinData, ApiError> JoinData::parse(const Json &object, const QString &meetingNo,
                                               const QString &fallbackName)
{
    const std::optional<RoomContext> room = RoomContext::parse(member(object, "room"), QStringLiteral("meeting"));
    const QLatin1String classKind("class");
    // Either the answer's own kind or that of its room marks a class. This comes before the token
    // check, so a class answer without a token is reported as classConference and not as a broken
    // meeting answer.
    if (text(member(object, "kind")) == classKind || (room && room->kind == classKind))
        return ApiError::classConference();
    const QString token = text(member(object, "token"));
    if (token.isEmpty())
        return ApiError::message(QStringLiteral("入会响应异常(缺少入会 token)"));
    const Json &participant = member(object, "participant");
    const std::int64_t uid = int64(member(participant, "uid"));
    // Zero and negative numbers count as no uid.
    if (uid <= 0)
        return ApiError::message(QStringLiteral("入会响应异常(缺少 uid)"));

    JoinData join;
    join.info = joinInfo(object, meetingNo, QStringLiteral("会议"));
    // The room context has the last word on the kind, over the one joinInfo has just set.
    if (room && !room->kind.isEmpty())
        join.info.kind = room->kind;
    join.token = token;
    join.wsUrl = text(member(object, "wsUrl"));
    join.uid = uid;
    join.userId = int64(member(participant, "userId"));
    // Zero means the participant object gave no account number; the room's number then takes its
    // place.
    if (join.userId == 0 && room)
        join.userId = room->userId;
    join.sessionId = text(member(participant, "sessionId"));
    join.name = text(member(participant, "name"));
    // The order is participant, room, then the caller's name. With an empty participant name and a
    // room name "Li", the result is "Li" whatever fallbackName holds.
    if (join.name.isEmpty())
        join.name = room && !room->name.isEmpty() ? room->name : fallbackName;
    join.rolePolicy = RolePolicy::parse(member(object, "rolePolicy"));
    // The order is the room's role, the policy's selfRole, then the participant's role. The
    // participant's role is read only when there is no role policy, and "participant" is its
    // default.
    if (room && !room->role.isEmpty())
        join.role = room->role;
    else if (join.rolePolicy)
        join.role = join.rolePolicy->selfRole;
    else
        join.role = text(member(participant, "role"), QStringLiteral("participant"));
    join.livekit = LiveKitJoin::parse(member(object, "livekit"));
    join.recording = boolean(member(member(object, "recording"), "enabled"), false);
    // Captions are on unless a role policy says otherwise.
    join.captions = join.rolePolicy ? join.rolePolicy->captions : true;
    const Json &mic = member(object, "micPolicy");
    // Without a microphone policy the microphone is unlocked and the user may speak.
    join.micLocked = boolean(member(mic, "locked"), false);
    join.micCanSpeak = boolean(member(mic, "canSpeak"), true);
    // The second argument supplies the capabilities of an ordinary meeting as the fallback; the
    // class parser passes those of a classroom.
    join.capabilities = RoomCapabilities::parse(member(object, "capabilities"), RoomCapabilities::meeting());
    join.room = room;
    return join;
}

ClassJoinRating ClassJoinRating::parse(const Json &value)
{
    ClassJoinRating rating;
    // Anything but an object gives the default rating, in which canRate is false.
    if (!value.is_object())
        return rating;
    rating.canRate = boolean(member(value, "canRate"), false);
    rating.participantId = blankTrimmed(text(member(value, "participantId")));
    rating.lessonId = blankTrimmed(text(member(value, "lessonId")));
    rating.skuName = blankTrimmed(text(member(value, "skuName")));
    rating.startTime = int64(member(value, "startTime"));
    rating.endTime = int64(member(value, "endTime"));
    return rating;
}

qv::Result<ClassJoinData, ApiError> ClassJoinData::parse(const Json &object, const QString &meetingNo,
                                                         const QString &fallbackName)
{
    const Json &participant = member(object, "participant");
    const std::int64_t uid = int64(member(participant, "uid"));
    // Trimmed before the check, so a room id made of blanks is refused like an empty one.
    const QString roomId = blankTrimmed(text(member(object, "roomId")));
    if (roomId.isEmpty() || uid <= 0)
        return ApiError::message(QStringLiteral("入课响应异常(缺少 roomId/uid)"));

    ClassJoinData join;
    join.info = joinInfo(object, meetingNo, QStringLiteral("课堂"));
    join.roomId = roomId;
    join.roomToken = text(member(object, "roomToken"));
    join.uid = uid;
    join.sessionId = text(member(participant, "sessionId"));
    join.name = text(member(participant, "name"), fallbackName);
    join.room = RoomContext::parse(member(object, "room"), QStringLiteral("class"));
    // One flag serves role and isHost below, so that both come from the same source.
    const bool roleFromRoom = join.room && !join.room->role.isEmpty();
    join.role = roleFromRoom ? join.room->role : text(member(participant, "role"), QStringLiteral("participant"));
    join.classEndAt = int64(member(object, "classEndAt"));
    join.maxEndAt = int64(member(object, "maxEndAt"));
    join.autoEnd = boolean(member(object, "autoEnd"), false);
    // A room role of "student" gives false even if the answer's isHost is true; that member counts
    // only when the room names no role.
    join.isHost = roleFromRoom ? join.role == QLatin1String("host") : boolean(member(object, "isHost"), false);
    join.rating = ClassJoinRating::parse(member(object, "rating"));
    join.capabilities = RoomCapabilities::parse(member(object, "capabilities"), RoomCapabilities::classroom());
    join.livekit = LiveKitJoin::parse(member(object, "livekit"));
    return join;
}

} // namespace MeetingNative
