#pragma once

#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <QWidget>

#include <functional>
#include <vector>

class ReplayTabItemView;

// The row of the four tab items, 24 pt apart.
class ReplayTabsView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayTabsView(QWidget *parent = nullptr);

    std::function<void(ReplayPanelTab)> onSelect;
    ReplayPanelTab selected = ReplayPanelTab::minutes;
    const std::vector<ReplayTabItemView *> &items() const { return items_; }

    // Marks the items of `tab` selected, the others not, and redraws them.
    void select(ReplayPanelTab tab);
    double totalWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<ReplayTabItemView *> items_;
};
