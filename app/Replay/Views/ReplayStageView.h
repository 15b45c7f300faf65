#pragma once

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class ReplayControlsBar;
class ReplayJumpButton;
class ReplayPlayerEngine;
class ReplayTileView;
namespace qv {
class Scheduler;
}

// The dark playing surface: the screen share fills it, the cameras float over it and can be
// dragged by their headers, the controls bar runs along the bottom, a capsule jumps to the next
// screen share, and an overlay explains an empty stage. Every control goes to the shared engine,
// which the stage does not own. Main thread only.
class ReplayStageView final : public QWidget {
    Q_OBJECT
public:
    ReplayStageView(ReplayPlayerEngine &engine, qv::Scheduler &scheduler, bool previewMode, QWidget *parent = nullptr);

    // Brings the bar, the tiles, the overlay and the capsule in line with the engine.
    void refresh();
    // Layout faults; empty when the stage is laid out soundly.
    QStringList uiShotIssues() const;

    std::function<void()> onToggleFocus;
    bool isFocusMode = false;

    ReplayTileView *screenTile() const { return screenTile_; }
    const std::vector<ReplayTileView *> &pipTiles() const { return pipTiles_; }
    ReplayControlsBar *controls() const { return controls_; }
    ReplayJumpButton *jumpButton() const { return jumpButton_; }
    QWidget *emptyOverlay() const { return emptyOverlay_; }
    QLabel *emptyTitle() const { return emptyTitle_; }
    QLabel *emptyHint() const { return emptyHint_; }
    const std::optional<std::int64_t> &jumpTarget() const { return jumpTarget_; }
    const std::map<QString, QPointF> &customPip() const { return customPip_; }
    // Places the camera tiles for the current control height.
    void layoutPips();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutStage();
    void wireControls();
    void wireDrag(ReplayTileView &tile);
    void updateEmptyText();
    void layoutEmptyOverlay();
    void updateJump();
    void jump();
    double controlHeight() const;

    ReplayPlayerEngine &engine_;
    bool previewMode_;
    ReplayTileView *screenTile_ = nullptr;
    std::vector<ReplayTileView *> pipTiles_;
    QWidget *emptyOverlay_;
    QLabel *emptyTitle_;
    QLabel *emptyHint_;
    ReplayControlsBar *controls_;
    ReplayJumpButton *jumpButton_;
    std::map<QString, QPointF> customPip_;
    std::optional<std::int64_t> jumpTarget_;
    QString lastPipSignature_;
};
