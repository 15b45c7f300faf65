#pragma once

#include "app/Meeting/MeetingNativeReaders.h"

#include <QString>

#include <cstdint>
#include <vector>

// The home window's meeting portal and day schedule. Instants are whole seconds since 1970 unless a
// name ends in Ms.
namespace MeetingNative {

struct PortalMeeting {
    QString meetingNo;
    QString roomNo;
    QString title;
    QString hostName;
    QString status;
    std::int64_t scheduledStart = 0;
    std::int64_t scheduledEnd = 0;
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;
    std::int64_t participantCount = 0;
    QString replayUrl;

    static PortalMeeting parse(const Json &object);

    bool operator==(const PortalMeeting &) const = default;
};

struct PortalReplay {
    QString meetingNo;
    QString roomNo;
    QString title;
    QString status;
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;
    std::int64_t scheduledStart = 0;
    std::int64_t recordingCount = 0;
    std::int64_t recordingDurationMs = 0;
    bool recordingHasVideo = false;
    QString hostName;
    std::int64_t participantCount = 0;
    QString replayUrl;
    QString shareText;
    QString replayCoverUrl;

    static PortalReplay parse(const Json &object);

    bool operator==(const PortalReplay &) const = default;
};

struct Portal {
    std::vector<PortalMeeting> upcoming;
    std::vector<PortalMeeting> hosted;
    std::vector<PortalMeeting> joined;
    std::vector<PortalReplay> replays;

    // A list whose member is not an array of objects only is empty; the others are unaffected.
    static Portal parse(const Json &object);

    bool operator==(const Portal &) const = default;
};

struct ScheduleItem {
    QString kind; // "class" marks a lesson
    QString id;
    QString title;
    std::int64_t startTs = 0;
    std::int64_t endTs = 0;
    bool live = false;
    QString status;
    QString roomNo;
    QString joinUrl;
    QString hostName;
    QString participantName;
    QString role;

    static ScheduleItem parse(const Json &object);

    bool operator==(const ScheduleItem &) const = default;
};

struct Schedule {
    std::int64_t start = 0;
    std::int64_t end = 0;
    QString classStatus;
    std::vector<ScheduleItem> items; // server order

    static Schedule parse(const Json &object);

    bool operator==(const Schedule &) const = default;
};

} // namespace MeetingNative
