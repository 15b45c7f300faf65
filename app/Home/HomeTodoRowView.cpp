#include "app/Home/HomeTodoRowView.h"

#include "app/Home/HomeTheme.h"
#include "app/Shared/InClassIcon.h"

#include <QPainter>
#include <QPainterPath>

HomeTodoRowView::HomeTodoRowView(const HomeTodoRow &row, QWidget *parent)
    : HomeSideRow(40, true, parent)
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
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 4, 32, 32), 10, 10);
    painter.fillPath(tile, HomeTheme::brandSoft2);
    inClassIconImage(InClassIcon::classroom, 17, HomeTheme::brandDeep).paint(painter, QRectF(8, 12, 17, 17));
    const QFont actionFont = HomeTheme::systemFont(13, QFont::DemiBold);
    const double A = textWidth(row_.actionText, actionFont);
    drawText(painter, row_.actionText, actionFont, actionColor(row_.actionText), QPointF(width() - A, 14));
    drawText(painter, row_.title, HomeTheme::systemFont(14, QFont::DemiBold), HomeTheme::navy,
             QRectF(42, 4, width() - 42 - A - 8, 16));
    drawText(painter, row_.meta, HomeTheme::systemFont(13), HomeTheme::mutedSoft, QRectF(42, 21, width() - 46, 14));
    drawBottomLine(painter, HomeTheme::hairline);
}
