/*
 * Lets the base class finish first, then calls onLayout, so the owner's placement isn't
 * overwritten by that pass.
 */
#include "app/Home/HomeRootView.h"

#include <QEvent>

bool HomeRootView::event(QEvent *event)
{
    const bool handled = HomeFlippedView::event(event);
    if (event->type() == QEvent::LayoutRequest && onLayout)
        onLayout();
    return handled;
}

void HomeRootView::resizeEvent(QResizeEvent *event)
{
    HomeFlippedView::resizeEvent(event);
    if (onLayout)
        onLayout();
}
