/*
 * Builds the fixed content the dev server starts from: accounts, meetings, transcript lines, the
 * support contact, and the JSON forms of an account and a meeting. meetings() fills in one live
 * meeting and derives the others by copying it and overriding fields, so a field set on the first
 * also reaches the copies. Nothing is stored here: instants are worked out from the time passed
 * in, so a caller that wants a steady schedule must call meetings() once and keep the result. Head
 * counts for info() and portalCard() are passed in because a Meeting record doesn't hold them.
 */
#include "tools/devserver/DemoData.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

#include <algorithm>

namespace qv::devserver::demo {
namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

json::Json Account::toJson() const
{
    return {{"id", id},
            {"phone", utf8(phone)},
            {"displayName", utf8(displayName)},
            {"status", "active"},
            {"canCreate", canCreate}};
}

json::Json Meeting::info(std::int64_t nowSeconds, std::int64_t participantCount) const
{
    // An endAt of 0 means no end is set, so maxEndAt stays 0 as well; otherwise it lies an hour
    // later, so 7200 gives 10800. A scheduled meeting counts as joinable because the first join
    // starts it.
    return {
        {"meetingNo", utf8(meetingNo)},
        {"roomNo", utf8(roomNo)},
        {"replayUrl", status == QLatin1String("ended") ? "/m/" + utf8(meetingNo) + "/replay" : ""},
        {"kind", utf8(kind)},
        {"title", utf8(title)},
        {"hostName", utf8(hostName)},
        {"status", utf8(status)},
        {"isInstant", isInstant},
        {"scheduledStart", scheduledStart},
        {"scheduledEnd", scheduledEnd},
        {"durationMinutes", durationMinutes},
        {"endAt", endAt},
        {"maxEndAt", endAt > 0 ? endAt + 3600 : 0},
        {"autoEnd", false},
        {"extendedMinutes", extendedMinutes},
        {"startedAt", startedAt},
        {"endedAt", endedAt},
        {"participantCount", participantCount},
        {"maxParticipants", maxParticipants},
        {"canJoin", status == QLatin1String("active") || status == QLatin1String("scheduled")},
        {"serverTime", nowSeconds},
    };
}

json::Json Meeting::portalCard(std::int64_t participantCount) const
{
    return {
        {"meetingNo", utf8(meetingNo)},
        {"roomNo", utf8(roomNo)},
        {"title", utf8(title)},
        {"hostName", utf8(hostName)},
        {"status", utf8(status)},
        {"scheduledStart", scheduledStart},
        {"scheduledEnd", scheduledEnd},
        {"startedAt", startedAt},
        {"endedAt", endedAt},
        {"participantCount", participantCount},
        {"replayUrl", status == QLatin1String("ended") ? "/m/" + utf8(meetingNo) + "/replay" : ""},
    };
}

// Needs endedAt to be set, since the duration is the difference of the two instants. They are in
// seconds and the duration in milliseconds: the recorded demo meeting runs 7200 seconds and gives
// 7200000.
json::Json Meeting::replay() const
{
    return {
        {"meetingNo", utf8(meetingNo)},
        {"roomNo", utf8(roomNo)},
        {"title", utf8(title)},
        {"status", utf8(status)},
        {"startedAt", startedAt},
        {"endedAt", endedAt},
        {"scheduledStart", scheduledStart},
        {"recordingCount", 1},
        {"recordingDurationMs", (endedAt - startedAt) * 1000},
        {"recordingHasVideo", true},
        {"hostName", utf8(hostName)},
        {"participantCount", 3},
        {"replayUrl", "/m/" + utf8(meetingNo) + "/replay"},
        {"shareText", "会议回放:" + utf8(title)},
        {"replayCoverUrl", ""},
    };
}

Account account()
{
    // This id is what marks the host: meetings() copies it into hostUserId, and the lessons
    // compare against it to tell the teacher from the student.
    return {10001, QString::fromLatin1(kPhone), QStringLiteral("演示用户"), true};
}

std::vector<Account> accounts()
{
    return {account(),
            {10002, QString::fromLatin1(kStudentPhone), QStringLiteral("演示学生"), false},
            {10003, QString::fromLatin1(kMemberPhone), QStringLiteral("演示参会人"), false}};
}

// Counts from 1, hence the minus one: 1 gives "30101" and 8 gives "30108". The number isn't
// checked, and 9 would already give the demo class's own id.
QString courseLessonId(int number)
{
    return QString::number(QByteArray(kFirstLessonId).toInt() + number - 1);
}

std::vector<Meeting> meetings(std::int64_t nowSeconds)
{
    const Account host = account();
    Meeting meeting;
    meeting.meetingNo = meeting.roomNo = QString::fromLatin1(kMeetingNo);
    meeting.kind = QStringLiteral("meeting");
    meeting.title = QStringLiteral("青岚书苑演示会议");
    meeting.hostName = host.displayName;
    meeting.hostUserId = host.id;
    meeting.status = QStringLiteral("active");
    // Started ten minutes ago, but never before today's local midnight: the demo meeting and class
    // belong to today's schedule at any hour.
    const std::int64_t today = QDateTime::fromSecsSinceEpoch(nowSeconds).date().startOfDay().toSecsSinceEpoch();
    // At 00:05 local time ten minutes ago is 23:55 yesterday, so midnight wins; at 09:00 the start
    // is 08:50.
    meeting.scheduledStart = meeting.startedAt = std::max(nowSeconds - 600, today);
    meeting.durationMinutes = 60;
    // The 3600 seconds are the 60 minutes above; change both together.
    meeting.scheduledEnd = meeting.endAt = meeting.scheduledStart + 3600;

    // Keeps the meeting's host, times and active status, so the class is live for the same hour.
    Meeting lesson = meeting;
    lesson.meetingNo = lesson.roomNo = QString::fromLatin1(kClassNo);
    lesson.kind = QStringLiteral("class");
    lesson.lessonId = QString::fromLatin1(kClassLessonId);
    lesson.title = QStringLiteral("演示课堂:古诗词赏析");
    lesson.maxParticipants = 2;

    Meeting recorded = meeting;
    recorded.meetingNo = recorded.roomNo = QString::fromLatin1(kRecordedNo);
    recorded.title = QStringLiteral("上周例会");
    recorded.status = QStringLiteral("ended");
    recorded.scheduledStart = recorded.startedAt = nowSeconds - 3 * 3600;
    recorded.scheduledEnd = recorded.endAt = recorded.endedAt = nowSeconds - 3600;
    // From three hours ago to one hour ago is 7200 seconds, which is these 120 minutes.
    recorded.durationMinutes = 120;
    // Copied from the live meeting rather than the recorded one, so it is active and has no
    // endedAt.
    Meeting socket = meeting;
    socket.meetingNo = socket.roomNo = QString::fromLatin1(kSocketMeetingNo);
    socket.title = QStringLiteral("青岚书苑直连演示会议");
    return {meeting, lesson, recorded, socket};
}

json::Json transcriptLines(std::int64_t nowMs)
{
    const Account host = account();
    return json::Json::array({
        {{"msgId", "demo-1"},
         {"uid", 1},
         {"name", utf8(host.displayName)},
         {"text", "大家好,欢迎参加演示会议。"},
         {"final", true},
         {"at", nowMs - 60'000}},
        {{"msgId", "demo-2"},
         {"uid", 1},
         {"name", utf8(host.displayName)},
         {"text", "今天先看一下本周进度。"},
         {"final", true},
         {"at", nowMs - 30'000}},
    });
}

json::Json contact()
{
    return {{"url", kContactImagePath}, {"version", "1"}, {"isDefault", true}};
}

QByteArray contactImagePng()
{
    // A stand-in for the support QR code: a fixed pattern of dark and light cells.
    constexpr int cells = 21, cellSize = 8;
    QImage image(cells * cellSize, cells * cellSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Each pixel takes the colour of its 8-pixel cell. Cell (0,0) gives 0 and is dark, cell (1,0)
    // gives 7 % 5 = 2 and is light, cell (3,0) gives 21 % 5 = 1 and is dark.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (((x / cellSize) * 7 + (y / cellSize) * 3) % 5 < 2)
                image.setPixel(x, y, qRgb(15, 38, 56));
    QByteArray png;
    // The buffer writes straight into png without owning it, so png is declared first and outlives
    // it. A buffer has no file name to tell the format from, so save() is given "PNG".
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace qv::devserver::demo
