#pragma once

#include <QMargins>

#include <optional>

class QScreen;
class QWidget;

// The desktop (primary) screen: the first screen of the system's list, else the one with focus.
QScreen *quorvaneDesktopScreen();

// Centres the window's frame on the screen's usable area (without panels and docks), on the given
// screen, else the desktop screen, else the window's own. Never resizes, even a window larger than
// the area. False when there is no screen at all.
bool quorvaneCenterWindowOnDesktop(QWidget *window, QScreen *screen = nullptr);
// The same for a window the window manager has not framed yet: centres the frame that `frame`
// will make around its content, by placing the content where it sits in that frame.
bool quorvaneCenterWindowOnDesktop(QWidget *window, QScreen *screen, const QMargins &frame);
// For a window about to show: asks the window manager how it will frame it and, when it says in
// time, centres that frame on the desktop screen. The frame it said; none when it did not, and the
// window is left where it was.
std::optional<QMargins> quorvaneCenterFramedBeforeShowing(QWidget *window);

// Whether two screens are the same display: by output name when both have one, else by geometry.
bool quorvaneSameScreen(const QScreen *a, const QScreen *b);

// Brings the window back from the dock or task bar when minimised, then to the front with focus.
void quorvaneBringWindowFront(QWidget *window);
