#pragma once

#include "app/Replay/Views/ReplaySidePanelLogic.h"

#include <QFont>
#include <QWidget>

#include <functional>

// One tab of the side panel's strip: its title 7 pt above the centre, in the primary colour with
// an underline along the bottom edge when selected; a press selects it at once.
class ReplayTabItemView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayTabItemView(ReplayPanelTab tab, bool selected, QWidget *parent = nullptr);

    const ReplayPanelTab tab;
    bool selected;
    std::function<void(ReplayPanelTab)> onSelect;
    const QFont font;

    // The title's width, rounded up.
    double tabWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
