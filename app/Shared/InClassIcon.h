#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QImage;
class QPainter;
class QRectF;

// The line icons of the client's own chrome, drawn from vector paths on a 24 x 24 grid (x to the
// right, y downwards); never loaded from image files or system symbols.
enum class InClassIcon {
    classroom,
    meeting,
    mic,
    micOff,
    cam,
    camOff,
    share,
    stopshare,
    pen,
    pointer,
    laser,
    shapes,
    line,
    arrow,
    rect,
    ellipse,
    text,
    eraser,
    select,
    undo,
    redo,
    trash,
    close,
    check,
    more,
    gear,
    calendar,
    clock,
    refresh,
    link,
    scan,
    users,
    userPlus,
    chat,
    hand,
    rotate,
    end,
    fullscreen,
    search,
    lock,
    plus,
    chevronDown,
    chevronRight,
    chevronLeft,
    sound,
    record,
    transcript,
    info,
    cameraSwitch,
    grip,
    play,
    pause,
    fullscreenExit,
    flashOn,
    flashOff,
    photo,
    back,
    grid,
    volumeOff,
    star,
    starFill,
    phone,
    tablet,
    desktop,
    globe,
};

inline constexpr int inClassIconCount = 65;

// Every icon, in declaration order.
const std::array<InClassIcon, inClassIconCount> &allInClassIcons();

// The icon's stable name ("class" for classroom, "mic-off" for micOff, ...).
QString rawValue(InClassIcon icon);
// The icon with exactly this name (case-sensitive); none for any other text.
std::optional<InClassIcon> inClassIconFromRawValue(const QString &raw);

// One drawable layer: a path in grid coordinates, either filled (non-zero winding) or stroked.
struct InClassIconLayer {
    QPainterPath path;
    bool isFilled;
};
using InClassIconLayers = std::vector<InClassIconLayer>;

// The icon's layers, painted first to last. Built once per icon on first use (from any thread)
// and shared, never rebuilt.
const InClassIconLayers &layers(InClassIcon icon);

// The drawing rule shared by images and views: the grid is scaled onto `square` (y down); filled
// layers are filled, stroked layers stroked 1.8 grid units wide with round caps and joins. Paints
// nothing and returns false when the painter is not active.
bool paintInClassIcon(QPainter &painter, InClassIcon icon, const QRectF &square, const QColor &color);

// An icon as an image of `size` x `size` that is drawn when it is painted, so it stays sharp at
// every scale. Like a template image, a holder may paint it in another colour (`tinted`).
class InClassIconImage {
public:
    InClassIconImage(InClassIcon icon, double size, QColor color);

    InClassIcon icon() const { return icon_; }
    QSizeF size() const { return {size_, size_}; }
    const QColor &color() const { return color_; }
    InClassIconImage tinted(const QColor &tint) const { return {icon_, size_, tint}; }

    // Paints the icon into the square of the image's size centred in `target`.
    bool paint(QPainter &painter, const QRectF &target) const;
    // A transparent raster of the image at the given device pixel ratio.
    QImage toImage(qreal devicePixelRatio = 1.0) const;

    friend bool operator==(const InClassIconImage &, const InClassIconImage &) = default;

private:
    InClassIcon icon_;
    double size_;
    QColor color_;
};

InClassIconImage inClassIconImage(InClassIcon icon, double size, const QColor &color);
