#pragma once

#include "platform/base/Scheduler.h"

#include <QRectF>
#include <QWidget>

#include <optional>

// The progress window's bar: a rounded track with a brand segment that fills up to `progress`, or,
// while indeterminate, a segment sweeping from beyond the left edge to beyond the right one, 0.014
// of the sweep per 1/30 s tick on the scheduler. Main thread.
class AppUpdateProgressBar final : public QWidget {
public:
    explicit AppUpdateProgressBar(qv::Scheduler &scheduler, QWidget *parent = nullptr);
    ~AppUpdateProgressBar() override;

    double progress() const { return progress_; }
    void setProgress(double progress);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    // Where the sweeping segment is, 0 to 1.
    double phase() const { return phase_; }
    bool animating() const { return timer_ != nullptr; }
    // The segment drawn over the track, in the bar's coordinates; nothing when too small to draw.
    std::optional<QRectF> segment() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleTick();
    void stopAnimation();

    qv::Scheduler &scheduler_;
    double progress_ = 0;
    bool indeterminate_ = false;
    double phase_ = 0.35;
    qv::TimerHandle timer_;
};
