#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QPainterPath>
#include <QWidget>

// Red L-shaped brackets at the four corners of the region being shared, drawn in the share overlay
// window around it. Click-through.
class CornerBracketsView final : public QWidget {
    Q_OBJECT
public:
    explicit CornerBracketsView(QWidget *parent = nullptr, const CornerBracketsStyle &st = cornerBrackets);

    // The four brackets inside `bounds` inset by the style's inset, each arm min(half the
    // shorter inset side, the style's length) long.
    static QPainterPath bracketsPath(const QRectF &bounds, const CornerBracketsStyle &st = cornerBrackets);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CornerBracketsStyle st_;
};
