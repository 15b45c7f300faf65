#include "app/Shared/WindowPlacement.h"

#include "platform/window/FrameExtents.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <optional>

QScreen *quorvaneDesktopScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QGuiApplication::primaryScreen() : screens.first();
}

namespace {

// The origin that centres a frame of `size` on the usable area of the screen (the given one, else
// the desktop screen, else the window's own); nothing without a screen.
std::optional<QPoint> centredOrigin(QWidget *window, QScreen *screen, const QSize &size)
{
    if (!screen)
        screen = quorvaneDesktopScreen();
    if (!screen)
        screen = window->screen();
    if (!screen)
        return std::nullopt;
    const QRect visible = screen->availableGeometry();
    // std::round rounds halves away from zero.
    return QPoint(int(std::round(visible.x() + visible.width() / 2.0 - size.width() / 2.0)),
                  int(std::round(visible.y() + visible.height() / 2.0 - size.height() / 2.0)));
}

} // namespace

bool quorvaneCenterWindowOnDesktop(QWidget *window, QScreen *screen)
{
    const auto target = centredOrigin(window, screen, window->frameGeometry().size());
    if (!target)
        return false;
    if (window->frameGeometry().topLeft() != *target)
        window->move(*target);
    return true;
}

bool quorvaneCenterWindowOnDesktop(QWidget *window, QScreen *screen, const QMargins &frame)
{
    const auto target = centredOrigin(window, screen, window->geometry().marginsAdded(frame).size());
    if (!target)
        return false;
    // Until the window manager frames the window, its position is that of its content.
    const QPoint content = *target + QPoint(frame.left(), frame.top());
    if (window->geometry().topLeft() != content)
        window->move(content);
    return true;
}

std::optional<QMargins> quorvaneCenterFramedBeforeShowing(QWidget *window)
{
    // How long the window manager may take to say how it will frame the window.
    constexpr std::chrono::milliseconds kFrameExtentsWait {100};
    window->winId();
    const std::optional<QMargins> frame =
        qv::window::frameExtentsBeforeShowing(*window->windowHandle(), kFrameExtentsWait);
    if (frame)
        quorvaneCenterWindowOnDesktop(window, nullptr, *frame);
    return frame;
}

bool quorvaneSameScreen(const QScreen *a, const QScreen *b)
{
    if (!a || !b)
        return false;
    if (!a->name().isEmpty() && !b->name().isEmpty())
        return a->name() == b->name();
    return a->geometry() == b->geometry();
}

void quorvaneBringWindowFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}
