#pragma once

#include "app/Home/HomeTileAction.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

// The home window's frame arithmetic: pure functions of the root view's size (in doubles) and the
// page shown, with top-left origins throughout.
namespace HomeLayout {

enum class Page { home, meeting, replay, todo };

struct Panels {
    QRectF rail;
    QRectF main;
    QRectF side;
    bool sideTwoSection = false;
    double sideDateFontSize = 32;
    // Inside the main column:
    QRectF joinBar;
    QRectF status;
    QRectF page; // every page gets this frame
    bool joinBarCompact = false;
};

// Nothing for a root of 1 or less in either direction. A main column of 1 or less leaves the frames
// inside it empty (nothing to place).
std::optional<Panels> panels(QSizeF root, Page page);

struct HomePage {
    QRectF greeting;
    QRectF subLine;
    QRectF grid;
    double greetingFontSize = 22;
};
// The greeting, sub-line and tile grid inside the home page's frame; `tileSide` is the grid's
// main tile size for the metrics.
HomePage homePage(HomeMetrics metrics, QSizeF frame, double tileSide);

// The greeting's font size for a root of this width.
double greetingFontSize(double rootWidth);

// The toast's frame in a main column of `mainSize`, for a text that measures `textSize` inside the
// width limit, in a font of line height `lineHeight`; nothing for a main column of 1 or less. It is
// centred, unless that lies across `clearOf` (the home page's tiles with their labels, in the main
// column's coordinates): then it stands 12 below it, within the column.
std::optional<QRectF> toast(double rootWidth, QSizeF mainSize, QSizeF textSize, double lineHeight,
                            const std::optional<QRectF> &clearOf = std::nullopt);
// The text width the toast measures its text in.
double toastTextWidth(double rootWidth, double mainWidth);

} // namespace HomeLayout
