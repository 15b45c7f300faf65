#pragma once

#include "app/Replay/Views/ReplayPaneView.h"

class QLabel;
class ReplayPlayerEngine;
class ReplayRailsView;

// The rails of the shared time base with their heading, or a notice when there is none, and the
// timeline's warnings.
class ReplayTimelinePane final : public ReplayPaneView {
    Q_OBJECT
public:
    explicit ReplayTimelinePane(ReplayPlayerEngine &engine, QWidget *parent = nullptr);

    ReplayRailsView *rails() const { return rails_; }
    QLabel *notice() const { return notice_; }

protected:
    void layoutContent() override;

private:
    void refresh();

    ReplayPlayerEngine &engine_;
    ReplayRailsView *rails_;
    QLabel *notice_;
};
