#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QWidget>

// A plain container painted as a rounded box: chat bubbles, transcript avatars and tags, device
// badges. Children are clipped to the rounded shape.
class MeetingNativePanelBoxView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativePanelBoxView(const BoxStyle &box, QWidget *parent = nullptr);

    const BoxStyle &box() const { return box_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    BoxStyle box_;
};
