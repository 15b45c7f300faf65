/*
 * Paints a tile, a rounded icon square with a centred title below it, and runs its callback when
 * the left button is released inside. All positions are derived from the current width, so the
 * tile can be stretched by its layout.
 */
#include "app/Account/HomeAltMethod.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

HomeAltMethod::HomeAltMethod(const QString &title, InClassIcon icon, QWidget *parent)
    : HomeFlippedView(parent)
    , title_(title)
    , icon_(icon)
{
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(92);
}

void HomeAltMethod::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred across the tile: at a width of 100 the square starts at x = 20.
    const QRectF square((width() - 60) / 2.0, 0, 60, 60);
    QPainterPath path;
    // The half-pixel inset keeps the 1-wide outline inside the 60 x 60 square.
    path.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
    painter.fillPath(path, HomeTheme::brandTint2);
    painter.setPen(QPen(HomeTheme::brandLine, 1));
    painter.drawPath(path);
    const QRectF iconRect(square.center().x() - 12, square.center().y() - 12, 24, 24);
    inClassIconImage(icon_, 24, HomeTheme::brandDeep).paint(painter, iconRect);
    const QFont font = HomeTheme::systemFont(14);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(HomeTheme::body);
    // The text's top is set at 70, ten below the square; a title wider than the tile overhangs
    // equally on both sides.
    PaintedText::drawAt(painter, QPointF((width() - metrics.horizontalAdvance(title_)) / 2, 70 + metrics.ascent()),
                        title_);
}

void HomeAltMethod::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}
