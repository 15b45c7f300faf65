/*
 * Draws an ellipse whose scale and opacity are driven by two endlessly looping animations.
 * setCircleGeometry sizes the view and stores the margin from which ringRect recovers the resting
 * ring. setActive starts or removes the animations, whose ticks write scale_ and opacity_ and
 * request a repaint; paintEvent only reads them.
 */
#include "app/Shared/SpeakingPulseRingView.h"

#include <QPainter>
#include <QParallelAnimationGroup>
#include <QVariantAnimation>

#include <cmath>

SpeakingPulseRingView::SpeakingPulseRingView(const SpeakingPulseStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , scale_(st.fromScale)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

int SpeakingPulseRingView::pulseMargin(const QSize &circle, const SpeakingPulseStyle &st)
{
    // The outer edge of the widest ring, past the circle, plus a pixel of antialiasing.
    const double radius = std::max(circle.width(), circle.height()) / 2.0;
    // The stroke is centred on the ring, so half its width lies outside, and it grows with the
    // scale. A circle of 40 with inset 1, line width 2 and largest scale 1.28 gives (20 - 1 + 1) *
    // 1.28 = 25.6, which is 5.6 past the circle: 6 rounded up, plus 1, makes 7.
    const double widest = (radius - st.inset + st.lineWidth / 2) * std::max(st.fromScale, st.toScale);
    return int(std::ceil(std::max(0.0, widest - radius))) + 1;
}

void SpeakingPulseRingView::setCircleGeometry(const QRect &circle)
{
    margin_ = pulseMargin(circle.size(), st_);
    setGeometry(circle.adjusted(-margin_, -margin_, margin_, margin_));
}

QRectF SpeakingPulseRingView::ringRect() const
{
    // Taking the margin off gives back the circle; the style's inset then leads to the stroke's
    // centre line.
    const double inset = margin_ + st_.inset;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void SpeakingPulseRingView::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    setVisible(active);
    if (!active) {
        // The values are reset along with the animations, so nothing of the interrupted pulse
        // remains for the next paint.
        animations_.remove(pulseKey);
        scale_ = st_.fromScale;
        opacity_ = 0;
        update();
        return;
    }
    auto group = std::make_unique<QParallelAnimationGroup>();
    // The target is bound to a member, scale_ or opacity_, not to a local, so the tick handler may
    // keep the reference after setActive returns.
    const auto track = [&](double from, double to, double &target) {
        auto *animation = new QVariantAnimation(group.get());
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(st_.periodMs);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, &target](const QVariant &value) {
            target = value.toDouble();
            update();
        });
        group->addAnimation(animation);
    };
    track(st_.fromScale, st_.toScale, scale_);
    track(st_.fromOpacity, st_.toOpacity, opacity_);
    group->setLoopCount(-1);
    animations_.add(pulseKey, std::move(group));
    // The pulse shows from its first frame, before the animation's first tick.
    scale_ = st_.fromScale;
    opacity_ = st_.fromOpacity;
    update();
}

void SpeakingPulseRingView::paintEvent(QPaintEvent *)
{
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF ring = ringRect();
    // Moving the origin to the ring's centre and back makes it grow evenly around that point
    // instead of away from the view's corner.
    painter.translate(ring.center());
    painter.scale(scale_, scale_);
    painter.translate(-ring.center());
    painter.setPen(QPen(SpeakingSpec::tint(), st_.lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
}
