#pragma once

#include "app/Shared/SharePictureGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The computed placing of a received shared picture inside its area. Top-left coordinates, y
// downwards, like the stage.
struct SharePictureLayout {
    QRectF viewFrame;    // the picture view's frame: the area itself
    QRectF pictureRect;  // where the picture is seen inside the area
    QRectF contentsRect; // the visible part, in unit coordinates of the source (y downwards)
    double zoom = 1;     // the multiplier in force, relative to fit
    QPointF pan;         // the pan after clamping
};

// A participant's sizing of the received picture and the arithmetic over it: pure values, no
// views. The pan is the offset of the picture's centre from the area's centre, x right and y
// down, kept unclamped; only the layout clamps it.
struct SharePictureZoom {
    static constexpr double maxMultiplier = 8;
    static constexpr double panThreshold = 1.001;
    static constexpr double buttonStep = 1.25;

    SharePictureMode mode = SharePictureMode::fit;
    double zoom = 1;
    QPointF pan;
    QSizeF pixelSize;            // the received picture's size, once known
    double aspectValue = 0.5625; // height / width, until the size is known

    // The size the computations fit: the pixel size when both sides exceed 8, else 1920 wide at
    // the aspect value when that is positive, else none.
    std::optional<QSizeF> sourceSize() const;
    // Zoom relative to fit for an area size, between 1 and 8.
    double multiplier(QSizeF area) const;
    // None without a source, with a source or area side of 8 or less.
    std::optional<SharePictureLayout> layout(const QRectF &area) const;

    // Switches to free zoom at `target` (clamped to 1..8), keeping the picture point under
    // `anchor` (measured from the area's top-left corner) in place. False when the clamped zoom
    // equals the current multiplier: then nothing changes.
    bool setZoom(double target, std::optional<QPointF> anchor, const QRectF &area);
    void fit();
    void fill();
    // One source pixel per point: none without a usable source and area, else whether the zoom
    // changed (false when that zoom is already in force).
    std::optional<bool> actualSize(const QRectF &area);
    bool zoomIn(const QRectF &area) { return setZoom(multiplier(area.size()) * buttonStep, std::nullopt, area); }
    bool zoomOut(const QRectF &area) { return setZoom(multiplier(area.size()) / buttonStep, std::nullopt, area); }
    // A drag of `delta` (view coordinates, y down) moves the picture with the pointer, only while
    // the multiplier exceeds 1.001; false when it did nothing.
    bool panBy(QPointF delta, const QRectF &area);
    // A pinch by `factor` at `point` (stage coordinates) zooms about that point.
    bool pinch(double factor, QPointF point, const QRectF &area);

    // The bar's percentage: round(100 × multiplier), halves away from zero, then "%".
    QString percentText(const QRectF &area) const;
    // The "1:1" highlight: the multiplier shows one source pixel per point.
    bool isActualSize(const QRectF &area) const;
    // A new remote share: fit, zoom 1, no pan.
    void reset();

    // The area left to the picture when camera tiles sit side by side at the stage's bottom:
    // `tilesTop` is the highest tile top edge (stage coordinates) of the visible tiles, none
    // when no tile shows. The reserve (the tiles' height above the stage bottom plus 8) comes off
    // the area's bottom while the stage stays more than 60 points taller than it.
    static QRectF area(const QRectF &stageBounds, std::optional<double> tilesTop = std::nullopt);
};
