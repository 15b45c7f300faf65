#pragma once

#include "app/Replay/ReplayPayload.h"
#include "app/Replay/Views/ReplayPaneView.h"
#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <optional>

class QTextBrowser;

// The AI minutes rendered from markdown in a read-only browser, or the sentence of their state.
class ReplayMinutesPane final : public ReplayPaneView {
    Q_OBJECT
public:
    explicit ReplayMinutesPane(QWidget *parent = nullptr);

    // True when it replaced the text; the same state and content again change nothing.
    bool render(const std::optional<ReplayMinutes> &minutes, ReplayMinutesState state);
    QTextBrowser *textView() const { return textView_; }
    // The sentence shown for a state without minutes.
    static QString emptySentence(ReplayMinutesState state);

protected:
    void layoutContent() override;

private:
    QTextBrowser *textView_;
    QString lastContent_;
};
