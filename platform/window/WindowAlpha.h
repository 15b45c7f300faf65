#pragma once

#include <QRegion>

#include <cstdint>
#include <optional>

class QWindow;

namespace qv::window {

// Shows or hides one of our windows without unmapping it, so that a capture keeps leaving it out:
// the window's opacity becomes `alpha`. Where no compositing manager runs opacity does nothing, so
// there alpha 0 also empties the window's bounding and input shapes (nothing drawn, nothing hit)
// and any other alpha gives the shapes back: `drawn` (window coordinates) for a window over content
// that draws only part of itself, else the whole window. Creates the native window. Main thread.
void setWindowAlpha(QWindow &window, double alpha, const std::optional<QRegion> &drawn = std::nullopt);
// The alpha last set, 1 for a window never set.
double windowAlpha(const QWindow &window);
// Limits where a window that takes the mouse takes it to `region` (window coordinates), so that
// clicks elsewhere reach what lies below. Nothing without an X display. Main thread.
void setInputRegion(QWindow &window, const QRegion &region);

// Whether the X server reports the window viewable (mapped, its ancestors too) and at least 1x1.
// False without an X display or for an unknown window.
bool windowViewable(std::uint32_t windowId);

// Asks the window manager to raise and focus the top-level window `windowId` (an EWMH
// _NET_ACTIVE_WINDOW request, source indication "application"). Nothing without an X display.
void requestActiveWindow(std::uint32_t windowId);

} // namespace qv::window
