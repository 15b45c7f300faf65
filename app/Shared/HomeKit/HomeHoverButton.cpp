/*
 * Tracks hover and enabled state for self-drawn buttons and asks for a redraw when either changes;
 * the drawing is left to subclasses. Each handler calls the base class first, then updates its own
 * state.
 */
#include "app/Shared/HomeKit/HomeHoverButton.h"

#include <QEvent>

HomeHoverButton::HomeHoverButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Neither clicking nor tabbing moves the keyboard focus here.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void HomeHoverButton::setAccessibleTitle(const QString &title)
{
    setAccessibleName(title);
    update();
}

void HomeHoverButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void HomeHoverButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

void HomeHoverButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The cursor depends on the enabled state, so it has to be set again here.
        updateCursor();
        update();
    }
}

void HomeHoverButton::setPointingWhileEnabled(bool on)
{
    pointingWhileEnabled_ = on;
    updateCursor();
}

void HomeHoverButton::updateCursor()
{
    // Without the option, a cursor set elsewhere is left alone.
    if (!pointingWhileEnabled_)
        return;
    // The arrow is set, not inherited: a disabled button inside a clickable card keeps it.
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
