#pragma once

#include <QString>

// One schedule entry of the side column.
struct HomeScheduleRow {
    bool isMeeting = true; // a meeting rather than a class
    QString title;
    QString timeText;
    QString detail; // shown after the time
    bool isLive = false;
    QString meetingNo; // empty: the row cannot be opened

    bool operator==(const HomeScheduleRow &) const = default;
};
