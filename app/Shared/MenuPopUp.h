#pragma once

#include <QList>
#include <QRectF>

#include <optional>

class QMenu;
class QWidget;

// Where a menu opens next to a view: below it when it fits, else above when that fits, else on the
// roomier side (a tie goes below), never closer than a margin to the edge of the screen's usable
// area. All rectangles are in global coordinates with y downwards.
namespace MenuPopUp {

struct Screen {
    QRectF frame;
    QRectF visibleFrame; // without panels and docks
};

enum class Side { below, above };

// A system menu's text size, row height, separator height, margin above the first row and below
// the last, and the extra inset of a row's text from either end.
constexpr int fontSize = 14, rowHeight = 22, separatorHeight = 12, verticalMargin = 5, textInset = 6;

// The screen of an anchor: the first whose frame holds the anchor's centre, else the one sharing
// the most area with it (the first on a tie), else `fallback` when there are no screens.
std::optional<Screen> screenFor(const QRectF &anchor, const QList<Screen> &screens,
                                const std::optional<Screen> &fallback);

Side side(double spaceBelow, double spaceAbove, double menuHeight, double gap, double screenMargin);
// The menu's top edge in the anchor view's coordinates.
double topInView(Side side, const QRectF &bounds, double menuHeight, double gap);

} // namespace MenuPopUp

// Gives `menu` a system menu's font and rows.
void useSystemMenuLook(QMenu &menu);

// Pops `menu` up next to `near` with a system menu's look, its left edge at the view's left edge, `gap` away from it
// and `screenMargin` inside the screen. Returns whether the user chose an item.
bool popUpMenu(QMenu &menu, QWidget &near, double gap, double screenMargin);
