#include "app/Home/HomeSideEmptyLabel.h"

#include "app/Home/HomeTheme.h"

#include <QPainter>

HomeSideEmptyLabel::HomeSideEmptyLabel(const QString &text, QWidget *parent)
    : HomeSideRow(22, false, parent)
    , text_(text)
{}

void HomeSideEmptyLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawText(painter, text_, HomeTheme::systemFont(14), HomeTheme::mutedSoft, QPointF(0, 4));
}
