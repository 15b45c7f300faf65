#pragma once

class QWindow;

namespace qv::window {

// The property under which a window keeps its numeric window level.
inline constexpr const char *kLevelProperty = "quorvaneWindowLevel";
// The level of the windows laid over what is shared (the annotation and live overlays); the
// floating chrome stands above it.
inline constexpr int kOverlayLevel = 1000;

// Gives one of our top-level windows a window level (floating windows carry 1000 and above; 0 is
// an ordinary window): the number is kept as the window's property, a level above 0 stays on top
// of ordinary windows, and the level is recorded against the window's X window id for as long as
// it has one (re-created native windows included), so that screen capture knows which of our
// windows stay in the picture; on the X server the window is kept in level order among ours
// (LevelOrder.h). Main thread.
void setWindowLevel(QWindow &window, int level);
// The level set on the window; 0 when none was.
int windowLevel(const QWindow &window);

} // namespace qv::window
