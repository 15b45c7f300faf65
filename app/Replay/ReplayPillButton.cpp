/*
 * Paints a capsule button by itself instead of leaving it to the style. The size hint and the
 * painting use the same measures, the title's width in the current font plus a fixed allowance for
 * the icon, so the content fits the width that was asked for. Changing the title or the icon
 * therefore asks for a new layout as well as a repaint.
 */
#include "app/Replay/ReplayPillButton.h"

#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kIconSize = 14;

} // namespace

ReplayPillButton::ReplayPillButton(const QString &title, QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFont(inClassSystemFont(14, true));
    setCursor(Qt::ArrowCursor);
    setPillTitle(title);
}

void ReplayPillButton::setPillTitle(const QString &text)
{
    setText(text);
    updateGeometry();
    update();
}

void ReplayPillButton::setPillIcon(std::optional<InClassIcon> icon)
{
    pillIcon_ = icon;
    // QPushButton knows nothing of this icon, so the new size hint has to be announced here.
    updateGeometry();
    update();
}

int ReplayPillButton::pillWidth(double titleWidth, bool hasIcon, double horizontalPadding)
{
    // With padding 10, a title of 30.2 and an icon, this is 20 + 30.2 + 19 = 69.2, which becomes
    // 70. A title of 12 without an icon gives 32 and is raised to 42.
    const double content = 2 * horizontalPadding + titleWidth + (hasIcon ? kIconAllowance : 0);
    return int(std::max(kMinimumWidth, std::ceil(content)));
}

QSize ReplayPillButton::sizeHint() const
{
    const double titleWidth = QFontMetricsF(font()).horizontalAdvance(text());
    return {pillWidth(titleWidth, pillIcon_.has_value(), horizontalPadding), int(std::ceil(pillHeight))};
}

void ReplayPillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Round ends at whatever height the owner gives.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = height() * 0.5;
    painter.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.18 * 255))), 1));
    painter.setBrush(QColor(255, 255, 255, int(std::lround(0.10 * 255))));
    painter.drawRoundedRect(outline, radius, radius);

    const QFontMetricsF metrics(font());
    const double titleWidth = metrics.horizontalAdvance(text());
    const double contentWidth = titleWidth + (pillIcon_ ? kIconAllowance : 0);
    // Icon and title are centred as one block: at width 70 with content of 49.2, the icon starts
    // at 10.4 and the title at 29.4.
    double x = (width() - contentWidth) / 2;
    if (pillIcon_) {
        inClassIconImage(*pillIcon_, kIconSize, Qt::white)
            .paint(painter, QRectF(x, (height() - kIconSize) / 2, kIconSize, kIconSize));
        x += kIconAllowance;
    }
    painter.setFont(font());
    painter.setPen(Qt::white);
    PaintedText::draw(painter, QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
