#pragma once

#include <QWidget>

class ReplayPlayerEngine;
struct TileRuntime;

// The shared time base drawn as one rail per recorded tile: presence, recorded stretches of the
// picture and its sound, the playhead, and a legend; a press right of the labels seeks the whole
// player there. Redrawn whole whenever its owner asks. Main thread only.
class ReplayRailsView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayRailsView(ReplayPlayerEngine &engine, QWidget *parent = nullptr);

    // The tiles that get a rail: those with at least one segment, in order.
    std::vector<const TileRuntime *> railTiles() const;
    // max(rails, 1) × 35 + 30.
    int railsHeight() const;
    // Where the tracks start: right of the widest label.
    double labelColumn() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    ReplayPlayerEngine &engine_;
};
