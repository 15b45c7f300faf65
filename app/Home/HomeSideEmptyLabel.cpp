/*
 * Paints one line of quiet text at a fixed origin, in a row built as non-clickable, so mouse
 * events pass through it.
 */
#include "app/Home/HomeSideEmptyLabel.h"

#include "app/Home/HomeSideRowStyles.h"

#include <QPainter>

HomeSideEmptyLabel::HomeSideEmptyLabel(const QString &text, QWidget *parent)
    : HomeSideRow(homeSideEmptyLabelStyle.height, false, parent)
    , text_(text)
{}

void HomeSideEmptyLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawText(painter, text_, homeSideEmptyLabelStyle.font.font(), HomeTheme::mutedSoft, homeSideEmptyLabelStyle.origin);
}
