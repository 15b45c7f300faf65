/*
 * Paints a heading and its detail on one line in two fonts, placing the detail by measuring the
 * heading.
 */
#include "app/Home/HomeSideDayLabel.h"

#include "app/Home/HomeSideRowStyles.h"

#include <QPainter>

HomeSideDayLabel::HomeSideDayLabel(const QString &title, const QString &detail, QWidget *parent)
    : HomeSideRow(homeSideDayLabelStyle.height, false, parent)
    , title_(title)
    , detail_(detail)
{}

void HomeSideDayLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HomeSideDayLabelStyle &st = homeSideDayLabelStyle;
    const QFont titleFont = st.titleFont.font();
    drawText(painter, title_, titleFont, HomeTheme::navy, QPointF(0, st.top));
    // With a title 28 wide and the gap of 8, the detail starts at x 36.
    drawText(painter, detail_, st.detailFont.font(), HomeTheme::mutedSoft,
             QPointF(textWidth(title_, titleFont) + st.detailGap, st.top));
}
