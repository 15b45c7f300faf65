/*
 * Draws a text button, with an optional icon, in one of four styles. The style picks the height,
 * background, text colour and font size, and the hover flag from the base class changes only the
 * ghost and link backgrounds. Painting lays down the background first, then centres icon and label
 * on it as one group, measured anew each time.
 */
#include "app/Shared/HomeKit/HomeMiniButton.h"

#include "app/Shared/HomeKit/HomePainting.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

struct MiniLook {
    QColor text;
    double fontSize;
};

struct MiniButtonStyle {
    double disabledOpacity = 0.45;
    double primaryHeight = 40;
    double otherHeight = 34;
    double iconGap = 6;
    double kern = 0.2;
    double linkHoverRadius = 8;
    double borderWidth = 1;
};
const MiniButtonStyle miniStyle;

MiniLook lookOf(HomeMiniButton::Style style)
{
    switch (style) {
    case HomeMiniButton::Style::primary:
        return {Qt::white, 15};
    case HomeMiniButton::Style::soft:
        return {HomeTheme::brandDeep, 14};
    case HomeMiniButton::Style::ghost:
        return {HomeTheme::body, 14};
    case HomeMiniButton::Style::link:
        break;
    }
    // Links end up here and share the soft style's text look.
    return {HomeTheme::brandDeep, 14};
}

} // namespace

HomeMiniButton::HomeMiniButton(const QString &title, std::optional<InClassIcon> icon, Style style, QWidget *parent)
    : HomeHoverButton(parent)
    , style_(style)
    , icon_(icon)
    , label_(title)
{
    setAccessibleTitle(title);
}

void HomeMiniButton::setLabel(const QString &label)
{
    label_ = label;
    // Also schedules the redraw, so the label must be stored first.
    setAccessibleTitle(label);
}

// No value returns to fully rounded ends, half the current height.
void HomeMiniButton::setCornerRadius(std::optional<double> radius)
{
    cornerRadius_ = radius;
    update();
}

QSize HomeMiniButton::sizeHint() const
{
    // The hint carries no width and does not measure the label, so the layout or the owner has to
    // provide one.
    return {0, int(style_ == Style::primary ? miniStyle.primaryHeight : miniStyle.otherHeight)};
}

void HomeMiniButton::paintEvent(QPaintEvent *)
{
    const double W = width();
    const double H = height();
    if (W <= 1 || H <= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(miniStyle.disabledOpacity);
    const double radius = cornerRadius_.value_or(H / 2);
    QPainterPath path;
    // Half a pixel in on each side keeps the 1 wide ghost border, which is centred on the path,
    // inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    switch (style_) {
    case Style::primary: {
        const auto [from, to] = gradientLine(rect(), 90);
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, HomeTheme::brand);
        gradient.setColorAt(1, HomeTheme::brandPress);
        painter.fillPath(path, gradient);
        break;
    }
    case Style::soft:
        painter.fillPath(path, HomeTheme::brandSoft2);
        break;
    case Style::ghost:
        painter.fillPath(path, hovered() ? HomeTheme::brandTint2 : QColor(Qt::white));
        painter.strokePath(path, QPen(HomeTheme::lineStrong, miniStyle.borderWidth));
        break;
    case Style::link:
        if (hovered()) {
            QPainterPath all;
            // The link's hover patch fills the whole rectangle with its own radius;
            // setCornerRadius does not affect it.
            all.addRoundedRect(rect(), miniStyle.linkHoverRadius, miniStyle.linkHoverRadius);
            painter.fillPath(all, HomeTheme::brandTint2);
        }
        break;
    }
    const MiniLook look = lookOf(style_);
    QFont font = HomeTheme::systemFont(look.fontSize, QFont::DemiBold);
    // Set before measuring, so the width used for centring includes the letter spacing.
    font.setLetterSpacing(QFont::AbsoluteSpacing, miniStyle.kern);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(label_), metrics.height());
    const double iconSide = icon_ ? look.fontSize : 0;
    const double gap = icon_ ? miniStyle.iconGap : 0;
    // In a primary button 120 wide with an icon and a label 60 wide, the group is 15 + 6 + 60 =
    // 81, so the icon starts at 19.5 and the label at 40.5. Without an icon, side and gap are both
    // 0 and the label is centred alone. A group wider than the button gives a negative start and
    // overhangs both sides equally.
    const double x0 = (W - (iconSide + gap + text.width())) / 2;
    if (icon_)
        inClassIconImage(*icon_, iconSide, look.text)
            .paint(painter, QRectF(x0, (H - iconSide) / 2, iconSide, iconSide));
    painter.setFont(font);
    painter.setPen(look.text);
    PaintedText::draw(painter, QRectF(x0 + iconSide + gap, (H - text.height()) / 2, text.width(), text.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label_);
}
