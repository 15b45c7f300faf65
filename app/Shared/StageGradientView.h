#pragma once

#include "app/Shared/Style/StageStyles.h"

#include <QWidget>

// The stage box's backdrop: a vertical gradient between the two stage colours.
class StageGradientView : public QWidget {
    Q_OBJECT
public:
    explicit StageGradientView(const StageGradientStyle &st = stageGradient, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const StageGradientStyle &st_;
};

// The shade behind the floating dock, so that it stays legible over video. Every click and hover
// passes through it to what lies beneath.
class DockScrimView final : public StageGradientView {
    Q_OBJECT
public:
    explicit DockScrimView(QWidget *parent = nullptr);
};
