#pragma once

#include <QString>

namespace qv::window {

// Whether a compositing manager owns the _NET_WM_CM_S<screen> selection of the X display
// `displayName` (the default screen of that name); false when the display cannot be reached.
// Any thread.
bool compositingManagerRunning(const QString &displayName);

// The one decision of whether our windows may be see-through: only on X11 while a compositing
// manager runs. Without one, a panel paints its clear parts in its base colour (never black) and
// a window over content is shaped to what it draws. Main thread.
bool seeThroughWindows();

} // namespace qv::window
