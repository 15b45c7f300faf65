#pragma once

#include <Qt>

class QWindow;

namespace qv::window {

// How a floating window over the shared screen behaves (the share HUD, bars, panels, cards).
struct FloatingPanelOptions {
    int level = 1001;             // above ordinary windows; see WindowLevel.h
    bool leftOutOfCapture = true; // the twin of sharing type none
    bool ignoresMouse = false;    // clicks pass through to what lies below
};

// The window flags of a floating panel: a frameless tool window on top, click-through when asked.
// A window no manager frames stays where the level order puts it: one clicks pass through (a frame
// would take the clicks), and one at the overlay level or below, which lies over the shared screen
// and which a manager would raise over the chrome once it takes a click (openbox even lifts a
// focused screen-sized one over every other window).
Qt::WindowFlags floatingPanelFlags(const FloatingPanelOptions &options);

// Gives `window` the panel's level, puts it on every desktop (sticky) each time it is shown and, when asked, keeps it
// left out of every screen capture for as long as it has a native window (a re-created native window is marked again, a
// destroyed one forgotten). Main thread.
void attachFloatingPanel(QWindow &window, const FloatingPanelOptions &options);

// Whether the window's current native window is marked to be left out of screen capture.
bool leftOutOfCapture(const QWindow &window);

} // namespace qv::window
