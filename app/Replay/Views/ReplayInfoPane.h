/*
 * Declares a scrolling pane whose rows are made once from the given facts and positioned by
 * layoutContent().
 */
#pragma once

#include "app/Replay/Views/ReplayPaneView.h"
#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <vector>

class QScrollArea;
class ReplayInfoRowView;

// The lesson's and the recording's facts as key/value rows.
class ReplayInfoPane final : public ReplayPaneView {
    Q_OBJECT
public:
    explicit ReplayInfoPane(const std::vector<ReplayInfoRow> &rows, QWidget *parent = nullptr);

    const std::vector<ReplayInfoRowView *> &rows() const { return rows_; }

protected:
    void layoutContent() override;

private:
    QScrollArea *scroll_;
    QWidget *doc_;
    // In display order; the widgets are children of doc_, which deletes them.
    std::vector<ReplayInfoRowView *> rows_;
};
