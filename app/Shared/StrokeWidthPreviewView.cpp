/*
 * Paints a horizontal sample line on a card, with a thickness worked out afresh from the stored
 * fraction and the view's height on each paint.
 */
#include "app/Shared/StrokeWidthPreviewView.h"

#include "app/Shared/Style/StylePainting.h"

#include <QPainter>

#include <algorithm>

StrokeWidthPreviewView::StrokeWidthPreviewView(const StrokeWidthPreviewStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
{}

void StrokeWidthPreviewView::setStrokeWidth(double width)
{
    strokeWidth_ = width;
    update();
}

double StrokeWidthPreviewView::lineWidth() const
{
    // In a view 22 high with headroom 4, a fraction of 0.01 gives 15.36, while 0.02 gives 30.72
    // and is capped at 18. The minimum is applied last, so it wins even in a view too low for it.
    return std::max(std::min(strokeWidth_ * referenceWidth, height() - st_.headroom), st_.minWidth);
}

void StrokeWidthPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), st_.card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(st_.line, lineWidth());
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double midY = height() / 2.0;
    painter.drawLine(QPointF(st_.inset, midY), QPointF(width() - st_.inset, midY));
}
