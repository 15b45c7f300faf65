#include "app/Shared/SharePictureGeometry.h"

#include <algorithm>

namespace SharePictureGeometry {

std::optional<double> actualSizeZoom(QSizeF source, QSizeF area)
{
    // Written as "not greater than 0" so that NaN sides answer none too.
    for (const double side : {source.width(), source.height(), area.width(), area.height()})
        if (!(side > 0))
            return std::nullopt;
    const double fit = std::min(area.height() / source.height(), area.width() / source.width());
    if (!(fit > 0))
        return std::nullopt;
    return 1 / fit;
}

} // namespace SharePictureGeometry
