/*
 * Maps icons to their text names and back, and draws them as vector layers. Drawing goes through
 * paintInClassIcon, which fits the 24-unit grid into a square and fills or strokes each layer in
 * one colour. InClassIconImage bundles icon, size and colour, and passes them on when painting on
 * a given painter or into a new image. The name table, the icon list and the reverse lookup all
 * rest on the enum's numeric values.
 */
#include "app/Shared/InClassIcon.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// The grid every icon is drawn on, and the stroke width in grid units (so 1.8/24 of the side).
constexpr double gridSide = 24.0;
constexpr double strokeWidth = 1.8;

// Indexed by the enum value, so the order here must match the enumerators. An extra entry does not
// compile, but a forgotten one leaves a null pointer at the end, whose icon then has an empty
// name.
constexpr std::array<const char *, inClassIconCount> rawValues {
    "class",
    "meeting",
    "mic",
    "mic-off",
    "cam",
    "cam-off",
    "share",
    "stopshare",
    "pen",
    "pointer",
    "laser",
    "shapes",
    "line",
    "arrow",
    "rect",
    "ellipse",
    "text",
    "eraser",
    "select",
    "undo",
    "redo",
    "trash",
    "close",
    "check",
    "more",
    "gear",
    "calendar",
    "clock",
    "refresh",
    "link",
    "scan",
    "users",
    "user-plus",
    "chat",
    "hand",
    "rotate",
    "end",
    "fullscreen",
    "search",
    "lock",
    "plus",
    "chevron-down",
    "chevron-right",
    "chevron-left",
    "sound",
    "record",
    "transcript",
    "info",
    "camera-switch",
    "grip",
    "play",
    "pause",
    "fullscreen-exit",
    "flash-on",
    "flash-off",
    "photo",
    "back",
    "grid",
    "volume-off",
    "star",
    "star-fill",
    "phone",
    "tablet",
    "desktop",
    "globe",
};

} // namespace

const std::array<InClassIcon, inClassIconCount> &allInClassIcons()
{
    static const auto icons = [] {
        std::array<InClassIcon, inClassIconCount> all {};
        // Relies on the enumerators running from 0 without gaps.
        for (int i = 0; i < inClassIconCount; ++i)
            all[std::size_t(i)] = InClassIcon(i);
        return all;
    }();
    return icons;
}

QString rawValue(InClassIcon icon)
{
    return QString::fromLatin1(rawValues[std::size_t(icon)]);
}

std::optional<InClassIcon> inClassIconFromRawValue(const QString &raw)
{
    // Built once, on first use, from the same table as rawValue, so both directions agree. The
    // match is exact, including case.
    static const auto byName = [] {
        QHash<QString, InClassIcon> names;
        for (InClassIcon icon : allInClassIcons())
            names.insert(rawValue(icon), icon);
        return names;
    }();
    const auto found = byName.constFind(raw);
    if (found == byName.cend())
        return std::nullopt;
    return *found;
}

bool paintInClassIcon(QPainter &painter, InClassIcon icon, const QRectF &square, const QColor &color)
{
    if (!painter.isActive())
        return false;
    const double side = std::min(square.width(), square.height());
    // An empty square leaves nothing to draw, which counts as success; false is returned only for
    // an inactive painter.
    if (!(side > 0))
        return true;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // In a square that is not quite square, the icon is centred along the longer side: 40 by 24
    // starts 8 in from the left.
    painter.translate(square.x() + (square.width() - side) / 2, square.y() + (square.height() - side) / 2);
    painter.scale(side / gridSide, side / gridSide);
    // The width is in grid units and grows with the painter's scale: a side of 48 doubles it to
    // 3.6.
    const QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Layers are painted in list order, so a later one covers an earlier one where they overlap.
    for (const InClassIconLayer &layer : layers(icon)) {
        if (layer.isFilled)
            painter.fillPath(layer.path, color);
        else
            painter.strokePath(layer.path, pen);
    }
    painter.restore();
    return true;
}

InClassIconImage::InClassIconImage(InClassIcon icon, double size, QColor color)
    : icon_(icon)
    , size_(size)
    , color_(std::move(color))
{}

bool InClassIconImage::paint(QPainter &painter, const QRectF &target) const
{
    // The target gives only the centre. The icon keeps its own size, so a smaller target neither
    // shrinks nor clips it.
    const QRectF square(target.center().x() - size_ / 2, target.center().y() - size_ / 2, size_, size_);
    return paintInClassIcon(painter, icon_, square, color_);
}

QImage InClassIconImage::toImage(qreal devicePixelRatio) const
{
    // Rounded up so that no edge is cut off: size 15 at ratio 1.5 needs 22.5 and gets 23 pixels.
    // At least 1, because an image without pixels cannot be painted on.
    const int pixels = std::max(1, int(std::ceil(size_ * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Must be set before the painter opens, so that the drawing below can use the icon's size in
    // device-independent units.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    paintInClassIcon(painter, icon_, QRectF(0, 0, size_, size_), color_);
    return image;
}

InClassIconImage inClassIconImage(InClassIcon icon, double size, const QColor &color)
{
    return {icon, size, color};
}
