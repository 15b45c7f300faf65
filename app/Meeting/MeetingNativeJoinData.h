#pragma once

#include "app/Meeting/MeetingNativeApiError.h"
#include "app/Meeting/MeetingNativeRoomContext.h"
#include "platform/base/Result.h"

#include <QString>

#include <cstdint>
#include <optional>

// The answers of the room-information call and of the two join calls. Instants are whole seconds
// since 1970 and are passed on as received.
namespace MeetingNative {

struct Info {
    QString meetingNo;
    QString roomNo;
    QString replayUrl;
    QString kind = QStringLiteral("meeting");
    QString title;
    QString hostName;
    QString status;
    bool isInstant = false;
    std::int64_t scheduledStart = 0;
    std::int64_t scheduledEnd = 0;
    std::int64_t durationMinutes = 0;
    std::int64_t endAt = 0;
    std::int64_t maxEndAt = 0;
    bool autoEnd = false;
    std::int64_t extendedMinutes = 0;
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;
    std::int64_t participantCount = 0;
    std::int64_t serverTime = 0;

    // `fallbackNo` is the number the caller asked for.
    static Info parse(const Json &object, const QString &fallbackNo);

    bool operator==(const Info &) const = default;
};

struct JoinData {
    Info info;
    QString token; // the join token of later room calls
    QString wsUrl;
    std::int64_t uid = 0;    // the participant's user number in the room
    std::int64_t userId = 0; // the account number
    QString sessionId;
    QString name;
    QString role = QStringLiteral("participant");
    std::optional<LiveKitJoin> livekit;
    std::optional<RolePolicy> rolePolicy;
    bool recording = false;
    bool captions = true;
    bool micLocked = false;
    bool micCanSpeak = true;
    RoomCapabilities capabilities = RoomCapabilities::meeting();
    std::optional<RoomContext> room;

    // Fails with classConference when the answer is a class, or with a message when it lacks the
    // join token or the participant's uid.
    static qv::Result<JoinData, ApiError> parse(const Json &object, const QString &meetingNo,
                                                const QString &fallbackName);

    bool operator==(const JoinData &) const = default;
};

struct ClassJoinRating {
    bool canRate = false;
    QString participantId;
    QString lessonId;
    QString skuName;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;

    static ClassJoinRating parse(const Json &value);

    bool operator==(const ClassJoinRating &) const = default;
};

struct ClassJoinData {
    Info info;
    QString roomId;
    QString roomToken;
    std::int64_t uid = 0;
    QString sessionId;
    QString name;
    QString role = QStringLiteral("participant");
    std::int64_t classEndAt = 0;
    std::int64_t maxEndAt = 0;
    bool autoEnd = false;
    bool isHost = false;
    RoomCapabilities capabilities = RoomCapabilities::classroom();
    std::optional<RoomContext> room;
    ClassJoinRating rating;
    std::optional<LiveKitJoin> livekit;

    // Fails with a message when the answer lacks the room id or the participant's uid.
    static qv::Result<ClassJoinData, ApiError> parse(const Json &object, const QString &meetingNo,
                                                     const QString &fallbackName);

    bool operator==(const ClassJoinData &) const = default;
};

} // namespace MeetingNative
