#pragma once

#include <QMargins>

#include <chrono>
#include <optional>

class QWindow;

namespace qv::window {

// The frame the window manager will draw around `window` once it is shown, asked of the manager
// before the window is mapped (_NET_REQUEST_FRAME_EXTENTS), so that the window can be placed by
// its whole frame from the start instead of moving when the decorations arrive. Waits at most
// `timeout` for the answer. Nothing off X11, when the manager does not offer the request, or when
// it did not answer in time. Creates the native window when it has none. Main thread.
std::optional<QMargins> frameExtentsBeforeShowing(QWindow &window, std::chrono::milliseconds timeout);

} // namespace qv::window
