/*
 * Paints a rail button whose look follows two flags, selected and hovered. The constructors store
 * label and icon, setSelectedState changes its flag and asks for a repaint, and paintEvent works
 * out colours and positions afresh from the current size and state. No layout is kept between
 * paints.
 */
#include "app/Home/HomeRailItemButton.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

struct RailItemStyle {
    double radius = 16;
    double icon = 21;
    double iconToLabel = 4;
    double fontSize = 12.5;
};
const RailItemStyle railItemStyle;

} // namespace

HomeRailItemButton::HomeRailItemButton(HomeRailItem item, QWidget *parent)
    : HomeRailItemButton(homeRailLabel(item), homeRailIcon(item), parent)
{
    // A delegating constructor can't initialise members itself, so the page is stored in the body.
    // A button made from a bare label and icon keeps item_ empty, which marks it as no page.
    item_ = item;
}

HomeRailItemButton::HomeRailItemButton(const QString &label, InClassIcon icon, QWidget *parent)
    : HomeHoverButton(parent)
    , labelText_(label)
    , iconValue_(icon)
{
    setAccessibleTitle(label);
}

void HomeRailItemButton::setSelectedState(bool selected)
{
    selectedState_ = selected;
    update();
}

void HomeRailItemButton::paintEvent(QPaintEvent *)
{
    const double W = width();
    const double H = height();
    if (W <= 1 || H <= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selected wins over hovered: a button that is both gets brandSoft2.
    if (selectedState_ || hovered()) {
        QPainterPath block;
        block.addRoundedRect(rect(), railItemStyle.radius, railItemStyle.radius);
        painter.fillPath(block, selectedState_ ? HomeTheme::brandSoft2 : HomeTheme::brandTint2);
    }
    const QColor &color = selectedState_ ? HomeTheme::brandDeep : HomeTheme::mutedSoft;
    const QFont font = HomeTheme::systemFont(railItemStyle.fontSize, selectedState_ ? QFont::DemiBold : QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(labelText_), metrics.height());
    const double icon = railItemStyle.icon;
    // The icon and label block, centred vertically; the label 4 under the icon.
    const double top = (H - (icon + railItemStyle.iconToLabel + text.height())) / 2;
    // With H 58 and a text height of 17, the block is 21 + 4 + 17 = 42 high, so top is 8 and the
    // label starts at 33.
    inClassIconImage(iconValue_, icon, color).paint(painter, QRectF((W - icon) / 2, top, icon, icon));
    painter.setFont(font);
    painter.setPen(color);
    PaintedText::draw(
        painter, QRectF((W - text.width()) / 2, top + icon + railItemStyle.iconToLabel, text.width(), text.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, labelText_);
}
