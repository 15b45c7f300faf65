/*
 * Paints a vertical fade over the widget's current size, its lower colour copied from the style
 * when the view is built.
 */
#include "app/RoomViews/MeetingNativeWallCardOverlayView.h"

#include <QLinearGradient>
#include <QPainter>

MeetingNativeWallCardOverlayView::MeetingNativeWallCardOverlayView(const MeetingWallCardStyle &st, QWidget *parent)
    : QWidget(parent)
    , bottom_(st.overlayBottom)
{
    // Clicks pass through to whatever lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeetingNativeWallCardOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(1, bottom_);
    painter.fillRect(rect(), gradient);
}
