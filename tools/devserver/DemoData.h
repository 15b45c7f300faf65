#pragma once

#include "platform/base/Json.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// What the dev server starts with: three accounts (the host, a student of the class and a member of
// the meeting), one meeting, one class and a recorded meeting, so login, the home lists, joins and
// replays can be tried end to end, also by several clients at once.
namespace qv::devserver::demo {

inline constexpr const char *kPhone = "13800138000";
inline constexpr const char *kStudentPhone = "13800138001";
inline constexpr const char *kMemberPhone = "13800138002";
inline constexpr const char *kMeetingNo = "123456789";
inline constexpr const char *kClassNo = "987654321";
inline constexpr const char *kRecordedNo = "111222333";
// A live meeting that runs over the socket meeting server instead of the room server.
inline constexpr const char *kSocketMeetingNo = "246813579";
inline constexpr const char *kContactImagePath = "/static/contact-qr.png";
// Lesson ids are the service's decimal numbers: the demo class's, and those of the course's eight
// recorded lessons, "30101" for lesson 1 to "30108" for lesson 8.
inline constexpr const char *kClassLessonId = "30109";
inline constexpr const char *kFirstLessonId = "30101";
inline constexpr const char *kSecondLessonId = "30102";
QString courseLessonId(int number);

struct Account {
    std::int64_t id = 0;
    QString phone;
    QString displayName;
    bool canCreate = false;

    json::Json toJson() const;
};

// A meeting or class as the service keeps it; instants in seconds since 1970.
struct Meeting {
    QString meetingNo;
    QString roomNo;
    QString kind;     // "meeting" or "class"
    QString lessonId; // a class's lesson; empty for a meeting
    QString title;
    QString hostName;
    std::int64_t hostUserId = 0;
    QString status; // "scheduled", "active", "ended"
    bool isInstant = false;
    std::int64_t scheduledStart = 0;
    std::int64_t scheduledEnd = 0;
    std::int64_t durationMinutes = 0;
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;
    std::int64_t endAt = 0;
    std::int64_t extendedMinutes = 0;
    std::int64_t maxParticipants = 100;

    // The room-information answer, which both clients' lookups read.
    json::Json info(std::int64_t nowSeconds, std::int64_t participantCount) const;
    json::Json portalCard(std::int64_t participantCount) const;
    json::Json replay() const;
};

// The host of the demo meeting and teacher of the demo class.
Account account();
// Every account, the host first: then the student of the demo class and a plain member of the demo
// meeting, who may not create meetings.
std::vector<Account> accounts();
// The demo meeting (live, hosted by the demo account), the demo class (live, taught by it) and a
// meeting that ended an hour ago with one recording.
std::vector<Meeting> meetings(std::int64_t nowSeconds);

// Two final lines of live transcript, said a little before `nowMs`.
json::Json transcriptLines(std::int64_t nowMs);

// The support contact and its QR image (PNG).
json::Json contact();
QByteArray contactImagePng();

} // namespace qv::devserver::demo
