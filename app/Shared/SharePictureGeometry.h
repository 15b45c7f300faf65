#pragma once

#include <QSizeF>

#include <optional>

// The ways a received screen share is fitted into its area.
enum class SharePictureMode {
    fit,  // the whole picture is visible inside the area
    fill, // the picture fills the area; what overflows is cut off
    free, // a zoom and pan the user chose
};

namespace SharePictureGeometry {

// The zoom, relative to fit, at which one source pixel takes one point; none when a side is not
// positive (NaN included).
std::optional<double> actualSizeZoom(QSizeF source, QSizeF area);

} // namespace SharePictureGeometry
