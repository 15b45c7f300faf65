/*
 * Builds the body of a class join request, checks the reply, and turns an admitted join into the
 * ClassroomLaunch that opens a classroom. The functions in the namespace keep no state:
 * requestBody feeds the call, readReply judges what came back, and a launch overload merges the
 * outcome with what was known before the join. A conflict comes back from readReply as a
 * successful result without token or LiveKit data, so `conflict` has to be looked at before launch
 * is called. The overload for a class reached by meeting number takes data that is already joined
 * and bypasses readReply.
 */
#include "app/Home/HomeClassJoin.h"

#include "sdk/DeviceMeta.h"

#include <algorithm>
#include <cmath>

namespace HomeClassJoin {
namespace {

using qv::json::Json;

Quorvane::QuorvaneLiveKitInfo liveKitInfo(const MeetingNative::LiveKitJoin &join)
{
    return {join.url, join.room, join.token};
}

} // namespace

QString roleText(Quorvane::Role role)
{
    return role == Quorvane::Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT");
}

Json requestBody(const QString &roomId, std::uint32_t uid, Quorvane::Role role, bool confirmKick,
                 const HomeJoinDevice &device, const QString &userName, const QString &shortCode)
{
    Json body = {
        {"roomId", qv::json::toStd(roomId)},
        {"uid", uid},
        {"role", qv::json::toStd(roleText(role))},
        {"confirmKick", confirmKick},
        {"deviceId", qv::json::toStd(device.deviceId)},
        {"platform", "macos"},
        {"appVersion", qv::json::toStd(device.appVersion)},
        {"deviceModel", qv::json::toStd(device.deviceModel)},
        {"osVersion", qv::json::toStd(device.osVersion)},
    };
    if (!userName.isEmpty())
        body["userName"] = qv::json::toStd(userName);
    if (!shortCode.isEmpty())
        body["code"] = qv::json::toStd(shortCode);
    return body;
}

// JSON numbers are held as unsigned, signed or floating point, and each kind is clamped in its own
// type before the cast. 5000000000 gives 4294967295, -3 gives 0 and 7.9 gives 7.
std::uint32_t clampedUid(const Json &data)
{
    const auto it = data.find("uid");
    if (it == data.end() || !it->is_number())
        return 0;
    // This test must come before is_number_integer, which is also true for unsigned values; read
    // as signed, a value above the int64 range would turn negative and be clamped to 0.
    if (it->is_number_unsigned())
        return std::uint32_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
    if (it->is_number_integer())
        return std::uint32_t(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, UINT32_MAX));
    const double value = std::trunc(it->get<double>());
    // NaN passes through std::clamp unchanged, and casting it to an integer is undefined, so it is
    // caught first. Infinities need no such test, since they clamp to the bounds.
    if (std::isnan(value))
        return 0;
    return std::uint32_t(std::clamp(value, 0.0, double(UINT32_MAX)));
}

// The checks run in a fixed order: data object, conflict, room token, LiveKit credentials. The
// first one that fails decides the message the user gets.
qv::Result<HomeJoinOutcome, HomeApiError> readReply(const Json &reply, const QString &sentName)
{
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (!reply.is_object() || data == reply.end() || !data->is_object())
        return HomeApiError::message(QStringLiteral("业务服务器响应异常"));
    HomeJoinOutcome outcome;
    // Conflict is tested before the token, so a conflict reply that carries no token is not
    // mistaken for a failed join.
    if (qv::json::boolean(*data, "conflict").value_or(false)) {
        outcome.conflict = true;
        return outcome;
    }
    outcome.roomToken = qv::json::qstring(*data, "roomToken").value_or(QString());
    // The server's explanation is read from the top level of the reply, beside "data" and not
    // inside it.
    if (outcome.roomToken.isEmpty())
        return HomeApiError::message(qv::json::qstring(reply, "message").value_or(QStringLiteral("验证失败")));
    outcome.identity = ReplayJoinIdentity::fromJoinReply(*data, sentName);
    const auto livekitMember = data->find("livekit");
    const auto livekit =
        livekitMember == data->end() ? std::nullopt : MeetingNative::LiveKitJoin::parse(*livekitMember);
    if (!livekit)
        return HomeApiError::message(QStringLiteral("该会议未配置实时音视频服务(缺少会议凭证),无法进入,请联系管理员"));
    outcome.livekit = liveKitInfo(*livekit);
    // A reply without "class" is still an admission: `room` stays empty and handedRole then keeps
    // the requested role.
    const auto classMember = data->find("class");
    if (classMember != data->end())
        outcome.room = MeetingNative::RoomContext::parse(*classMember, QStringLiteral("class"));
    outcome.sessionId = qv::json::qstring(*data, "sessionId").value_or(QString());
    outcome.uid = clampedUid(*data);
    return outcome;
}

// The match is exact, so a non-empty role other than "host", say "guest", makes a participant even
// when host was requested.
Quorvane::Role handedRole(Quorvane::Role requested, const std::optional<MeetingNative::RoomContext> &room)
{
    if (!room || room->role.isEmpty())
        return requested;
    return room->role == QLatin1String("host") ? Quorvane::Role::host : Quorvane::Role::participant;
}

ClassroomLaunch launch(const HomeJoinSeat &seat, const HomeJoinOutcome &ok, const Quorvane::VideoProfile &record,
                       const Quorvane::VideoProfile &interactive)
{
    ClassroomLaunch launch;
    launch.roomId = seat.roomId;
    // 0 stands for a uid the reply did not give, so the seat's own is used: a reply of 0 with a
    // seat uid of 1001 launches as 1001.
    launch.uid = ok.uid != 0 ? ok.uid : seat.uid;
    launch.role = handedRole(seat.role, ok.room);
    launch.roomToken = ok.roomToken;
    launch.sessionId = ok.sessionId;
    launch.hostName = seat.hostName;
    launch.participantName = seat.participantName;
    launch.participantId = seat.participantId;
    launch.lessonId = seat.lessonId;
    launch.classStartAt = seat.classStartAt;
    launch.classEndScheduledAt = seat.classEndScheduledAt;
    launch.roomName = seat.roomName;
    launch.videoProfile = record;
    launch.interactiveStreamProfile = interactive;
    launch.classEndAt = seat.classEndAt;
    launch.joinDeadline = seat.joinDeadline;
    launch.livekit = ok.livekit;
    launch.capabilities = MeetingNative::RoomCapabilities::classroom();
    launch.room = ok.room;
    launch.participantCanRate = false;
    return launch;
}

ClassroomLaunch launch(const ShareResumeInfo &info, Quorvane::Role role, const HomeJoinOutcome &ok,
                       const Quorvane::VideoProfile &record, const Quorvane::VideoProfile &interactive)
{
    ClassroomLaunch launch;
    launch.roomId = info.roomId;
    launch.uid = ok.uid != 0 ? ok.uid : info.uid;
    launch.role = handedRole(role, ok.room);
    launch.roomToken = ok.roomToken;
    launch.sessionId = ok.sessionId;
    launch.hostName = info.hostName;
    launch.participantName = info.participantName;
    launch.participantId = info.participantId;
    // The resume record holds these three as optionals while the launch takes plain values, so an
    // absent one becomes an empty string or 0.
    launch.lessonId = info.lessonId.value_or(QString());
    launch.classStartAt = info.classStartAt.value_or(0);
    launch.classEndScheduledAt = info.classEndScheduledAt.value_or(0);
    launch.roomName = info.roomName;
    launch.videoProfile = record;
    launch.interactiveStreamProfile = interactive;
    // This overload alone restores a screen share selection, from the key stored in the record.
    launch.resumeShareSelection = ScreenShareSelection::fromPersistKey(info.shareSelection);
    launch.classEndAt = info.classEndAt;
    launch.joinDeadline = info.joinDeadline;
    launch.livekit = ok.livekit;
    launch.capabilities = MeetingNative::RoomCapabilities::classroom();
    launch.room = ok.room;
    launch.participantCanRate = false;
    return launch;
}

ClassroomLaunch launch(const MeetingNative::ClassJoinData &data, const QString &meetingNo, const QString &name,
                       const Quorvane::VideoProfile &record, const Quorvane::VideoProfile &interactive)
{
    ClassroomLaunch launch;
    launch.roomId = data.roomId;
    // Negative values are raised to 0 before the cast; otherwise -1 would become
    // 18446744073709551615.
    launch.uid = std::uint64_t(std::max<std::int64_t>(data.uid, 0));
    launch.role = handedRole(data.isHost ? Quorvane::Role::host : Quorvane::Role::participant, data.room);
    launch.roomToken = data.roomToken;
    launch.sessionId = data.sessionId;
    launch.hostName = data.info.hostName;
    launch.participantName = name;
    launch.participantId = data.rating.participantId;
    launch.lessonId = data.rating.lessonId;
    launch.classStartAt = data.rating.startTime;
    launch.classEndScheduledAt = data.rating.endTime;
    launch.roomName = data.info.title;
    launch.videoProfile = record;
    launch.interactiveStreamProfile = interactive;
    launch.classEndAt = data.classEndAt;
    // Missing credentials are no error here, unlike in readReply: the launch keeps its default
    // `livekit`.
    if (data.livekit)
        launch.livekit = liveKitInfo(*data.livekit);
    // The number in the class info wins over the one the caller passed, which fills in when the
    // info has none.
    launch.conferenceNo = data.info.roomNo.isEmpty() ? meetingNo : data.info.roomNo;
    launch.capabilities = data.capabilities;
    launch.room = data.room;
    launch.participantCanRate = data.rating.canRate;
    return launch;
}

// 1440 x 900 less 80 is 1360 x 820, clamped to 1180 x 780; 1024 x 700 gives 944 x 620 with no
// clamping.
QSize classroomWindowSize(const std::optional<QRect> &available)
{
    const QSize area = available ? available->size() : QSize(1440, 900);
    return {std::clamp(area.width() - 80, 800, 1180), std::clamp(area.height() - 80, 400, 780)};
}

} // namespace HomeClassJoin

// The values are matched to the fields by position, and the fields are all strings, so a swapped
// pair would still compile.
HomeJoinDevice HomeJoinDevice::current(qv::UserDefaults &defaults)
{
    return {DeviceMeta::deviceId(defaults), DeviceMeta::appVersion(), DeviceMeta::deviceModel(),
            DeviceMeta::osVersion()};
}
