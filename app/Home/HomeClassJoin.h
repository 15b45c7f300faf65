#pragma once

#include "app/Classroom/ClassroomLaunch.h"
#include "app/Classroom/ShareResumeInfo.h"
#include "app/Home/HomeApiError.h"
#include "app/Meeting/MeetingNativeJoinData.h"
#include "app/Replay/ReplayJoinIdentity.h"
#include "platform/base/Json.h"
#include "platform/base/Result.h"
#include "sdk/QuorvaneTypes.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv {
class UserDefaults;
}

// A class seat the home window asks the business server to admit this device to: what a short
// link or a to-do lesson resolved into.
struct HomeJoinSeat {
    QString roomId;
    std::uint32_t uid = 0;
    Quorvane::Role role = Quorvane::Role::participant;
    QString hostName;
    QString participantName;
    QString participantId;
    QString lessonId;
    std::int64_t classStartAt = 0;        // seconds since 1970
    std::int64_t classEndScheduledAt = 0; // seconds since 1970
    QString roomName;
    QString shortCode;
    std::optional<std::int64_t> classEndAt;   // seconds since 1970
    std::optional<std::int64_t> joinDeadline; // seconds since 1970

    bool operator==(const HomeJoinSeat &) const = default;
};

// What a join request tells about this installation.
struct HomeJoinDevice {
    QString deviceId;
    QString appVersion;
    QString deviceModel;
    QString osVersion;

    static HomeJoinDevice current(qv::UserDefaults &defaults);
};

// An admitted join, or `conflict`: the identity is in the room on another device.
struct HomeJoinOutcome {
    bool conflict = false;
    QString roomToken;
    QString sessionId;
    std::optional<ReplayJoinIdentity> identity;
    Quorvane::QuorvaneLiveKitInfo livekit;
    std::uint32_t uid = 0; // 0 when the server sent none
    std::optional<MeetingNative::RoomContext> room;

    bool operator==(const HomeJoinOutcome &) const = default;
};

// The class join request of "/api/v1/join", its reply and the classroom records the three class
// roads hand over.
namespace HomeClassJoin {

inline constexpr const char *kPath = "/api/v1/join";

QString roleText(Quorvane::Role role);
// "userName" and "code" only when not empty.
qv::json::Json requestBody(const QString &roomId, std::uint32_t uid, Quorvane::Role role, bool confirmKick,
                           const HomeJoinDevice &device, const QString &userName, const QString &shortCode);
// The whole reply object of a successful call; `sentName` names the identity.
qv::Result<HomeJoinOutcome, HomeApiError> readReply(const qv::json::Json &reply, const QString &sentName);
// A reply uid clamped into 0 ... 4294967295; absent or not a number gives 0.
std::uint32_t clampedUid(const qv::json::Json &data);
// The room description's role when it names one ("host" or anything else), else `requested`.
Quorvane::Role handedRole(Quorvane::Role requested, const std::optional<MeetingNative::RoomContext> &room);

// The classroom of a seat admitted through the join bar or the to-do list.
ClassroomLaunch launch(const HomeJoinSeat &seat, const HomeJoinOutcome &ok, const Quorvane::VideoProfile &record,
                       const Quorvane::VideoProfile &interactive);
// The classroom re-entered from a share resume record, joined as `role`.
ClassroomLaunch launch(const ShareResumeInfo &info, Quorvane::Role role, const HomeJoinOutcome &ok,
                       const Quorvane::VideoProfile &record, const Quorvane::VideoProfile &interactive);
// The classroom of a class reached by meeting number, under the name the join used.
ClassroomLaunch launch(const MeetingNative::ClassJoinData &data, const QString &meetingNo, const QString &name,
                       const Quorvane::VideoProfile &record, const Quorvane::VideoProfile &interactive);

// The classroom window's content size on a screen's available area (1440 x 900 without a screen):
// 80 less each way, the width within 800 ... 1180, the height within 400 ... 780.
QSize classroomWindowSize(const std::optional<QRect> &available);

} // namespace HomeClassJoin
