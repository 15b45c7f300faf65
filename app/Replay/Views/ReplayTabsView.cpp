/*
 * Builds one item per panel tab and keeps exactly the chosen one marked. A press runs select()
 * first and the outer onSelect after it, so the listener already sees the new selection; calling
 * select() directly does not notify anyone.
 */
#include "app/Replay/Views/ReplayTabsView.h"

#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayTabItemView.h"

#include <QPointer>

ReplayTabsView::ReplayTabsView(QWidget *parent)
    : QWidget(parent)
{
    for (ReplayPanelTab tab : replayPanelTabs) {
        auto *item = new ReplayTabItemView(tab, tab == ReplayPanelTab::minutes, this);
        // The guarded pointer turns a call into nothing once the row is gone.
        item->onSelect = [tabs = QPointer<ReplayTabsView>(this)](ReplayPanelTab t) {
            if (!tabs)
                return;
            tabs->select(t);
            if (tabs->onSelect)
                tabs->onSelect(t);
        };
        items_.push_back(item);
    }
}

void ReplayTabsView::select(ReplayPanelTab tab)
{
    selected = tab;
    for (ReplayTabItemView *item : items_) {
        item->selected = item->tab == tab;
        item->update();
    }
}

double ReplayTabsView::totalWidth() const
{
    std::vector<double> widths;
    for (const ReplayTabItemView *item : items_)
        widths.push_back(item->tabWidth());
    return ReplayLayout::tabStripWidth(widths);
}

void ReplayTabsView::resizeEvent(QResizeEvent *)
{
    double x = 0;
    for (ReplayTabItemView *item : items_) {
        // Positions are advanced by the unrounded step, so rounding errors do not add up along the
        // row.
        item->setGeometry(QRectF(x, 0, item->tabWidth(), height()).toRect());
        x += item->tabWidth() + ReplayLayout::kTabGap;
    }
}
