/*
 * Opens a menu directly below or above a widget, on the side of its screen with enough room.
 * popUpMenu styles the menu, measures it, finds the screen through screenFor, picks the side and
 * runs the menu until it closes. The geometry functions work on plain rectangles and numbers; only
 * popUpMenu and describe ask Qt about real screens.
 */
#include "app/Shared/MenuPopUp.h"

#include "app/Shared/Style/StylePainting.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>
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
    // The centre lies on no screen, so the largest overlap wins. Starting at -1 lets the first
    // screen win even with no overlap, and ties keep the earlier one.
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
    // A menu 200 high with gap 4 and margin 8 needs 212. Below is tried first; if neither side has
    // that much, the larger one is taken, and below on a tie.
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

// The rows and margins of a system menu: rows of at least 22 with the text inset from the row's
// ends, separators 12 high, 5 above the first row and below the last.
class SystemMenuStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_MenuVMargin)
            return MenuPopUp::verticalMargin;
        if (metric == PM_MenuHMargin)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type != CT_MenuItem)
            return size;
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator)
            return {size.width(), MenuPopUp::separatorHeight};
        // The item's font can raise the row above the minimum height, with 4 units to spare.
        return {size.width() + 2 * MenuPopUp::textInset,
                std::max(MenuPopUp::rowHeight, (item ? item->fontMetrics.height() : 0) + 4)};
    }
};

} // namespace

void useSystemMenuLook(QMenu &menu)
{
    // One style for every such menu, over the application's own, living as long as the application.
    static QPointer<SystemMenuStyle> style;
    // QWidget::setStyle takes no ownership, so the application is made the parent. The QPointer
    // turns null when the style is deleted with it.
    if (!style) {
        style = new SystemMenuStyle;
        style->setParent(qApp);
    }
    menu.setStyle(style);
    menu.setFont(inClassSystemFont(MenuPopUp::fontSize));
}

bool popUpMenu(QMenu &menu, QWidget &near, double gap, double screenMargin)
{
    using namespace MenuPopUp;
    // Must come before sizeHint, since style and font change the height measured there.
    useSystemMenuLook(menu);
    const double menuHeight = menu.sizeHint().height();
    const QRectF bounds = near.rect();
    // Takes y in the widget's own coordinates, blocks until the menu closes and returns true only
    // if an action was chosen.
    const auto popUpAt = [&](double y) {
        return menu.exec(near.mapToGlobal(QPoint(0, int(std::lround(y))))) != nullptr;
    };
    // A view that is not on screen has no screen to fit into.
    if (!near.window()->windowHandle() || !near.isVisible())
        return popUpAt(bounds.bottom() + gap);

    // In global coordinates like the screens, while bounds stays local for topInView.
    const QRectF anchor(near.mapToGlobal(QPoint(0, 0)), bounds.size());
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << describe(*screen);
    // Used by screenFor only when the screen list is empty.
    std::optional<Screen> fallback;
    if (const QScreen *screen = near.window()->windowHandle()->screen())
        fallback = describe(*screen);
    else if (const QScreen *primary = QGuiApplication::primaryScreen())
        fallback = describe(*primary);
    const std::optional<Screen> screen = screenFor(anchor, screens, fallback);
    if (!screen)
        return popUpAt(bounds.bottom() + gap);

    // Measured to the visible frame, not the full one, so areas the system reserves do not count
    // as room.
    const double spaceBelow = screen->visibleFrame.bottom() - anchor.bottom();
    const double spaceAbove = anchor.top() - screen->visibleFrame.top();
    return popUpAt(topInView(side(spaceBelow, spaceAbove, menuHeight, gap, screenMargin), bounds, menuHeight, gap));
}
