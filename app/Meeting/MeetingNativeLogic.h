#pragma once

#include "app/Meeting/MeetingNativePortal.h"

#include <QDateTime>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

// The decisions behind the meeting and classroom windows, kept out of the views: member wall
// order and card sizes, schedule rows, meeting-list and replay texts, the shared-video panel's
// rebuild signature and device badges. Stateless; callable from any thread.
namespace MeetingNativeLogic {

namespace MemberWall {

struct MemberWallOrderItem {
    QString identity;
    bool isHost = false;
    bool isAdmin = false;
    bool isLocal = false;
    std::int64_t lastSpokeAt = 0; // larger is more recent; one clock per call

    bool operator==(const MemberWallOrderItem &) const = default;
};

// Host, administrators, the local user, then everybody else; the most recent speaker first within
// each group, and input order on ties.
QStringList order(const std::vector<MemberWallOrderItem> &items);
double cardWidth(double availableWidth, int columns, bool compact);
double cardHeight(double availableHeight, int rows, bool compact);

} // namespace MemberWall

// The publish profile of a screen share, chosen by the room model from the meeting's size.
struct ShareProfile {
    int maxWidth = 0;
    int maxHeight = 0;
    int fps = 0;
    std::int64_t maxBitrate = 0; // bit/s

    bool operator==(const ShareProfile &) const = default;
};

// The largest box of `aspect` (width / height, 0.2...5) inside the maximum, both sides even and at
// least 2, as encoders want.
QSize fitSize(double aspect, int maxWidth, int maxHeight);
// "mm:ss" below an hour, else "hh:mm:ss" with unbounded hours; negatives count as 0.
QString clockText(std::int64_t seconds);
// "123 456 789" for nine digits (ASCII spaces ignored); anything else unchanged.
QString meetingNoDisplay(const QString &meetingNo);

struct ScheduleWindow {
    std::int64_t from = 0; // seconds since 1970
    std::int64_t to = 0;
};
// Today's midnight in `timeZone` up to the midnight two days later.
ScheduleWindow scheduleWindow(const QDateTime &now, const QTimeZone &timeZone);

struct SideScheduleRow {
    bool isMeeting = true;
    QString title;
    QString timeText;
    QString detail;
    bool isLive = false;
    QString roomNo;
    std::int64_t startTs = 0;

    bool operator==(const SideScheduleRow &) const = default;
};
std::vector<SideScheduleRow> sideScheduleRows(const std::vector<MeetingNative::ScheduleItem> &items,
                                              const QTimeZone &timeZone);

namespace MeetingListLogic {

struct TimeText {
    QString hourMinute; // "HH:mm", or "—" when unset
    QString day;        // "今天", "明天", "M月d日" or empty

    bool operator==(const TimeText &) const = default;
};

enum class TapTarget { open = 0, replay = 1, none = 2 };

TimeText timeText(std::int64_t seconds, const QDateTime &now, const QTimeZone &timeZone);
QString statusText(const QString &status);
QString title(const MeetingNative::PortalMeeting &meeting);
QStringList metaParts(const MeetingNative::PortalMeeting &meeting);
TapTarget tapTarget(const MeetingNative::PortalMeeting &meeting);
QString subtitle(const std::vector<MeetingNative::PortalMeeting> &upcoming,
                 const std::vector<MeetingNative::PortalMeeting> &hosted,
                 const std::vector<MeetingNative::PortalMeeting> &joined);

} // namespace MeetingListLogic

// The playable ended replays, one per meeting number, most recent first.
std::vector<MeetingNative::PortalReplay> portalReplays(const std::vector<MeetingNative::PortalReplay> &replays);
QString meetingReplayTitle(const MeetingNative::PortalReplay &replay);
QStringList meetingReplayMetaParts(const MeetingNative::PortalReplay &replay, const QTimeZone &timeZone);
// The link a replay entry opens: a path on the meeting base, an absolute web link, else `fallback`.
QString replayURL(const QString &from, const QString &fallback, const QString &meetingBase);

// The part of `display` a window share captures so that it has `aspect`: the window widened (never
// narrowed) around its centre and kept on the display; relative to the display's origin.
QRectF shareCropRect(const QRectF &window, const QRectF &display, double aspect);

namespace ShareVideosPanel {

struct Person {
    QString identity;
    QString name;
    QString role;
    bool micMuted = false;
    bool handRaised = false;
    bool speaking = false;
    bool camOn = false;
    bool standby = false;
    bool cameraMuted = false;
    bool hasRenderableCamera = false;
    QString trackID;

    bool operator==(const Person &) const = default;
};

// Changes exactly when what the panel draws changes, so the panel rebuilds only then.
QString signature(bool expanded, const QString &mirror, const std::vector<Person> &people);

} // namespace ShareVideosPanel

struct DeviceBadge {
    QString kind;
    QString platform;
    QString label;
    QString detail;

    // From a participant's metadata object, whose "device" is an object or the JSON text of one;
    // nothing unless it names both a kind and a label.
    static std::optional<DeviceBadge> from(const MeetingNative::Json &metadata);

    bool operator==(const DeviceBadge &) const = default;
};

namespace ClassroomJoinNotice {

QString displayName(const QString &name, bool isHost);

} // namespace ClassroomJoinNotice

} // namespace MeetingNativeLogic
