#pragma once

#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/Shared/Style/InClassStyles.h"
#include "app/Shared/Style/InClassTokens.h"

#include <QColor>

// Sizes and colours of the top bar and its pills.
struct MeetingTopBarPillStyle {
    double height;
    double dot;          // diameter
    double dotLeading;   // from the pill's leading edge
    double labelLeading; // after the dot
    double labelTrailing;
    double fontSize;
};
inline const MeetingTopBarPillStyle meetingTopBarPill {22, 6, 8, 5, 9, 13};

struct MeetingTopBarStyle {
    QColor fill;
    QColor line; // bottom line and button borders
    double edge; // glyph tile leading and right group trailing inset
    double tile, tileRadius, glyph;
    QColor tileFill, glyphColor;
    double titleGap;     // glyph tile to title column
    double titleSpacing; // title over info line
    double infoSpacing;  // between info-line items
    double groupGap;     // title column to right group, at least
    double rightSpacing; // between right-group items
    double onlineIcon, onlineSpacing;
    double button;
    TextStyle title, meetingNo, timer, remaining, online, connected;
    // Widths below which the meeting number, the online group and the connection text hide.
    int hideNumberBelow, hideOnlineBelow, hideConnectionBelow;
};
inline const MeetingTopBarStyle meetingTopBar {
    .fill = MeetingNativeTheme::topBar(),
    .line = InClassTokens::line(),
    .edge = 16,
    .tile = 32,
    .tileRadius = 9,
    .glyph = 18,
    .tileFill = InClassTokens::tealTint(),
    .glyphColor = InClassTokens::teal(),
    .titleGap = 10,
    .titleSpacing = 2,
    .infoSpacing = 10,
    .groupGap = 14,
    .rightSpacing = 12,
    .onlineIcon = 14,
    .onlineSpacing = 5,
    .button = 40,
    .title = {17, true, MeetingNativeTheme::text()},
    .meetingNo = {13, false, MeetingNativeTheme::muted()},
    .timer = {14.5, true, MeetingNativeTheme::text()},
    .remaining = {13, true, MeetingNativeTheme::warningInk()},
    .online = {13, false, InClassTokens::body()},
    .connected = {13, false, InClassTokens::success()},
    .hideNumberBelow = 900,
    .hideOnlineBelow = 760,
    .hideConnectionBelow = 680,
};
