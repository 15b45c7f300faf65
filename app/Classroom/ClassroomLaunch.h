#pragma once

#include "app/Classroom/ScreenShareSelection.h"
#include "app/Meeting/MeetingNativeRoomContext.h"
#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <optional>

// Everything a classroom is created from. The home window's class roads fill it in; the classroom
// only stores it and starts nothing until it is shown.
struct ClassroomLaunch {
    QString roomId;
    std::uint64_t uid = 0;
    Quorvane::Role role = Quorvane::Role::participant;
    QString roomToken;
    QString sessionId;
    QString hostName;
    QString participantName;
    QString participantId;
    QString lessonId;
    std::int64_t classStartAt = 0;        // seconds since 1970
    std::int64_t classEndScheduledAt = 0; // seconds since 1970
    QString roomName;
    Quorvane::VideoProfile videoProfile;
    Quorvane::VideoProfile interactiveStreamProfile;
    std::optional<ScreenShareSelection> resumeShareSelection;
    std::optional<std::int64_t> classEndAt;   // seconds since 1970
    std::optional<std::int64_t> joinDeadline; // seconds since 1970
    Quorvane::QuorvaneLiveKitInfo livekit;
    QString conferenceNo;
    MeetingNative::RoomCapabilities capabilities = MeetingNative::RoomCapabilities::classroom();
    std::optional<MeetingNative::RoomContext> room;
    bool participantCanRate = false;
};
