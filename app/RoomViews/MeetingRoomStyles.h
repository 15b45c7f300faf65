#pragma once

// Sizes and colours of the meeting room's custom-painted views: each view takes its struct and
// its paint and layout passes use no literal colour or length.

#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QColor>

struct MeetingAvatarStyle {
    double letterScale; // letter font size over the diameter (semibold)
    QColor letter;
    double ringWidth;
};
inline const MeetingAvatarStyle meetingAvatar {0.38, Qt::white, 2};

struct MeetingActionButtonStyle {
    double hoverBlend; // normal background blended this far towards white while hovered
};
inline const MeetingActionButtonStyle meetingActionButton {0.12};

struct MeetingCircleIconButtonStyle {
    double glyphScale; // glyph size over the diameter
};
inline const MeetingCircleIconButtonStyle meetingCircleIconButton {0.44};

struct MeetingVideoTileStyle {
    BoxStyle tile;        // base fill with the frame of a tile without info
    QColor frame;         // border colour while not speaking
    double frameWidth;    // with info, not speaking
    double speakingWidth; // with info, speaking
    double radius;        // with info; a tile without info has square corners
    QColor placeholder;
    double avatar; // diameter
    TextStyle standby;
    double standbyBelowAvatar;
    BoxStyle pill;    // radius is half the pill height
    double pillInset; // from the tile's leading and bottom edges, and at least from its trailing one
    double pillHeight;
    double pillPadding; // content inset inside the pill
    double pillSpacing;
    TextStyle role, name, hand;
};
inline const MeetingVideoTileStyle meetingVideoTile {
    .tile = {MeetingNativeTheme::tileDim()},
    .frame = withAlpha(Qt::white, 0.06),
    .frameWidth = 1,
    .speakingWidth = 2,
    .radius = 12,
    .placeholder = MeetingNativeTheme::tile(),
    .avatar = 56,
    .standby = {12, false, MeetingNativeTheme::stageMuted()},
    .standbyBelowAvatar = 7,
    .pill = {withAlpha(Qt::black, 0.42), Qt::transparent, 0, 11},
    .pillInset = 6,
    .pillHeight = 22,
    .pillPadding = 7,
    .pillSpacing = 4,
    .role = {11, true, MeetingNativeTheme::accent()},
    .name = {13, true, Qt::white},
    .hand = {12, false, Qt::white},
};

struct MeetingWallMetrics {
    double margin;
    double columnGap;
    double rowGap;
    double cardCorner;
    double largestAvatar;
    double pagerHeight;
    double pagerButton;
};
struct MeetingMemberWallStyle {
    int peoplePerPage;
    double compactBelow; // a content width below this is compact
    MeetingWallMetrics regular, compact;
    double pagerGap;      // between the grid and the pager, and the pager and the bottom edge
    double pagerMinWidth; // a pager whose fitting width is at most this is this wide
    double smallestAvatar, avatarInsetY, avatarInsetX, avatarFloor;
};
inline const MeetingMemberWallStyle meetingMemberWall {
    .peoplePerPage = 6,
    .compactBelow = 600,
    .regular = {16, 20, 24, 16, 76, 40, 32},
    .compact = {8, 14, 18, 12, 64, 36, 28},
    .pagerGap = 6,
    .pagerMinWidth = 110,
    // avatar = min(max(h - insetY, smallest), max(min(w - insetX, largest), floor))
    .smallestAvatar = 24,
    .avatarInsetY = 34,
    .avatarInsetX = 36,
    .avatarFloor = 48,
};

struct MeetingWallCardStyle {
    QColor fill, videoFill;
    double initialCorner;
    double initialAvatar;
    QColor frame;
    double frameWidth;
    QColor speakingFrame;
    double speakingWidth;
    double overlayHeight;
    QColor overlayBottom; // the overlay fades from clear at its top to this
    double statusBelowCentre;
    double statusMinInset;
    double statusSpacing;
    TextStyle name, hand;
};
inline const MeetingWallCardStyle meetingWallCard {
    .fill = MeetingNativeTheme::tile(),
    .videoFill = MeetingNativeTheme::tileDim(),
    .initialCorner = 16,
    .initialAvatar = 54,
    .frame = withAlpha(Qt::white, 0.08),
    .frameWidth = 1,
    .speakingFrame = InClassTokens::teal(),
    .speakingWidth = 2,
    .overlayHeight = 44,
    .overlayBottom = QColor::fromRgbF(6 / 255.0f, 18 / 255.0f, 30 / 255.0f, 0.72f),
    .statusBelowCentre = 6,
    .statusMinInset = 10,
    .statusSpacing = 4,
    .name = {14, true, MeetingNativeTheme::stageText()},
    .hand = {13, false, Qt::white},
};

struct MeetingWallPagerStyle {
    QColor fill, border;
    double borderWidth;
    TextStyle label;
    double chevron;
    QColor chevronTint;
    QColor buttonFill;
    double disabledOpacity;
    double spacing, insetX;
};
inline const MeetingWallPagerStyle meetingWallPager {
    .fill = QColor(0x24, 0x40, 0x5A),
    .border = withAlpha(Qt::white, 0.16),
    .borderWidth = 1,
    .label = {13, true, MeetingNativeTheme::stageMuted()},
    .chevron = 12,
    .chevronTint = MeetingNativeTheme::stageMuted(),
    .buttonFill = withAlpha(Qt::white, 0.06),
    .disabledOpacity = 0.35,
    .spacing = 4,
    .insetX = 4,
};

struct MeetingStageWallStyle {
    double inset;     // around the wall, but at the bottom
    double dockStrip; // kept free for the floating dock below the wall
};
inline const MeetingStageWallStyle meetingStageWall {8, 96};

struct MeetingNetworkBannerStyle {
    BoxStyle box;
    TextStyle icon, title, detail;
    double insetX, insetY, iconGap, titleGap;
};
inline const MeetingNetworkBannerStyle meetingNetworkBanner {
    .box = {MeetingNativeTheme::warningBg(), MeetingNativeTheme::warningBorder(), 1, 12},
    .icon = {15, true, MeetingNativeTheme::warning()},
    .title = {14, true, MeetingNativeTheme::warning()},
    .detail = {13, false, withAlpha(MeetingNativeTheme::warning(), 0.9)},
    .insetX = 12,
    .insetY = 8,
    .iconGap = 8,
    .titleGap = 1,
};

struct MeetingToastStyle {
    BoxStyle box;
    TextStyle text;
    int maxLines;
    double insetX, insetY;
};
inline const MeetingToastStyle meetingToast {
    .box = {withAlpha(Qt::black, 0.78), withAlpha(Qt::white, 0.12), 1, 15},
    .text = {15, true, Qt::white},
    .maxLines = 2,
    .insetX = 14,
    .insetY = 9,
};
