#pragma once

#include <QWidget>

class ReplayTabsView;

// The tab strip's window: the strip scrolls sideways, and only when it is wider than the bar.
class ReplayTabBarView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayTabBarView(QWidget *parent = nullptr);

    ReplayTabsView *tabs() const { return tabs_; }
    double offset() const { return offset_; }
    // Re-clamps the offset and places the strip.
    void layoutStrip();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    ReplayTabsView *tabs_;
    double offset_ = 0;
};
