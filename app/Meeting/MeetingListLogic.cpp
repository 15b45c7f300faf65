// Schedule rows, meeting-list texts and the replay list of the home window.
#include "app/Meeting/HomeCardDateTimeText.h"
#include "app/Meeting/MeetingNativeLogic.h"

#include <algorithm>
#include <set>

namespace MeetingNativeLogic {
namespace {

using MeetingNative::fullTrimmed;

QString hourMinute(std::int64_t seconds, const QTimeZone &timeZone)
{
    return zhCNDateText(seconds, timeZone, QStringLiteral("HH:mm"));
}

// The same instant can fall on different days in different zones, so both sides of a day
// comparison must use the same zone.
QDate dayIn(const QDateTime &instant, const QTimeZone &timeZone)
{
    return instant.toTimeZone(timeZone).date();
}

// Text of blanks alone counts as empty, and the text returned is trimmed.
QString orDefault(const QString &text, const QString &fallback)
{
    const QString trimmed = fullTrimmed(text);
    return trimmed.isEmpty() ? fallback : trimmed;
}

// The parts both the meeting and the replay cards start with.
QString meetingNoPart(const QString &roomNo, const QString &meetingNo)
{
    // roomNo takes precedence; meetingNo is shown only when roomNo is empty.
    const QString display = meetingNoDisplay(roomNo.isEmpty() ? meetingNo : roomNo);
    return display.isEmpty() ? QString() : QStringLiteral(u"会议号 ") + display;
}

void appendHostAndCount(QStringList &parts, const QString &hostName, std::int64_t participantCount)
{
    const QString host = fullTrimmed(hostName);
    if (!host.isEmpty())
        parts.append(QStringLiteral(u"主持人 ") + host);
    // A count of zero or less is left out rather than shown as nobody online.
    if (participantCount > 0)
        parts.append(QString::number(participantCount) + QStringLiteral(u" 人在线"));
}

} // namespace

ScheduleWindow scheduleWindow(const QDateTime &now, const QTimeZone &timeZone)
{
    const QDate today = dayIn(now, timeZone);
    const QDateTime from = today.startOfDay(timeZone);
    // The window covers today and tomorrow and ends where the day after begins. Counting calendar
    // days keeps that right when a clock change makes a day 23 or 25 hours long.
    const QDateTime to = today.addDays(2).startOfDay(timeZone);
    const std::int64_t fromSeconds = from.toSecsSinceEpoch();
    // If the zone gives no valid end, two days of 86400 seconds each are added to the start
    // instead.
    return {fromSeconds, to.isValid() ? to.toSecsSinceEpoch() : fromSeconds + 172800};
}

std::vector<SideScheduleRow> sideScheduleRows(const std::vector<MeetingNative::ScheduleItem> &items,
                                              const QTimeZone &timeZone)
{
    std::vector<MeetingNative::ScheduleItem> started;
    // Items without a start time cannot be placed in the day and are dropped.
    std::copy_if(items.begin(), items.end(), std::back_inserter(started),
                 [](const auto &item) { return item.startTs > 0; });
    // Stable, so items with the same start keep the order in which they came.
    std::stable_sort(started.begin(), started.end(),
                     [](const auto &a, const auto &b) { return a.startTs < b.startTs; });

    std::vector<SideScheduleRow> rows;
    for (const MeetingNative::ScheduleItem &item : started) {
        // Decides title, detail and the row's first flag. For a class whose viewer is not the
        // host, an empty hostName falls back to participantName.
        const bool isClass = item.kind == QLatin1String("class");
        QString time = hourMinute(item.startTs, timeZone);
        // The end is added only when it lies after the start: 09:00 to 10:30 shows both times,
        // while a missing end (0) or one equal to the start shows 09:00 alone.
        if (item.startTs < item.endTs)
            time += u'–' + hourMinute(item.endTs, timeZone);
        // A host sees who takes the lesson; everybody else sees who gives it.
        const QString detail = !isClass ? meetingNoDisplay(item.roomNo)
                               : item.role != QLatin1String("HOST") && !item.hostName.isEmpty() ? item.hostName
                                                                                                : item.participantName;
        rows.push_back({!isClass, orDefault(item.title, isClass ? QStringLiteral(u"课程") : QStringLiteral(u"会议")),
                        time, detail, item.live, item.roomNo, item.startTs});
    }
    return rows;
}

namespace MeetingListLogic {

TimeText timeText(std::int64_t seconds, const QDateTime &now, const QTimeZone &timeZone)
{
    if (seconds < 1)
        return {QStringLiteral(u"—"), QString()};
    // Days are compared by date, not by distance: at 23:50 a meeting at 00:10 is already
    // tomorrow's. Yesterday and days further off get month and day, without a year.
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds, timeZone).date();
    const QDate today = dayIn(now, timeZone);
    QString dayText;
    if (day == today)
        dayText = QStringLiteral(u"今天");
    else if (day == today.addDays(1))
        dayText = QStringLiteral(u"明天");
    else
        dayText = zhCNDateText(seconds, timeZone, QStringLiteral(u"M月d日"));
    return {hourMinute(seconds, timeZone), dayText};
}

// Wording of the list only: "scheduled" reads differently in MeetingApi::Info::statusText(), so
// the two are not interchangeable. An unknown status is shown trimmed.
QString statusText(const QString &status)
{
    if (status == QLatin1String("scheduled"))
        return QStringLiteral(u"预约中");
    if (status == QLatin1String("active"))
        return QStringLiteral(u"进行中");
    if (status == QLatin1String("ended"))
        return QStringLiteral(u"已结束");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral(u"已取消");
    return fullTrimmed(status);
}

QString title(const MeetingNative::PortalMeeting &meeting)
{
    return orDefault(meeting.title, QStringLiteral(u"视频会议"));
}

QStringList metaParts(const MeetingNative::PortalMeeting &meeting)
{
    QStringList parts;
    if (const QString number = meetingNoPart(meeting.roomNo, meeting.meetingNo); !number.isEmpty())
        parts.append(number);
    appendHostAndCount(parts, meeting.hostName, meeting.participantCount);
    return parts;
}

// An ended meeting can be tapped only if it has a replay address that is not blank. Cancelled and
// unknown states do nothing. The status is compared exactly, without trimming.
TapTarget tapTarget(const MeetingNative::PortalMeeting &meeting)
{
    if (meeting.status == QLatin1String("scheduled") || meeting.status == QLatin1String("active"))
        return TapTarget::open;
    if (meeting.status == QLatin1String("ended"))
        return fullTrimmed(meeting.replayUrl).isEmpty() ? TapTarget::none : TapTarget::replay;
    return TapTarget::none;
}

QString subtitle(const std::vector<MeetingNative::PortalMeeting> &upcoming,
                 const std::vector<MeetingNative::PortalMeeting> &hosted,
                 const std::vector<MeetingNative::PortalMeeting> &joined)
{
    return QStringLiteral(u"预约中 %1 场 · 我主持的 %2 场 · 我参与过的 %3 场")
        .arg(upcoming.size())
        .arg(hosted.size())
        .arg(joined.size());
}

} // namespace MeetingListLogic

std::vector<MeetingNative::PortalReplay> portalReplays(const std::vector<MeetingNative::PortalReplay> &replays)
{
    std::vector<MeetingNative::PortalReplay> kept;
    std::set<QString> seen;
    for (const MeetingNative::PortalReplay &replay : replays) {
        const QString number = fullTrimmed(replay.meetingNo);
        if (number.isEmpty())
            continue;
        // A replay without a status counts as ended; any other status than "ended" excludes it.
        const bool ended = replay.status.isEmpty() || replay.status == QLatin1String("ended");
        const bool playable = replay.recordingCount > 0 || !replay.replayUrl.isEmpty();
        // The number is recorded last, only once the other tests have passed. An unplayable entry
        // thus does not block a later playable one with the same number; of several playable ones
        // the first is kept.
        if (ended && playable && seen.insert(number).second)
            kept.push_back(replay);
    }
    // Sorts by the end time, or by the start when no end is known.
    const auto key = [](const MeetingNative::PortalReplay &replay) {
        return replay.endedAt >= 1 ? replay.endedAt : replay.startedAt;
    };
    // Newest first; equal times are ordered by meeting number, so the list does not depend on the
    // order of the reply. Entries equal in both keep their places.
    std::stable_sort(kept.begin(), kept.end(), [&](const auto &a, const auto &b) {
        if (key(a) != key(b))
            return key(a) > key(b);
        return a.meetingNo < b.meetingNo;
    });
    return kept;
}

QString meetingReplayTitle(const MeetingNative::PortalReplay &replay)
{
    return orDefault(replay.title, QStringLiteral(u"会议回放"));
}

QStringList meetingReplayMetaParts(const MeetingNative::PortalReplay &replay, const QTimeZone &timeZone)
{
    QStringList parts;
    if (const QString number = meetingNoPart(replay.roomNo, replay.meetingNo); !number.isEmpty())
        parts.append(number);
    // Falls back to the planned start when the real one is unknown.
    const QString started =
        homeCardDateTimeText(replay.startedAt >= 1 ? replay.startedAt : replay.scheduledStart, timeZone);
    if (!started.isEmpty())
        parts.append(QStringLiteral(u"开始于 ") + started);
    appendHostAndCount(parts, replay.hostName, replay.participantCount);
    if (replay.recordingCount > 0)
        parts.append(QStringLiteral(u"回放 ") + QString::number(replay.recordingCount) + QStringLiteral(u" 段"));
    // Milliseconds are cut to whole seconds: 61999 ms give the clock text for 61.
    if (replay.recordingDurationMs > 0)
        parts.append(QStringLiteral(u"时长 ") + clockText(replay.recordingDurationMs / 1000));
    return parts;
}

// Accepts a path on the meeting site or a full http(s) address. Blank text, another scheme or a
// relative path without a leading slash gives the fallback, returned unchanged.
QString replayURL(const QString &from, const QString &fallback, const QString &meetingBase)
{
    const QString raw = fullTrimmed(from);
    if (raw.isEmpty())
        return fallback;
    QString base = fullTrimmed(meetingBase);
    // The path brings its own leading slash, so the base must end without one. An empty base
    // leaves the path alone as the result.
    while (base.endsWith(u'/'))
        base.chop(1);
    if (raw.startsWith(u'/'))
        return base + raw;
    // Lower case serves the comparison only; the address is returned as written because its path
    // may depend on case.
    const QString lower = raw.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return raw;
    return fallback;
}

} // namespace MeetingNativeLogic
