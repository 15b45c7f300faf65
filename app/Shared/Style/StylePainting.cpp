/*
 * Turns the style structs into Qt fonts, palettes and painter calls. Label styling builds on the
 * font helper, while box painting works on a caller's painter and restores its state afterwards.
 */
#include "app/Shared/Style/StylePainting.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QFont inClassSystemFont(double pixels, bool semibold)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

void applyTextStyle(QLabel &label, const TextStyle &style)
{
    label.setFont(inClassSystemFont(style.size, style.semibold));
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, style.color);
    label.setPalette(palette);
}

void paintBox(QPainter &painter, const QRectF &rect, const BoxStyle &box)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The early return above keeps this upper bound from going below 0, which std::clamp requires.
    const double radius = std::clamp(box.radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (box.fill.alpha() > 0) {
        QPainterPath fill;
        fill.addRoundedRect(rect, radius, radius);
        painter.fillPath(fill, box.fill);
    }
    if (box.borderWidth > 0 && box.border.alpha() > 0) {
        // A pen straddles its path, so pulling the path in by half the width keeps the stroke
        // inside: width 2 and radius 3.5 give inset 1 and radius 2.5.
        const double half = box.borderWidth / 2;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        const double innerRadius = std::max(0.0, radius - half);
        painter.setPen(QPen(box.border, box.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, innerRadius, innerRadius);
    }
    painter.restore();
}
