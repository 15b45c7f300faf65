/*
 * Paints a section title at the left and a link at the right, with the whole row as one tap
 * target.
 */
#include "app/Home/HomeSideHeadRow.h"

#include "app/Home/HomeSideRowStyles.h"

#include <QPainter>

HomeSideHeadRow::HomeSideHeadRow(const QString &title, const QString &linkTitle, QWidget *parent)
    : HomeSideRow(homeSideHeadRowStyle.height, true, parent)
    , title_(title)
    , linkTitle_(linkTitle)
{
    // The title is only painted, so assistive tools need it as a name.
    setAccessibleName(title);
}

void HomeSideHeadRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HomeSideHeadRowStyle &st = homeSideHeadRowStyle;
    drawText(painter, title_, st.titleFont.font(), HomeTheme::navy, st.titleOrigin);
    const QFont linkFont = st.linkFont.font();
    const QString link = linkTitle_ + QStringLiteral(" \u203A");
    // Right-aligned by measuring the link with its arrow: 70 wide in a 256 row, it starts at x
    // 186.
    drawText(painter, link, linkFont, HomeTheme::brandDeep, QPointF(width() - textWidth(link, linkFont), st.linkTop));
}
