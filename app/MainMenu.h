#pragma once

class QMainWindow;

// The menu bar: the application menu (quit), 编辑 (cut, copy, paste, delete, select all, sent to
// the focused widget) and 窗口 (close the active window). Its shortcuts work in every window; the quit
// key also over a modal window, and quitting never waits for a window to agree.
void quorvaneBuildMainMenu(QMainWindow *window);
