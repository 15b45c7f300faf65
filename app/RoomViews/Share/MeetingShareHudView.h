#pragma once

#include "platform/base/Scheduler.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QHBoxLayout;
class QLabel;

// The small status bar over the shared screen while the user shares: the meeting clock, the online
// count and a short notice. Main thread; the notice's timer goes through the scheduler.
class MeetingShareHudView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingShareHudView(qv::Scheduler &scheduler = qv::QtScheduler::shared(), QWidget *parent = nullptr);
    ~MeetingShareHudView() override;

    // Called whenever the notice shows or hides, so that the owner can resize the HUD's window.
    std::function<void()> onLayoutChanged;

    void update(const QString &elapsed, int online);
    // Shows `text` for `duration`; a new notice replaces the one showing and restarts the time.
    void showNotice(const QString &text, std::chrono::milliseconds duration);

    QLabel &clockLabel() const { return *clockLabel_; }
    QLabel &countLabel() const { return *countLabel_; }
    QLabel &noticeLabel() const { return *noticeLabel_; }
    // The three labels' row; the owner sizes its window from its size hint.
    QHBoxLayout &stack() const { return *stack_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qv::Scheduler &scheduler_;
    QLabel *clockLabel_;
    QLabel *countLabel_;
    QLabel *noticeLabel_;
    QHBoxLayout *stack_;
    qv::TimerHandle noticeHideWork_;
};
