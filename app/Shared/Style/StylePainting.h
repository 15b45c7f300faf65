#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QFont>

class QLabel;
class QPainter;
class QRectF;

// The system font at a size given in device-independent pixels, the unit every in-class length
// uses. Qt point sizes are 1/72 inch at the standard 96 dpi, so a pixel is 0.75 point.
QFont inClassSystemFont(double pixels, bool semibold = false);

// Font and colour of a label from a text style.
void applyTextStyle(QLabel &label, const TextStyle &style);

// Fills `rect` as a rounded box and strokes its border inside it.
void paintBox(QPainter &painter, const QRectF &rect, const BoxStyle &box);
