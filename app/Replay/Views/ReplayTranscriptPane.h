#pragma once

#include "app/Replay/ReplayPayload.h"
#include "app/Replay/Views/ReplayPaneView.h"

#include <cstdint>
#include <functional>
#include <vector>

class QScrollArea;
class ReplayTranscriptRowView;

// The lesson's transcript as rows; a row with a time offset seeks the player to it.
class ReplayTranscriptPane final : public ReplayPaneView {
    Q_OBJECT
public:
    explicit ReplayTranscriptPane(std::vector<ReplayTranscriptLine> lines, QWidget *parent = nullptr);

    std::function<void(std::int64_t)> onSeekMs;
    const std::vector<ReplayTranscriptRowView *> &rows() const { return rows_; }
    QScrollArea *scroll() const { return scroll_; }

protected:
    void layoutContent() override;

private:
    QScrollArea *scroll_;
    QWidget *doc_;
    QWidget *emptyLabel_ = nullptr;
    std::vector<ReplayTranscriptRowView *> rows_;
};
