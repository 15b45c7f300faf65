/*
 * Gives the side column's rows a fixed height, shared drawing helpers and a tap made of press and
 * release. Subclasses paint themselves with the helpers; the text ones leave their font and pen
 * set on the painter. A tap needs the left button both pressed and released inside the row.
 */
#include "app/Home/HomeSideRow.h"

#include "app/Home/HomeSideRowStyles.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

HomeSideRow::HomeSideRow(int height, bool clickable, QWidget *parent)
    : HomeFlippedView(parent)
    , height_(height)
    , clickable_(clickable)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Mouse events then go to the widget underneath, so the handlers below do not run for such a
    // row.
    if (!clickable)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeSideRow::drawText(QPainter &painter, const QString &text, const QFont &font, const QColor &color,
                           QPointF origin)
{
    painter.setFont(font);
    painter.setPen(color);
    // The rect is measured from the text itself, and the no-clip flag lets glyphs reach past it.
    PaintedText::draw(painter, QRectF(origin, QSizeF(textWidth(text, font), textHeight(font))),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
}

void HomeSideRow::drawText(QPainter &painter, const QString &text, const QFont &font, const QColor &color,
                           const QRectF &rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.setFont(font);
    painter.setPen(color);
    PaintedText::drawWholeLines(painter, rect, text);
}

double HomeSideRow::textWidth(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

double HomeSideRow::textHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

void HomeSideRow::drawTile(QPainter &painter, const HomeSideTileStyle &tile, InClassIcon icon)
{
    QPainterPath path;
    path.addRoundedRect(tile.tile, tile.radius, tile.radius);
    painter.fillPath(path, HomeTheme::brandSoft2);
    inClassIconImage(icon, tile.iconSize, HomeTheme::brandDeep).paint(painter, tile.icon);
}

void HomeSideRow::drawBottomLine(QPainter &painter, const QColor &color) const
{
    // Lies inside the widget: at height 30 it fills y 29 to 30.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), color);
}

void HomeSideRow::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    pressed_ = event->button() == Qt::LeftButton;
}

void HomeSideRow::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool wasPressed = pressed_;
    // Cleared before onTap runs, and onTap comes last, because it may rebuild the column and
    // schedule this row for deletion.
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}
