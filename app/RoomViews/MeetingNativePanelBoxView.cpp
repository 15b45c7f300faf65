/*
 * Paints a rounded box and masks the widget to its rounded shape on each resize, with the mask's
 * radius held to half the shorter side.
 */
#include "app/RoomViews/MeetingNativePanelBoxView.h"

#include "app/Shared/Style/StylePainting.h"

#include <QPainter>
#include <QPainterPath>

MeetingNativePanelBoxView::MeetingNativePanelBoxView(const BoxStyle &box, QWidget *parent)
    : QWidget(parent)
    , box_(box)
{}

void MeetingNativePanelBoxView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), box_);
}

void MeetingNativePanelBoxView::resizeEvent(QResizeEvent *)
{
    // Children (a camera picture, a letter) stay inside the rounded corners.
    const double radius = std::min({box_.radius, width() / 2.0, height() / 2.0});
    // Square corners need no mask, and clearing it also drops one set at an earlier size.
    if (radius <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
