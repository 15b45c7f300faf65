#include "app/Home/HomeSideDayLabel.h"

#include "app/Home/HomeTheme.h"

#include <QPainter>

HomeSideDayLabel::HomeSideDayLabel(const QString &title, const QString &detail, QWidget *parent)
    : HomeSideRow(18, false, parent)
    , title_(title)
    , detail_(detail)
{}

void HomeSideDayLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = HomeTheme::systemFont(14, QFont::DemiBold);
    drawText(painter, title_, titleFont, HomeTheme::navy, QPointF(0, 1));
    drawText(painter, detail_, HomeTheme::systemFont(14), HomeTheme::mutedSoft,
             QPointF(textWidth(title_, titleFont) + 8, 1));
}
