/*
 * Shows the status text after a calendar icon, with a link at the right edge. The icon is a child
 * view placed on each resize; the rest is painted, and the whole row is one tap target.
 */
#include "app/Home/HomeSideStatusRow.h"

#include "app/Home/HomeSideRowStyles.h"

#include <QPainter>

HomeSideStatusRow::HomeSideStatusRow(const QString &text, QWidget *parent)
    : HomeSideRow(homeSideStatusRowStyle.height, true, parent)
    , text_(text)
    , iconView_(new HomePassthroughImageView(this))
{
    iconView_->setImage(inClassIconImage(InClassIcon::calendar, homeSideStatusRowStyle.icon, HomeTheme::mutedSoft));
}

void HomeSideStatusRow::resizeEvent(QResizeEvent *event)
{
    HomeSideRow::resizeEvent(event);
    const double icon = homeSideStatusRowStyle.icon;
    // Centred vertically: in a row 30 high, an icon of 16 gets y 7.
    iconView_->setGeometry(QRectF(0, (height() - icon) / 2, icon, icon).toRect());
}

void HomeSideStatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBottomLine(painter, HomeTheme::lineStrong);
    const HomeSideStatusRowStyle &st = homeSideStatusRowStyle;
    const QFont font = st.textFont.font();
    // Starts at x 24, clear of the 16 wide icon. This text and the link are each centred by their
    // own font's height.
    drawText(painter, text_, font, HomeTheme::body, QPointF(st.textX, (height() - textHeight(font)) / 2));
    const QFont linkFont = st.linkFont.font();
    const QString link = QStringLiteral("全部日程 ›");
    drawText(painter, link, linkFont, HomeTheme::brandDeep,
             QPointF(width() - textWidth(link, linkFont), (height() - textHeight(linkFont)) / 2));
}
