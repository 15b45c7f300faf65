/*
 * Paints one to-do lesson from a row copied at construction. The action text is measured first,
 * because its width decides where the title must end.
 */
#include "app/Home/HomeTodoRowView.h"

#include "app/Home/HomeSideRowStyles.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>

HomeTodoRowView::HomeTodoRowView(const HomeTodoRow &row, QWidget *parent)
    : HomeSideRow(homeTodoRowStyle.height, true, parent)
    , row_(row)
{
    setAccessibleName(row.title);
}

const QColor &HomeTodoRowView::actionColor(const QString &actionText)
{
    return actionText == QStringLiteral("进入") ? HomeTheme::brandDeep : HomeTheme::mutedSoft;
}

void HomeTodoRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HomeTodoRowStyle &st = homeTodoRowStyle;
    drawTile(painter, st.tile, InClassIcon::classroom);
    const QFont actionFont = st.rightFont.font();
    const double A = textWidth(row_.actionText, actionFont);
    // Starting at the widget's width minus the text width puts the action flush with the right
    // edge.
    drawText(painter, row_.actionText, actionFont, actionColor(row_.actionText), QPointF(width() - A, st.rightTop));
    QRectF title = st.title;
    title.setRight(width() - A - st.titleGap);
    drawText(painter, row_.title, st.titleFont.font(), HomeTheme::navy, title);
    QRectF meta = st.meta;
    // The meta line keeps a fixed right inset from the style, whatever the width of the action
    // text.
    meta.setRight(width() - st.metaRightInset);
    drawText(painter, row_.meta, st.metaFont.font(), HomeTheme::mutedSoft, meta);
    drawBottomLine(painter, HomeTheme::hairline);
}
