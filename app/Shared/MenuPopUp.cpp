#include "app/Shared/MenuPopUp.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace MenuPopUp {

std::optional<Screen> screenFor(const QRectF &anchor, const QList<Screen> &screens,
                                const std::optional<Screen> &fallback)
{
    if (screens.isEmpty())
        return fallback;
    for (const Screen &screen : screens)
        if (screen.frame.contains(anchor.center()))
            return screen;
    const Screen *best = &screens.front();
    double bestArea = -1;
    for (const Screen &screen : screens) {
        const QRectF shared = screen.frame.intersected(anchor);
        const double area = shared.isEmpty() ? 0 : shared.width() * shared.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    return *best;
}

Side side(double spaceBelow, double spaceAbove, double menuHeight, double gap, double screenMargin)
{
    const double needed = screenMargin + gap + menuHeight;
    if (spaceBelow >= needed)
        return Side::below;
    if (spaceAbove >= needed)
        return Side::above;
    return spaceAbove > spaceBelow ? Side::above : Side::below;
}

double topInView(Side side, const QRectF &bounds, double menuHeight, double gap)
{
    return side == Side::below ? bounds.bottom() + gap : bounds.top() - gap - menuHeight;
}

} // namespace MenuPopUp

namespace {

MenuPopUp::Screen describe(const QScreen &screen)
{
    return {screen.geometry(), screen.availableGeometry()};
}

} // namespace

bool popUpMenu(QMenu &menu, QWidget &near, double gap, double screenMargin)
{
    using namespace MenuPopUp;
    const double menuHeight = menu.sizeHint().height();
    const QRectF bounds = near.rect();
    const auto popUpAt = [&](double y) {
        return menu.exec(near.mapToGlobal(QPoint(0, int(std::lround(y))))) != nullptr;
    };
    // A view that is not on screen has no screen to fit into.
    if (!near.window()->windowHandle() || !near.isVisible())
        return popUpAt(bounds.bottom() + gap);

    const QRectF anchor(near.mapToGlobal(QPoint(0, 0)), bounds.size());
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << describe(*screen);
    std::optional<Screen> fallback;
    if (const QScreen *screen = near.window()->windowHandle()->screen())
        fallback = describe(*screen);
    else if (const QScreen *primary = QGuiApplication::primaryScreen())
        fallback = describe(*primary);
    const std::optional<Screen> screen = screenFor(anchor, screens, fallback);
    if (!screen)
        return popUpAt(bounds.bottom() + gap);

    const double spaceBelow = screen->visibleFrame.bottom() - anchor.bottom();
    const double spaceAbove = anchor.top() - screen->visibleFrame.top();
    return popUpAt(topInView(side(spaceBelow, spaceAbove, menuHeight, gap, screenMargin), bounds, menuHeight, gap));
}
