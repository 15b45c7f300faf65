#pragma once

class QWindow;

namespace qv::window {

// Keeps `window` in level order on the X server for as long as it lives (setWindowLevel does it
// for every window it gives a level). A window manager stacks the windows it manages by its own
// rules (openbox raises a window that is clicked, and lifts an undecorated screen-sized one that
// has the focus over all the others), so the order of levels is kept by us: a shown window of ours
// that no manager takes on (override-redirect) is kept under every shown window of ours of a
// higher level, with no window but ours between, and ours of one level keep their order; where
// the manager has raised one of ours over one of a higher level, it is asked to raise the higher
// ones back over it. All as soon as the X server tells of a window coming or restacking. Windows
// of level 0 are left alone; nothing without an X display. Main thread.
void keepInLevelOrder(QWindow &window);

} // namespace qv::window
