/*
 * Paints a capsule with centred text and reports a press on it. Size and drawing measure the text
 * with the same font, so the capsule fits as long as the owner applies sizeHint() after a text
 * change.
 */
#include "app/Replay/ReplayJumpButton.h"

#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

ReplayJumpButton::ReplayJumpButton(QWidget *parent)
    : QWidget(parent)
    , textFont(inClassSystemFont(14.5, true))
{
    setCursor(Qt::PointingHandCursor);
}

QSize ReplayJumpButton::sizeHint() const
{
    // A text 61.3 wide gives 62 + 26 = 88, about 13 on each side.
    return {int(std::ceil(QFontMetricsF(textFont).horizontalAdvance(text))) + 26, 34};
}

void ReplayJumpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.28 * 255))), 1));
    painter.setBrush(QColor(0x0A, 0x19, 0x27, int(std::lround(0.78 * 255))));
    // The half-pixel inset keeps the 1-pixel outline inside the widget. A radius of 17 is half the
    // height of 34, which makes the ends round.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
    const QFontMetricsF metrics(textFont);
    const double textWidth = metrics.horizontalAdvance(text);
    painter.setFont(textFont);
    painter.setPen(QColor(0xEE, 0xF4, 0xFF));
    PaintedText::drawAt(painter,
                        QPointF((width() - textWidth) / 2, (height() - metrics.height()) / 2 + metrics.ascent()), text);
}

void ReplayJumpButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (onClick)
        onClick();
}
