/*
 * Elides the text afresh on every paint, so a new width or text needs no cached state.
 */
#include "app/Shared/TailTruncatingLabel.h"

#include "app/Shared/PaintedText.h"

#include <QPainter>

TailTruncatingLabel::TailTruncatingLabel(QWidget *parent)
    : QLabel(parent)
{
    // Ignored lets a layout shrink the label below its text's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString TailTruncatingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TailTruncatingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    PaintedText::draw(painter, contentsRect(), int(alignment()), shownText(), text());
}
