#include "app/Shared/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

QScreen *quorvaneDesktopScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QGuiApplication::primaryScreen() : screens.first();
}

bool quorvaneCenterWindowOnDesktop(QWidget *window, QScreen *screen)
{
    if (!screen)
        screen = quorvaneDesktopScreen();
    if (!screen)
        screen = window->screen();
    if (!screen)
        return false;
    const QRect visible = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    // std::round rounds halves away from zero.
    const QPoint target(int(std::round(visible.x() + visible.width() / 2.0 - size.width() / 2.0)),
                        int(std::round(visible.y() + visible.height() / 2.0 - size.height() / 2.0)));
    if (window->frameGeometry().topLeft() != target)
        window->move(target);
    return true;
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
