#pragma once

#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

class ReplayInfoPane;
class ReplayMinutesPane;
class ReplayPaneView;
class ReplayPlayerEngine;
class ReplayTabBarView;
class ReplayTimelinePane;
class ReplayTranscriptPane;

// The card beside the stage: a tab strip over the minutes, timeline, transcript and information
// panes, built once from the engine's payload. Main thread only.
class ReplaySidePanel final : public QWidget {
    Q_OBJECT
public:
    explicit ReplaySidePanel(ReplayPlayerEngine &engine, QWidget *parent = nullptr);

    // Selects `tab` and shows its pane, laid out at once; the tabs' own callback is not called.
    void show(ReplayPanelTab tab);
    using QWidget::show;
    QStringList tabTitles() const;
    ReplayPanelTab selectedTab() const { return selectedTab_; }

    // Kept for the host, which gives it and the transcript the same seek.
    std::function<void(std::int64_t)> onSeekMs;

    ReplayTabBarView *tabBar() const { return tabBar_; }
    ReplayMinutesPane *minutesPane() const { return minutesPane_; }
    ReplayTimelinePane *timelinePane() const { return timelinePane_; }
    ReplayTranscriptPane *transcriptPane() const { return transcriptPane_; }
    ReplayInfoPane *infoPane() const { return infoPane_; }
    ReplayPaneView *pane(ReplayPanelTab tab) const { return panes_.at(tab); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ReplayTabBarView *tabBar_;
    QWidget *tabsLine_;
    QWidget *paneContainer_;
    ReplayMinutesPane *minutesPane_;
    ReplayTimelinePane *timelinePane_;
    ReplayTranscriptPane *transcriptPane_;
    ReplayInfoPane *infoPane_;
    std::map<ReplayPanelTab, ReplayPaneView *> panes_;
    ReplayPanelTab selectedTab_ = ReplayPanelTab::minutes;
};
