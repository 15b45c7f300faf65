/*
 * Opens a menu of the stored actions on a left press and dresses the button and its caption as a
 * control cell. The constructor starts with the dock size; configureMoreBarButton replaces style,
 * icon, colours and diameter for the size it is given.
 */
#include "app/Shared/MoreMenuButton.h"

#include "app/Shared/ControlCell.h"
#include "app/Shared/MenuPopUp.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace {
// Every menu of the kit opens this far from its anchor and this far inside the screen.
constexpr double menuGap = 4;
constexpr double menuScreenMargin = 8;
} // namespace

MoreMenuButton::MoreMenuButton(QWidget *parent)
    : IconOnlyButton(InClassIcon::more, QStringLiteral("more"), InClassTokens::ControlSize::dock.icon,
                     controlCell.normal.tint, moreBarButton(InClassTokens::ControlSize::dock), parent)
{}

void MoreMenuButton::mousePressEvent(QMouseEvent *event)
{
    // Without items, or for another mouse button, the press keeps the base class's handling.
    if (menuItems_.isEmpty() || event->button() != Qt::LeftButton) {
        IconOnlyButton::mousePressEvent(event);
        return;
    }
    QMenu menu(this);
    // The menu does not own the actions, so they outlive it and serve the next press.
    menu.addActions(menuItems_);
    popUpMenu(menu, *this, menuGap, menuScreenMargin);
}

void configureMoreBarButton(MoreMenuButton &button, QLabel &label, const InClassTokens::ControlSize &size)
{
    button.setButtonStyle(moreBarButton(size));
    button.setIcon(InClassIcon::more, QStringLiteral("more"), size.icon, controlCell.normal.tint);
    button.setBaseColor(controlCell.normal.fill);
    button.setBorderColor(controlCell.normal.ring);
    const int circle = int(std::lround(size.circle));
    button.setFixedSize(circle, circle);
    ControlCell::styleCaption(label, size);
}

QWidget *moreBarStack(MoreMenuButton &button, QLabel &label)
{
    // Has no parent yet: the caller must take it over, and both widgets with it.
    auto *stack = new QWidget;
    button.setParent(stack);
    label.setParent(stack);
    ControlCell::arrange(*stack, button, label);
    return stack;
}
