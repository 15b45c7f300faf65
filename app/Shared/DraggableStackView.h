#pragma once

#include <QWidget>

// A container (give it a box layout) that moves its window when it is pressed and dragged.
class DraggableStackView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
