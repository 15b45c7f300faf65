#pragma once

#include <QtGlobal>

class QWidget;

// The colour panel stays above every other window of the application, the classroom's floating
// share panels included: whenever a colour dialog becomes the active window, it is raised to this
// window level (kept as the "quorvaneWindowLevel" property; stays-on-top in the window system).
constexpr int kColorPanelWindowLevel = 1002;

// Installs the observer once, for the rest of the process.
void quorvaneKeepColorPanelsAbove();
// What the observer does for the window that became active.
void quorvaneLiftColorPanel(QWidget *window);
