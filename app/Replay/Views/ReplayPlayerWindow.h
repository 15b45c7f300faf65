#pragma once

#include "app/Replay/ReplayPlayerEngine.h"

#include <QWidget>

#include <functional>
#include <optional>

class ReplayPlayerView;

// The native replay player's window: one player view filling a titled window sized from the
// primary screen's available area. Closing it disposes the engine. Not shown by itself.
class ReplayPlayerWindow final : public QWidget {
    Q_OBJECT
public:
    ReplayPlayerWindow(ReplayEngineServices services, ReplayPayload payload, const QString &title,
                       const QString &subtitle, const QString &preferredAudioRole, bool previewMode);

    ReplayPlayerView *playerView() const { return playerView_; }
    // Called once, when the window closes.
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ReplayPlayerView *playerView_;
};
