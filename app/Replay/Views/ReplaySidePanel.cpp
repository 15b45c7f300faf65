/*
 * Builds the four panes once from the engine's payload and keeps them all alive, so switching tabs
 * only changes visibility and layout. A tab click reaches show(), which records the choice,
 * updates the strip, swaps the visible pane and then lays it out. The panes share one frame inside
 * a container below the tab strip and its hairline.
 */
#include "app/Replay/Views/ReplaySidePanel.h"

#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayInfoPane.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayMinutesPane.h"
#include "app/Replay/Views/ReplayTabBarView.h"
#include "app/Replay/Views/ReplayTabsView.h"
#include "app/Replay/Views/ReplayTimelinePane.h"
#include "app/Replay/Views/ReplayTranscriptPane.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

// Members are initialised in the order the header declares them, so the container exists before
// the panes take it as their parent. Moving it below them there would hand them an unset pointer.
ReplaySidePanel::ReplaySidePanel(ReplayPlayerEngine &engine, QWidget *parent)
    : QWidget(parent)
    , tabBar_(new ReplayTabBarView(this))
    , tabsLine_(new QWidget(this))
    , paneContainer_(new QWidget(this))
    , minutesPane_(new ReplayMinutesPane(paneContainer_))
    , timelinePane_(new ReplayTimelinePane(engine, paneContainer_))
    , transcriptPane_(new ReplayTranscriptPane(engine.payload().transcript ? engine.payload().transcript->lines
                                                                           : std::vector<ReplayTranscriptLine> {},
                                               paneContainer_))
    , infoPane_(new ReplayInfoPane(replayInfoRows(engine.payload(), engine.totalMs(), QTimeZone::systemTimeZone()),
                                   paneContainer_))
{
    const ReplayPayload &payload = engine.payload();
    panes_ = {{ReplayPanelTab::minutes, minutesPane_},
              {ReplayPanelTab::timeline, timelinePane_},
              {ReplayPanelTab::transcript, transcriptPane_},
              {ReplayPanelTab::info, infoPane_}};
    tabBar_->tabs()->onSelect = [panel = QPointer<ReplaySidePanel>(this)](ReplayPanelTab tab) {
        if (panel)
            panel->show(tab);
    };
    tabsLine_->setAutoFillBackground(true);
    QPalette line = tabsLine_->palette();
    line.setColor(QPalette::Window, ReplayTheme::line());
    tabsLine_->setPalette(line);
    // Matches the initial value of selectedTab_; the two have to change together.
    for (const auto &[tab, pane] : panes_)
        pane->setVisible(tab == ReplayPanelTab::minutes);

    const ReplayMinutesState state = replayMinutesState(payload.minutes, payload.minutesStatus);
    minutesPane_->kicker()->setText(
        replayMinutesKicker(state, payload.minutes ? payload.minutes->generatedAtText : QString()));
    minutesPane_->render(payload.minutes, state);
}

void ReplaySidePanel::show(ReplayPanelTab tab)
{
    selectedTab_ = tab;
    tabBar_->tabs()->select(tab);
    for (const auto &[t, pane] : panes_)
        pane->setVisible(t == tab);
    // The pane that was hidden gets its real size before it is drawn.
    resizeEvent(nullptr);
    // Comes last, when the pane has both its visibility and its final frame to lay out in.
    panes_.at(tab)->layoutPane();
}

QStringList ReplaySidePanel::tabTitles() const
{
    QStringList titles;
    for (ReplayPanelTab tab : replayPanelTabs)
        titles << replayPanelTabTitle(tab);
    return titles;
}

// Must not touch its event, because show() calls it with null. Hidden panes are sized too, in the
// container's coordinates.
void ReplaySidePanel::resizeEvent(QResizeEvent *)
{
    const ReplayLayout::SidePanelFrames frames = ReplayLayout::sidePanel(size());
    tabBar_->setGeometry(frames.tabBar.toRect());
    tabsLine_->setGeometry(frames.hairline.toRect());
    paneContainer_->setGeometry(frames.paneContainer.toRect());
    for (const auto &[tab, pane] : panes_)
        pane->setGeometry(frames.pane.toRect());
}

void ReplaySidePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset keeps the one-pixel outline wholly inside the widget, where it is not
    // clipped.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(card, ReplayTheme::card());
    painter.setPen(QPen(ReplayTheme::line(), 1));
    painter.drawPath(card);
}
