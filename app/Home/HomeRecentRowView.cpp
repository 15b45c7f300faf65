#include "app/Home/HomeRecentRowView.h"

#include "app/Home/HomeTheme.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QFont &durationFont()
{
    static const QFont font = HomeTheme::systemFont(13, QFont::DemiBold);
    return font;
}
} // namespace

HomeRecentRowView::HomeRecentRowView(const HomeRecentRow &row, QWidget *parent)
    : HomeSideRow(40, true, parent)
    , row_(row)
{
    setAccessibleName(row.title);
}

double HomeRecentRowView::rightBlockWidth(const HomeRecentRow &row)
{
    return textWidth(row.durationText, durationFont()) + 6 + 15;
}

void HomeRecentRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 4, 32, 32), 10, 10);
    painter.fillPath(tile, HomeTheme::brandSoft2);
    inClassIconImage(InClassIcon::play, 18, HomeTheme::brandDeep).paint(painter, QRectF(7, 11, 18, 18));
    const double R = rightBlockWidth(row_);
    drawText(painter, row_.durationText, durationFont(), HomeTheme::brandDeep, QPointF(width() - R, 14));
    inClassIconImage(InClassIcon::chevronRight, 15, HomeTheme::faint).paint(painter, QRectF(width() - 15, 12, 15, 15));
    drawText(painter, row_.title, HomeTheme::systemFont(14, QFont::DemiBold), HomeTheme::navy,
             QRectF(42, 4, width() - 42 - R - 6, 16));
    drawText(painter, row_.meta, HomeTheme::systemFont(13), HomeTheme::mutedSoft, QRectF(42, 21, width() - 46, 14));
    drawBottomLine(painter, HomeTheme::hairline);
}
