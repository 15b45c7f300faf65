/*
 * Paints one tab title and reports presses on it through onSelect. It does not change its own
 * selected flag: the owner sets that and calls update(), after which paintEvent() picks the colour
 * and the underline from it.
 */
#include "app/Replay/Views/ReplayTabItemView.h"

#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ReplayTabItemView::ReplayTabItemView(ReplayPanelTab t, bool isSelected, QWidget *parent)
    : QWidget(parent)
    , tab(t)
    , selected(isSelected)
    , font(inClassSystemFont(16, true))
{
    setCursor(Qt::PointingHandCursor);
}

double ReplayTabItemView::tabWidth() const
{
    // Rounded up because sizeHint() cuts the value to an int: a title 63.2 wide gets 64, not 63,
    // so its last glyph keeps its room.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(replayPanelTabTitle(tab)));
}

QSize ReplayTabItemView::sizeHint() const
{
    return {static_cast<int>(tabWidth()), 54};
}

void ReplayTabItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor &color = selected ? ReplayTheme::primary() : ReplayTheme::muted();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    const double top = ReplayLayout::tabTitleTop(height(), metrics.height());
    // The text is placed by its baseline, hence the ascent added to the title's top.
    PaintedText::drawAt(painter, QPointF(0, top + metrics.ascent()), replayPanelTabTitle(tab));
    if (selected) {
        QPainterPath underline;
        underline.addRoundedRect(QRectF(0, height() - 2, width(), 2), 1, 1);
        painter.fillPath(underline, ReplayTheme::primary());
    }
}

void ReplayTabItemView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (onSelect)
        onSelect(tab);
}
