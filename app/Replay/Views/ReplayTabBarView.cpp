/*
 * Shows a window onto the tab strip: the strip is a child widget shifted left by the scroll
 * offset, and whatever lies outside the bar is clipped. Resizes and effective wheel turns both end
 * in layoutStrip().
 */
#include "app/Replay/Views/ReplayTabBarView.h"

#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayTabsView.h"

#include <QWheelEvent>

#include <algorithm>

ReplayTabBarView::ReplayTabBarView(QWidget *parent)
    : QWidget(parent)
    , tabs_(new ReplayTabsView(this))
{}

void ReplayTabBarView::layoutStrip()
{
    const double strip = tabs_->totalWidth();
    offset_ = ReplayLayout::tabStripOffset(offset_, strip, width());
    // Never narrower than the bar: a 300 wide strip in a 400 wide bar gets 400.
    tabs_->setGeometry(QRectF(-offset_, 0, std::max(strip, double(width())), height()).toRect());
}

void ReplayTabBarView::resizeEvent(QResizeEvent *)
{
    layoutStrip();
}

void ReplayTabBarView::wheelEvent(QWheelEvent *event)
{
    // Scrolls over the strip never reach the views around it.
    event->accept();
    // angleDelta() counts eighths of a degree, so a usual notch of 120 becomes 15.
    const QPointF delta =
        event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0 : QPointF(event->pixelDelta());
    const double moved = ReplayLayout::tabStripScrolled(offset_, delta.x(), delta.y(), tabs_->totalWidth(), width());
    if (moved != offset_) {
        offset_ = moved;
        layoutStrip();
    }
}
