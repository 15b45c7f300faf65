/*
 * Paints a pill button by hand from the look of its style, and sizes it from the same font it
 * paints with. Hover and enabled state are read afresh at each paint.
 */
#include "app/Shared/Cards/HomeCardActionButton.h"

#include "app/Shared/Cards/HomeCardStyles.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

HomeCardActionButton::HomeCardActionButton(const QString &title, Style style, QWidget *parent)
    : HomeHoverButton(parent)
    , label_(title)
    , style_(style)
{
    // The label is painted, not held by a child widget, so the title is passed on for
    // accessibility.
    setAccessibleTitle(title);
    setPointingWhileEnabled(true);
}

// Static, so a row can reserve the width before a button exists. A title 41.3 wide gives 42 + 22 =
// 64.
QSizeF HomeCardActionButton::measure(const QString &title)
{
    const QFontMetricsF metrics(HomeCardTokens::actionFont());
    return {std::ceil(metrics.horizontalAdvance(title)) + homeActionButtonMetrics.padding,
            homeActionButtonMetrics.height};
}

QSize HomeCardActionButton::sizeHint() const
{
    return measure(label_).toSize();
}

void HomeCardActionButton::paintEvent(QPaintEvent *)
{
    const QRectF bounds = rect();
    if (bounds.width() <= 1 || bounds.height() <= 1)
        return;
    const double a = isEnabled() ? 1.0 : homeActionButtonMetrics.disabledAlpha;
    const bool hot = hovered() && isEnabled();
    const HomeActionLook &look = homeActionLook(style_);
    // Scales each colour's own alpha, so translucent colours keep their proportion when the button
    // is disabled.
    const auto faded = [a](QColor color) { return withAlpha(color, color.alphaF() * a); };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset centres a one-pixel border on the pixel grid and keeps it inside the
    // widget.
    const QRectF pill = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = bounds.height() / 2;
    QPainterPath path;
    path.addRoundedRect(pill, radius, radius);
    painter.fillPath(path, faded(hot ? look.hotFill : look.fill));
    if (look.border)
        painter.strokePath(path, QPen(faded(*look.border), homeActionButtonMetrics.borderWidth));
    painter.setFont(HomeCardTokens::actionFont());
    painter.setPen(faded(look.text));
    const QFontMetricsF metrics(HomeCardTokens::actionFont());
    const QSizeF text(metrics.horizontalAdvance(label_), metrics.height());
    PaintedText::draw(painter, QRectF(bounds.center() - QPointF(text.width() / 2, text.height() / 2), text),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label_);
}
