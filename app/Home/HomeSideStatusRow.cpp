#include "app/Home/HomeSideStatusRow.h"

#include "app/Home/HomeTheme.h"

#include <QPainter>

namespace {
constexpr double iconSide = 16;
constexpr double textX = 24;
} // namespace

HomeSideStatusRow::HomeSideStatusRow(const QString &text, QWidget *parent)
    : HomeSideRow(30, true, parent)
    , text_(text)
    , iconView_(new HomePassthroughImageView(this))
{
    iconView_->setImage(inClassIconImage(InClassIcon::calendar, iconSide, HomeTheme::mutedSoft));
}

void HomeSideStatusRow::resizeEvent(QResizeEvent *event)
{
    HomeSideRow::resizeEvent(event);
    iconView_->setGeometry(QRectF(0, (height() - iconSide) / 2, iconSide, iconSide).toRect());
}

void HomeSideStatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBottomLine(painter, HomeTheme::lineStrong);
    const QFont font = HomeTheme::systemFont(14);
    drawText(painter, text_, font, HomeTheme::body, QPointF(textX, (height() - textHeight(font)) / 2));
    const QFont linkFont = HomeTheme::systemFont(14, QFont::DemiBold);
    const QString link = QStringLiteral("全部日程 ›");
    drawText(painter, link, linkFont, HomeTheme::brandDeep,
             QPointF(width() - textWidth(link, linkFont), (height() - textHeight(linkFont)) / 2));
}
