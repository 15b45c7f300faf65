/*
 * Paints a caption in the middle of a fixed 18-pixel strip and fills what is left on both sides
 * with one-pixel lines, measuring the text anew on each paint.
 */
#include "app/Account/HomeLoginDivider.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

HomeLoginDivider::HomeLoginDivider(QWidget *parent)
    : HomeFlippedView(parent)
{
    setFixedHeight(18);
}

void HomeLoginDivider::paintEvent(QPaintEvent *)
{
    const QString text = QStringLiteral("其他方式");
    const QFont font = HomeTheme::systemFont(14);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double left = (width() - textWidth) / 2;
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(HomeTheme::faint);
    PaintedText::draw(painter, QRectF(0, 0, width(), height()), Qt::AlignCenter, text);
    const double y = (height() - 1) / 2.0;
    // With width 300 and text 56 wide, left is 122: this line runs from 0 to 110, the other from
    // 190 to 300.
    painter.fillRect(QRectF(0, y, std::max(0.0, left - 12), 1), HomeTheme::lineStrong);
    painter.fillRect(QRectF(left + textWidth + 12, y, std::max(0.0, width() - left - textWidth - 12), 1),
                     HomeTheme::lineStrong);
}
