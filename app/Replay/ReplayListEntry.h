#pragma once

#include "app/Meeting/MeetingNativePortal.h"
#include "app/Meeting/ReplayItem.h"

#include <QDateTime>
#include <QTimeZone>

#include <variant>
#include <vector>

// One row of the merged replay list: a classroom replay or a meeting replay.
struct ReplayListEntry {
    std::variant<ReplayItem, MeetingNative::PortalReplay> payload;

    const ReplayItem *classroom() const { return std::get_if<ReplayItem>(&payload); }
    const MeetingNative::PortalReplay *meeting() const { return std::get_if<MeetingNative::PortalReplay>(&payload); }
    // "c:roomId|lessonId|ROLE" or "m:" and the trimmed meeting number.
    QString mergeID() const;

    bool operator==(const ReplayListEntry &) const = default;
};

// Classroom then meeting replays, newest first (untimed ones last, classroom before meeting on a
// tie, then by mergeID); with `todayOnly` only those whose time falls on the day of `now` in
// `timeZone`.
std::vector<ReplayListEntry> replayMergedEntries(const std::vector<ReplayItem> &classroom,
                                                 const std::vector<MeetingNative::PortalReplay> &meetings,
                                                 bool todayOnly, const QDateTime &now, const QTimeZone &timeZone);
