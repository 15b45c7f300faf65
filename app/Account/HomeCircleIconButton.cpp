/*
 * Paints the button in one pass: pick a disc colour, draw the disc if there is one, then put the
 * tinted icon in the middle. The hover state comes from the base class.
 */
#include "app/Account/HomeCircleIconButton.h"

#include "app/Shared/HomeKit/HomeTheme.h"

#include <QPainter>

HomeCircleIconButton::HomeCircleIconButton(InClassIcon icon, double iconSize, QColor tint,
                                           std::optional<QColor> background, QWidget *parent)
    : HomeHoverButton(parent)
    , icon_(icon)
    , iconSize_(iconSize)
    , tint_(tint)
    , background_(std::move(background))
{}

void HomeCircleIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fixed background wins over hovering, so a button that has one looks the same under the
    // pointer.
    const std::optional<QColor> fill = background_ ? background_
                                       : hovered() ? std::optional<QColor>(HomeTheme::brandTint2)
                                                   : std::nullopt;
    if (fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawEllipse(QRectF(rect()));
    }
    const QRectF bounds = rect();
    // A 16-unit icon in a 36-unit button starts at (36 - 16) / 2 = 10.
    inClassIconImage(icon_, iconSize_, tint_)
        .paint(painter,
               QRectF((bounds.width() - iconSize_) / 2, (bounds.height() - iconSize_) / 2, iconSize_, iconSize_));
}
