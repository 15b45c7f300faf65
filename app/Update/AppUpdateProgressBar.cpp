/*
 * Paints the bar and moves its sweep. The setters change the state and request a repaint,
 * segment() works out the geometry for both modes, and paintEvent draws the result. The sweep is a
 * chain of one-shot timers, each tick arming the next, and timer_ is set for as long as it runs.
 */
#include "app/Update/AppUpdateProgressBar.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/Executor.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace {

// Integer division gives 33 ms. At kStep per tick a full sweep takes about 72 ticks, or 2.4 s.
constexpr auto kTick = std::chrono::milliseconds(1000 / 30);
constexpr double kStep = 0.014;

} // namespace

AppUpdateProgressBar::AppUpdateProgressBar(qv::Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , scheduler_(scheduler)
{
    setFixedHeight(8);
}

AppUpdateProgressBar::~AppUpdateProgressBar()
{
    stopAnimation();
}

void AppUpdateProgressBar::setProgress(double progress)
{
    // Stored as given; segment() limits it to 0 to 1 when drawing.
    progress_ = progress;
    update();
}

void AppUpdateProgressBar::setIndeterminate(bool indeterminate)
{
    // A repeated call must not restart the timer of a sweep already running.
    if (indeterminate == indeterminate_)
        return;
    indeterminate_ = indeterminate;
    stopAnimation();
    if (indeterminate_)
        scheduleTick();
    update();
}

void AppUpdateProgressBar::scheduleTick()
{
    QPointer<AppUpdateProgressBar> self(this);
    timer_ = scheduler_.after(kTick, qv::mainExecutor(), [self] {
        // stopAnimation() empties timer_, so a tick that was already queued ends here instead of
        // arming another.
        if (!self || !self->timer_)
            return;
        self->phase_ += kStep;
        // Subtracting keeps the overshoot, so the pace stays even: 0.994 becomes 1.008, then
        // 0.008.
        if (self->phase_ > 1)
            self->phase_ -= 1;
        self->update();
        self->scheduleTick();
    });
}

void AppUpdateProgressBar::stopAnimation()
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
}

std::optional<QRectF> AppUpdateProgressBar::segment() const
{
    const QRectF bounds = rect();
    if (bounds.width() <= 1 || bounds.height() <= 1)
        return std::nullopt;
    double width = 0;
    double x = 0;
    if (indeterminate_) {
        // In a bar 300 wide and 8 high the segment is max(24, 90) = 90 wide, and x runs from -90
        // at phase 0 to 300 at phase 1, fully outside at both ends.
        width = std::max(3 * bounds.height(), 0.3 * bounds.width());
        x = (bounds.width() + width) * phase_ - width;
    } else {
        width = std::clamp(progress_, 0.0, 1.0) * bounds.width();
    }
    // At progress 0 only the track is drawn.
    if (width <= 1)
        return std::nullopt;
    return QRectF(x, 0, width, bounds.height());
}

void AppUpdateProgressBar::paintEvent(QPaintEvent *)
{
    const QRectF bounds = rect();
    if (bounds.width() <= 1 || bounds.height() <= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = bounds.height() / 2;
    QPainterPath clip;
    clip.addRoundedRect(bounds, radius, radius);
    // Cuts the sweeping segment, which reaches past both ends, to the track's rounded shape.
    painter.setClipPath(clip);
    painter.fillRect(bounds, HomeTheme::segTrack);
    if (const auto filled = segment()) {
        QPainterPath path;
        path.addRoundedRect(*filled, radius, radius);
        painter.fillPath(path, HomeTheme::brand);
    }
}

// indeterminate_ stays true when the sweep is stopped here, so another setIndeterminate(true)
// returns early without starting it again.
void AppUpdateProgressBar::changeEvent(QEvent *event)
{
    // Taken out of its window, the bar stops sweeping for good.
    if (event->type() == QEvent::ParentChange && !parentWidget())
        stopAnimation();
    QWidget::changeEvent(event);
}
