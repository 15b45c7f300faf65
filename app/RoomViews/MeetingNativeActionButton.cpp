/*
 * Paints a flat button whose current fill, background_, is kept apart from the normal one its
 * owner sets. Entering and leaving with the pointer swap that fill, and paintEvent() draws
 * whatever it holds. A change of normalBackground therefore shows only after
 * applyNormalBackground() or the next leave.
 */
#include "app/RoomViews/MeetingNativeActionButton.h"

#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/StylePainting.h"

#include <QPainter>

MeetingNativeActionButton::MeetingNativeActionButton(const MeetingActionButtonStyle &st, QWidget *parent)
    : QAbstractButton(parent)
    , st_(st)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // onClick is looked up at the click, so it may be set or replaced after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

void MeetingNativeActionButton::setTextColor(const QColor &color)
{
    textColor_ = color;
    update();
}

void MeetingNativeActionButton::setCornerRadius(double radius)
{
    radius_ = radius;
    update();
}

void MeetingNativeActionButton::setMargins(double x, double y)
{
    marginX_ = x;
    marginY_ = y;
    // Margins change the size hint, so the layout has to ask for it again; a repaint alone would
    // keep the old size.
    updateGeometry();
}

// Called under the pointer, this also takes the hover fill off until the pointer enters again.
void MeetingNativeActionButton::applyNormalBackground()
{
    background_ = normalBackground;
    update();
}

QSize MeetingNativeActionButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // A text of 40 by 16 with margins of 12 and 6 asks for 64 by 28.
    return {qRound(text.width() + 2 * marginX_), qRound(text.height() + 2 * marginY_)};
}

void MeetingNativeActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), {background_, borderColor, borderWidth, radius_});
    painter.setPen(textColor_);
    PaintedText::draw(painter, rect(), Qt::AlignCenter, text());
}

void MeetingNativeActionButton::enterEvent(QEnterEvent *)
{
    if (!isEnabled())
        return;
    if (hoverBackground) {
        background_ = *hoverBackground;
    } else {
        // Premultiplied blend, as a colour blend of a clear colour towards white gives a faint tint.
        const QColor from = normalBackground.toRgb();
        const double f = st_.hoverBlend;
        // With a blend of 0.2 a channel of 0.5 becomes 0.6 and an alpha of 0 becomes 0.2, so a
        // clear button gains a visible fill.
        const auto mix = [f](double a, double b) { return a * (1 - f) + b * f; };
        background_ = QColor::fromRgbF(float(mix(from.redF(), 1)), float(mix(from.greenF(), 1)),
                                       float(mix(from.blueF(), 1)), float(mix(from.alphaF(), 1)));
    }
    update();
}

void MeetingNativeActionButton::leaveEvent(QEvent *)
{
    background_ = normalBackground;
    update();
}
