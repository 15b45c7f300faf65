#pragma once

#include <QString>

// The keys of the meeting choices a join stores and the forms read back: the room window's
// background picker writes the same background key the pre-join form reads.
struct MeetingStoredChoices {
    static inline const QString legacyVirtualBackgroundKey = QStringLiteral("quorvane_meeting.virtualBg");
    static inline const QString virtualBackgroundKey = QStringLiteral("quorvane.meeting.virtualBg");
    static inline const QString micOnKey = QStringLiteral("quorvane_meeting.micOn");
    static inline const QString camOnKey = QStringLiteral("quorvane_meeting.camOn");
};
