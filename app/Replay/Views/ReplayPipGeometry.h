#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <map>
#include <vector>

// Where the stage's camera tiles float (top-left coordinates): a column up the right edge above
// the controls bar, or a row along the bottom on narrow and very wide stages.
namespace ReplayPipGeometry {

// One frame per tile; index count − 1 takes the slot nearest the corner. A custom origin is
// clamped 4 pt inside the stage.
std::vector<QRectF> frames(QSizeF stage, double controlHeight, int count, const std::map<int, QPointF> &custom);
// The stage shows only active tiles when it is at most 620 wide or wider than 1.95 × its height.
bool onlyActive(QSizeF stage);

} // namespace ReplayPipGeometry
