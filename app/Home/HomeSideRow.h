#pragma once

#include "app/Shared/HomeKit/HomeFlippedView.h"

#include <functional>

class QPainter;
struct HomeSideTileStyle;
enum class InClassIcon;

// The base of the side column's small self-drawn rows: a fixed height, no width of its own, and,
// when clickable, onTap on a press released inside the row.
class HomeSideRow : public HomeFlippedView {
    Q_OBJECT
public:
    HomeSideRow(int height, bool clickable, QWidget *parent = nullptr);

    std::function<void()> onTap;
    bool clickable() const { return clickable_; }

    QSize sizeHint() const override { return {0, height_}; }
    QSize minimumSizeHint() const override { return {0, height_}; }

    // Text in a font and colour, as one unclipped line whose top-left is `origin`.
    static void drawText(QPainter &painter, const QString &text, const QFont &font, const QColor &color,
                         QPointF origin);
    // Text wrapped at word boundaries inside `rect`; what does not fit is not drawn.
    static void drawText(QPainter &painter, const QString &text, const QFont &font, const QColor &color,
                         const QRectF &rect);
    static double textWidth(const QString &text, const QFont &font);
    static double textHeight(const QFont &font);
    // A rounded brand-soft tile with an icon in brand deep.
    static void drawTile(QPainter &painter, const HomeSideTileStyle &tile, InClassIcon icon);
    // The line along the bottom edge.
    void drawBottomLine(QPainter &painter, const QColor &color) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int height_;
    bool clickable_;
    bool pressed_ = false;
};
