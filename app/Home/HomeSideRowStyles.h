#pragma once

#include "app/Shared/HomeKit/HomeTheme.h"

#include <QFont>
#include <QPointF>
#include <QRectF>

// Fonts, colours and places of the side column's self-drawn rows (top-left coordinates). A
// length named ...RightInset is measured from the row's right edge.

struct HomeSideFont {
    double size;
    QFont::Weight weight = QFont::Normal;
    QFont font() const { return HomeTheme::systemFont(size, weight); }
};

struct HomeSideTileStyle {
    QRectF tile;
    double radius = 10;
    QRectF icon;
    double iconSize;
};

struct HomeSideStatusRowStyle {
    int height = 30;
    double icon = 16;
    double textX = 24;
    HomeSideFont textFont {14};
    HomeSideFont linkFont {14, QFont::DemiBold};
};
inline const HomeSideStatusRowStyle homeSideStatusRowStyle;

struct HomeSideDayLabelStyle {
    int height = 18;
    HomeSideFont titleFont {14, QFont::DemiBold};
    HomeSideFont detailFont {14};
    double top = 1;
    double detailGap = 8;
};
inline const HomeSideDayLabelStyle homeSideDayLabelStyle;

struct HomeSideEmptyLabelStyle {
    int height = 22;
    HomeSideFont font {14};
    QPointF origin {0, 4};
};
inline const HomeSideEmptyLabelStyle homeSideEmptyLabelStyle;

struct HomeSideHeadRowStyle {
    int height = 24;
    HomeSideFont titleFont {17, QFont::DemiBold};
    QPointF titleOrigin {0, 3};
    HomeSideFont linkFont {14, QFont::DemiBold};
    double linkTop = 5;
};
inline const HomeSideHeadRowStyle homeSideHeadRowStyle;

struct HomeScheduleRowStyle {
    int height = 46;
    HomeSideTileStyle tile {{0, 7, 32, 32}, 10, {8, 15, 17, 17}, 17};
    double borderWidth = 1;
    HomeSideFont titleFont {15, QFont::DemiBold};
    QPointF titleOrigin {43, 6};
    double titleRightInset = 4;
    double titleHeight = 17;
    HomeSideFont badgeFont {12.5, QFont::DemiBold};
    QPointF badgeOrigin {43, 25};
    QPointF badgeTextInset {6, 4}; // the badge is the text, 6 either side, 18 high
    double badgeHeight = 18;
    double badgeRadius = 6;
    HomeSideFont metaFont {14};
    double metaGap = 6;     // after the badge
    double metaTop = 26;    // one line, to the row's right edge or to the live marker
    double metaLiveGap = 8; // before the live marker
    QSizeF dot {6, 6};
    double dotTop = 30;
    double dotGap = 4;          // between the dot and "进行中"
    double liveRightInset = 10; // the dot's left edge: width - text width - this
    double liveTop = 26;
};
inline const HomeScheduleRowStyle homeScheduleRowStyle;

struct HomeListRowStyle {
    int height = 40;
    HomeSideTileStyle tile;
    HomeSideFont titleFont {14, QFont::DemiBold};
    QRectF title {42, 4, 0, 16}; // width: to the right block
    HomeSideFont metaFont {13};
    QRectF meta {42, 21, 0, 14};
    double metaRightInset = 4;
    HomeSideFont rightFont {13, QFont::DemiBold};
    double rightTop = 14;
};

struct HomeRecentRowStyle : HomeListRowStyle {
    double chevron = 15;
    double chevronTop = 12;
    double chevronGap = 6; // between the duration and the chevron
    double titleGap = 6;   // between the title and the right block
};
inline const HomeRecentRowStyle homeRecentRowStyle {{.tile = {{0, 4, 32, 32}, 10, {7, 11, 18, 18}, 18}}};

struct HomeTodoRowStyle : HomeListRowStyle {
    double titleGap = 8;
};
inline const HomeTodoRowStyle homeTodoRowStyle {{.tile = {{0, 4, 32, 32}, 10, {8, 12, 17, 17}, 17}}};

struct HomeFooterStyle {
    double line = 1;
    HomeSideFont font {12};
    QRectF text {0, 4, 0, 24}; // full width
};
inline const HomeFooterStyle homeFooterStyle;
