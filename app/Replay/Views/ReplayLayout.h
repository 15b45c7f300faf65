#pragma once

#include <QFont>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Every frame of the replay player's views as a pure function of sizes, in Qt's top-left
// coordinates. Views drawn from the lower-left corner (the tile's media area, the empty stage,
// the tab items) are turned here, once, keeping each distance from each edge.
namespace ReplayLayout {

// The height of `text` wrapped at `width` in `font`, rounded up; 0 for a width of 1 or less.
double textHeight(const QString &text, const QFont &font, double width);

// --- Tile
inline constexpr double kPipHeaderHeight = 26;
struct TileFrames {
    QRectF header;
    QRectF media;
};
TileFrames tile(QSizeF size, bool compact);
struct HeaderFrames {
    QRectF name;
    QRectF status;
};
// The status right-aligned 8 pt from the edge, the name from 8 pt up to 6 pt before it.
HeaderFrames tileHeader(QSizeF header, double statusWidth);
double tileTextWidth(double mediaWidth, bool compact);
QRectF tileVariantPopup(QSizeF media, QSizeF popupFit, bool compact);
// The variant choice moved left, 8 pt clear of each of `covers` (what floats over the tile) that
// it would meet, but not nearer the left edge than 10 pt.
QRectF tileVariantPopupClear(QRectF popup, const std::vector<QRectF> &covers);
QRectF tileBadge(QSizeF media, QSizeF badgeFit);
QRectF centered(QSizeF area, double width, double height);
// Labels stacked bottom-up from the first, `gap` apart, the block centred: the first is lowest.
std::vector<QRectF> centeredBlock(QSizeF area, const std::vector<double> &heights, double gap, double width);
QRectF tileShortNote(QSizeF media, bool compact);
double tileShortNoteFontSize(bool compact);
// The local play button and its time stand in the lower-right corner, or in the lower-left one
// (`leading`, the time right of the button) where something else stands over the lower right.
QRectF tileLocalButton(QSizeF media, QSizeF buttonFit, bool leading = false);
QRectF tileLocalTime(QSizeF media, QSizeF buttonFit, double timeWidth, bool leading = false);

// --- Stage
inline constexpr double kControlsHeight = 56;
double stageControlHeight(bool independent);
QRectF stageControls(QSizeF stage, double controlHeight);
QRectF stageJump(QSizeF stage, double controlHeight, double textWidth);
double emptyTextWidth(double stageWidth);
struct EmptyFrames {
    QRectF title;
    QRectF hint;
};
EmptyFrames emptyOverlay(QSizeF stage, double titleHeight, double hintHeight);

// --- Rails
inline constexpr double kRailLabelWidth = 52;
// Between the widest label and the track when the labels need more than kRailLabelWidth.
inline constexpr double kRailLabelGap = 6;
inline constexpr double kRailRowHeight = 28;
inline constexpr double kRailStep = 35;
inline constexpr double kRailTopPad = 2;
double railsHeight(int rails);
// Where the tracks start: 52 pt, or further right when a label is wider, so no label runs under
// its rail's spans.
double railLabelColumn(double widestLabel);
double railTrackWidth(double width, double labelColumn);
double railTop(int index);
double legendTop(int rails);
double railX(double width, double labelColumn, std::int64_t ms, std::int64_t totalMs);
// The time a click at `x` seeks to; none outside the track.
std::optional<std::int64_t> railClickTarget(double width, double labelColumn, double x, std::int64_t totalMs);

// --- Side panel
struct SidePanelFrames {
    QRectF tabBar;
    QRectF hairline;
    QRectF paneContainer;
    QRectF pane;
};
SidePanelFrames sidePanel(QSizeF size);
inline constexpr double kTabGap = 24;
double tabStripWidth(const std::vector<double> &tabWidths);
// The offset every layout keeps: within [0, overflow].
double tabStripOffset(double offset, double stripWidth, double barWidth);
// The offset after a wheel event: moved only sideways and only when the strip overflows.
double tabStripScrolled(double offset, double dx, double dy, double stripWidth, double barWidth);
// Where a tab title is drawn: 7 pt above the vertical centre.
double tabTitleTop(double itemHeight, double textHeight);
double transcriptRowHeight(double textHeight);
double infoRowHeight(double textHeight);
double noticeHeight(double textHeight);

// --- Player
inline constexpr double kHeaderHeight = 66;
inline constexpr double kNarrowBreakpoint = 860;
// The window's frame on a screen's available area: 60 pt smaller, at most 1320 × 860, centred.
QRect window(const std::optional<QRect> &available);
QRectF playerScroll(QSizeF view, bool focus);
struct BodyFrames {
    QRectF doc;
    QRectF side;
    QRectF card;
    QRectF stage;
    QRectF foot;
    bool wide = false;
};
double footWidth(double contentWidth);
// The body for a visible content area; none when it is 10 pt or less either way.
std::optional<BodyFrames> body(QSizeF content, double footHeight, bool focus);

} // namespace ReplayLayout
