/*
 * Keeps the side panel's measurements in one constant, so the parts built from it agree on sizes.
 * The initialiser names its fields and has to follow the order of the declaration. A number left
 * out there would silently be zero, so a new field needs an entry in both places.
 */
#pragma once

#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/Shared/Style/InClassStyles.h"
#include "app/Shared/Style/InClassTokens.h"

// Sizes of the side panel, its rows and its badges.
struct MeetingSidePanelStyle {
    double radius, header, composer;
    double headerInset, tabSpacing, tabHeight, tabFont, tabPadding, tabRadius;
    // The glyph is passed to the close button as a share of its size: 12.32 / 28 = 0.44.
    double close, closeGlyph;
    double fieldHeight, fieldRadius, fieldFont, fieldInset, sendGap, sendFont;
    double paneInset, paneSpacing;
    // The most rows built for a pane; when a list is longer, its oldest entries get no row.
    int chatCap, transcriptCap;
    double fallbackWidth; // chat wrapping width before the panel is laid out
    // bubbleKeep is the margin left free on the side away from the sender's edge.
    double bubbleRadius, bubbleKeep, bubbleInsetX, bubbleTop, bubbleGap, bubbleBottom;
    double bubbleSlack; // width minus this is the widest bubble
    // Lower bound for narrow panels: at a width of 200, 200 - 90 = 110 is raised to 120.
    double bubbleMin;
    double avatar, avatarRadius, columnGap, tagHeight, tagRadius, tagInset, tagGap;
    QColor timeInk;
    double rowHeight, mediaBox, mediaRadius, mediaInset, nameGap, nameTop, stateGap, moreSize, moreInset, moreGap;
    double badgeHeight, badgeRadius, badgeIcon, badgeInset, badgeGap, badgeFont;
    double hintInsetY, hintInsetX, hintSpacing, hintWrap;
    // invitePadding is added once to the font height, so it covers top and bottom together.
    double inviteRadius, invitePadding;
};
inline const MeetingSidePanelStyle meetingSidePanel {
    .radius = 20,
    .header = 54,
    .composer = 52,
    .headerInset = 8,
    .tabSpacing = 2,
    .tabHeight = 30,
    .tabFont = 15,
    .tabPadding = 20,
    .tabRadius = 9,
    .close = 28,
    .closeGlyph = 12.32,
    .fieldHeight = 32,
    .fieldRadius = 16,
    .fieldFont = 16,
    .fieldInset = 12,
    .sendGap = 6,
    .sendFont = 15,
    .paneInset = 12,
    .paneSpacing = 10,
    .chatCap = 300,
    .transcriptCap = 400,
    .fallbackWidth = 312,
    .bubbleRadius = 12,
    .bubbleKeep = 40,
    .bubbleInsetX = 10,
    .bubbleTop = 6,
    .bubbleGap = 2,
    .bubbleBottom = 7,
    .bubbleSlack = 90,
    .bubbleMin = 120,
    .avatar = 24,
    .avatarRadius = 8,
    .columnGap = 8,
    .tagHeight = 15,
    .tagRadius = 5,
    .tagInset = 4,
    .tagGap = 6,
    .timeInk = QColor(0x8F, 0xA0, 0xAE),
    .rowHeight = 54,
    .mediaBox = 44,
    .mediaRadius = 10,
    .mediaInset = 2,
    .nameGap = 10,
    .nameTop = 7,
    .stateGap = 2,
    .moreSize = 14,
    .moreInset = 4,
    .moreGap = 8,
    .badgeHeight = 16,
    .badgeRadius = 5,
    .badgeIcon = 10,
    .badgeInset = 5,
    .badgeGap = 3,
    .badgeFont = 11.5,
    .hintInsetY = 32,
    .hintInsetX = 8,
    .hintSpacing = 6,
    .hintWrap = 280,
    .inviteRadius = 10,
    .invitePadding = 16,
};
