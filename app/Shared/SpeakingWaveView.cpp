/*
 * Animates the heights of a few bars and paints them as rounded rectangles. setActive gives each
 * bar its own looping animation, whose ticks write that bar's height and request a repaint. The
 * bars share one curve and duration and differ only in their starting time. Stopping removes the
 * animations and returns the bars to rest height.
 */
#include "app/Shared/SpeakingWaveView.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// One cycle of a bar: ease in and out up to the peak over the first half, and back down over the
// second (the rise auto-reversed).
qreal riseAndFall(qreal progress)
{
    // Built once and kept, since the function runs on every tick of every bar.
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    // Progress 0.25 and 0.75 both enter the curve at 0.5, halfway up and halfway down. Progress 0
    // and 1 both enter at 0, so one loop joins the next without a jump.
    return easeInOut.valueForProgress(progress < 0.5 ? progress * 2 : 2 - progress * 2);
}

} // namespace

SpeakingWaveView::SpeakingWaveView(const SpeakingWaveStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Bar gives its height no initial value, so it has to be set before barRect or a paint reads
    // it.
    for (Bar &bar : bars_)
        bar.height = st_.restHeight;
    hide();
}

QSize SpeakingWaveView::sizeHint() const
{
    return {int(std::ceil(st_.width)), int(std::ceil(st_.height))};
}

QRectF SpeakingWaveView::barRect(int bar) const
{
    const double centre = st_.firstBarCentre + bar * st_.barPitch;
    const double barHeight = bars_[std::size_t(bar)].height;
    // The top edge is measured up from the view's bottom, so a bar grows upwards while its foot
    // stays in place.
    return {centre - st_.barWidth / 2, height() - barHeight, st_.barWidth, barHeight};
}

void SpeakingWaveView::setActive(bool active)
{
    if (active == running_)
        return;
    running_ = active;
    setVisible(active);
    for (int i = 0; i < barCount; ++i) {
        Bar &bar = bars_[std::size_t(i)];
        if (!active) {
            bar.animations.remove(waveKey);
            bar.height = st_.restHeight;
            continue;
        }
        auto animation = std::make_unique<QVariantAnimation>();
        animation->setStartValue(st_.restHeight);
        animation->setEndValue(st_.peakHeight);
        // Doubled because one loop holds both the rise and the fall.
        animation->setDuration(2 * st_.riseMs);
        QEasingCurve cycle;
        // setCustomType takes a plain function pointer, so riseAndFall cannot carry any state of a
        // view or bar.
        cycle.setCustomType(riseAndFall);
        animation->setEasingCurve(cycle);
        animation->setLoopCount(-1);
        // The index is captured by value, because the loop variable is gone when the ticks arrive.
        connect(animation.get(), &QVariantAnimation::valueChanged, this, [this, i](const QVariant &value) {
            bars_[std::size_t(i)].height = value.toDouble();
            update();
        });
        // Each bar starts later in its cycle than the one before, so they move out of phase.
        bar.animations.add(waveKey, std::move(animation)).setCurrentTime(i * st_.phaseStepMs);
    }
    update();
}

void SpeakingWaveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SpeakingSpec::tint());
    for (int i = 0; i < barCount; ++i)
        painter.drawRoundedRect(barRect(i), st_.barRadius, st_.barRadius);
}
