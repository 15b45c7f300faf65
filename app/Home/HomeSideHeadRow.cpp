#include "app/Home/HomeSideHeadRow.h"

#include "app/Home/HomeTheme.h"

#include <QPainter>

HomeSideHeadRow::HomeSideHeadRow(const QString &title, const QString &linkTitle, QWidget *parent)
    : HomeSideRow(24, true, parent)
    , title_(title)
    , linkTitle_(linkTitle)
{
    setAccessibleName(title);
}

void HomeSideHeadRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawText(painter, title_, HomeTheme::systemFont(17, QFont::DemiBold), HomeTheme::navy, QPointF(0, 3));
    const QFont linkFont = HomeTheme::systemFont(14, QFont::DemiBold);
    const QString link = linkTitle_ + QStringLiteral(" \u203A");
    drawText(painter, link, linkFont, HomeTheme::brandDeep, QPointF(width() - textWidth(link, linkFont), 5));
}
