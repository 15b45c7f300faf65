#include "app/Classroom/LessonRatingTheme.h"

#include <algorithm>

namespace LessonRatingTheme {

QFont font(qreal size, QFont::Weight weight)
{
    QFont result;
    // A window point is a pixel at 96 dpi; a point size keeps the half sizes (14.5, 13.5).
    result.setPointSizeF(size * 72.0 / 96.0);
    result.setWeight(weight);
    return result;
}

QFont emojiFont(qreal size)
{
    QFont result = font(size);
    result.setFamilies({QStringLiteral("Noto Color Emoji"), result.defaultFamily()});
    return result;
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    // The corner begins 1.28 radii from it and its control points sit at 0.64 of that run, which
    // spreads the bend over a longer stretch than a circle (0.55 of one radius) does.
    const qreal e = std::min({radius * 1.28, rect.width() / 2, rect.height() / 2});
    const qreal k = e * 0.64;
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    QPainterPath path;
    path.moveTo(l + e, t);
    path.lineTo(r - e, t);
    path.cubicTo(r - e + k, t, r, t + e - k, r, t + e);
    path.lineTo(r, b - e);
    path.cubicTo(r, b - e + k, r - e + k, b, r - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + e - k, b, l, b - e + k, l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + e - k, l + e - k, t, l + e, t);
    path.closeSubpath();
    return path;
}

} // namespace LessonRatingTheme
