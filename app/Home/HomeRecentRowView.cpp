/*
 * Paints a recent replay row from the right edge inwards: the block of duration and chevron is
 * measured first, and the title gets the width that is left. The row data is held as a member and
 * the layout is computed anew on a paint.
 */
#include "app/Home/HomeRecentRowView.h"

#include "app/Home/HomeSideRowStyles.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>

HomeRecentRowView::HomeRecentRowView(const HomeRecentRow &row, QWidget *parent)
    : HomeSideRow(homeRecentRowStyle.height, true, parent)
    , row_(row)
{
    setAccessibleName(row.title);
}

double HomeRecentRowView::rightBlockWidth(const HomeRecentRow &row)
{
    const HomeRecentRowStyle &st = homeRecentRowStyle;
    return textWidth(row.durationText, st.rightFont.font()) + st.chevronGap + st.chevron;
}

void HomeRecentRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HomeRecentRowStyle &st = homeRecentRowStyle;
    drawTile(painter, st.tile, InClassIcon::play);
    // In a 300-wide row with a 40-wide duration, R is 40 + 6 + 15 = 61, so the duration starts at
    // 239 and the chevron at 285.
    const double R = rightBlockWidth(row_);
    drawText(painter, row_.durationText, st.rightFont.font(), HomeTheme::brandDeep, QPointF(width() - R, st.rightTop));
    inClassIconImage(InClassIcon::chevronRight, st.chevron, HomeTheme::faint)
        .paint(painter, QRectF(width() - st.chevron, st.chevronTop, st.chevron, st.chevron));
    QRectF title = st.title;
    // setRight moves just the right edge, so a long duration shortens the title without shifting
    // it.
    title.setRight(width() - R - st.titleGap);
    drawText(painter, row_.title, st.titleFont.font(), HomeTheme::navy, title);
    QRectF meta = st.meta;
    meta.setRight(width() - st.metaRightInset);
    drawText(painter, row_.meta, st.metaFont.font(), HomeTheme::mutedSoft, meta);
    drawBottomLine(painter, HomeTheme::hairline);
}
