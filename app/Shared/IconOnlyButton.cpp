/*
 * Draws an icon button from its style and a little state: hover flag, press scale, tint, base fill
 * and border. Setters and event handlers change that state and ask for a repaint, and paintEvent
 * derives the look from it. Press and release share one animation, whose ticks write the scale.
 * Clicking stays with QAbstractButton, so the mouse, hover, focus and change handlers also call
 * the base version.
 */
#include "app/Shared/IconOnlyButton.h"

#include "app/Shared/Style/StylePainting.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// `color` moved `fraction` of the way toward `toward`, alpha included.
QColor blended(const QColor &color, double fraction, const QColor &toward)
{
    // Linear per channel: a fraction of 0.25 between 0.2 and 0.6 gives 0.3.
    const auto mix = [fraction](float a, float b) { return float(a * (1 - fraction) + b * fraction); };
    return QColor::fromRgbF(mix(color.redF(), toward.redF()), mix(color.greenF(), toward.greenF()),
                            mix(color.blueF(), toward.blueF()), mix(color.alphaF(), toward.alphaF()));
}

} // namespace

IconOnlyButton::IconOnlyButton(InClassIcon icon, const QString &desc, double pointSize, const QColor &tint,
                               const IconOnlyButtonStyle &st, QWidget *parent)
    : QAbstractButton(parent)
    , st_(st)
    , icon_(icon)
{
    // Focus comes with a click, never unasked when the window opens.
    setFocusPolicy(Qt::ClickFocus);
    // Set explicitly, because a widget without a cursor of its own shows its parent's.
    setCursor(Qt::ArrowCursor);
    // The scale changes only here, so a repaint follows each animation step.
    connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        pressScale_ = value.toDouble();
        update();
    });
    setIcon(icon, desc, pointSize, tint);
}

void IconOnlyButton::setIcon(InClassIcon icon, const QString &desc, double pointSize, const QColor &tint)
{
    icon_ = icon;
    pointSize_ = pointSize;
    tint_ = tint;
    setAccessibleDescription(desc);
    // The size hint depends on the icon size, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void IconOnlyButton::setTint(const QColor &tint)
{
    tint_ = tint;
    update();
}

void IconOnlyButton::setBaseColor(std::optional<QColor> color)
{
    baseColor_ = std::move(color);
    update();
}

void IconOnlyButton::setBorderColor(const QColor &color)
{
    borderColor_ = color;
    update();
}

void IconOnlyButton::setButtonStyle(const IconOnlyButtonStyle &st)
{
    st_ = st;
    update();
}

std::optional<QColor> IconOnlyButton::currentFill() const
{
    // Without a base colour there is nothing to blend, so an unfilled button stays unfilled under
    // the pointer.
    if (!baseColor_ || !hovering_)
        return baseColor_;
    return blended(*baseColor_, st_.hoverBlend, st_.hoverToward);
}

QRectF IconOnlyButton::iconViewRect() const
{
    const double side = pointSize_ + st_.iconPadding;
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

QRectF IconOnlyButton::focusRingRect() const
{
    if (!st_.focusRing)
        return {};
    const double inset = st_.focusRing->inset;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

double IconOnlyButton::focusRingRadius() const
{
    if (!st_.focusRing)
        return 0;
    // Follows the ends of a capsule of the button's height, moved in by the inset: height 40 and
    // inset 2 give 18. The style's minimum takes over when that comes out smaller.
    return std::max(height() / 2.0 - st_.focusRing->inset, st_.focusRing->minRadius);
}

QSize IconOnlyButton::sizeHint() const
{
    // Rounded up so that the icon square fits whole: 17.5 plus 8 asks for 26.
    const int side = int(std::ceil(pointSize_ + st_.iconPadding));
    return {side, side};
}

void IconOnlyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressScale_ != 1) {
        // Scaling works about the origin, so the centre is moved there and back; otherwise the
        // button would shrink toward its top-left corner.
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(pressScale_, pressScale_);
        painter.translate(-centre);
    }
    paintBox(painter, rect(),
             {currentFill().value_or(Qt::transparent), borderColor_, st_.borderWidth, st_.cornerRadius});
    // Set after the box is painted and reset before the ring, so only the icon is dimmed.
    if (!isEnabled())
        painter.setOpacity(st_.disabledIconOpacity);
    inClassIconImage(icon_, pointSize_, tint_).paint(painter, iconViewRect());
    painter.setOpacity(1);
    // Asks the window which widget holds its focus, not hasFocus(), so the ring stays while the
    // window itself is inactive.
    if (st_.focusRing && window()->focusWidget() == this) {
        painter.setPen(QPen(st_.focusRing->color, st_.focusRing->width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(focusRingRect(), focusRingRadius(), focusRingRadius());
    }
}

void IconOnlyButton::enterEvent(QEnterEvent *event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconOnlyButton::leaveEvent(QEvent *event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconOnlyButton::mousePressEvent(QMouseEvent *event)
{
    animatePressTo(st_.pressedScale);
    QAbstractButton::mousePressEvent(event);
}

void IconOnlyButton::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractButton::mouseReleaseEvent(event);
    animatePressTo(1.0);
}

void IconOnlyButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void IconOnlyButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void IconOnlyButton::changeEvent(QEvent *event)
{
    // A disabled button gets no leave event, so it forgets the pointer here.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        hovering_ = false;
    // The base handler schedules the repaint that shows the new enabled state.
    QAbstractButton::changeEvent(event);
}

void IconOnlyButton::animatePressTo(double scale)
{
    // Stopping first leaves pressScale_ at the last value shown. The next run starts from there,
    // so a quick release does not jump: let go at 0.95 on the way to 0.9, it runs from 0.95 to 1.
    pressAnimation_.stop();
    if (pressScale_ == scale)
        return;
    pressAnimation_.setDuration(st_.pressMs);
    pressAnimation_.setStartValue(pressScale_);
    pressAnimation_.setEndValue(scale);
    pressAnimation_.start();
}
