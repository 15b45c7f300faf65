#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// Keeps the floating class-information HUD out of the camera housing (notch) at the top of a
// built-in display. Coordinates are global, in device-independent pixels, with y downwards.
namespace InClassHud {

// A screen with a notch: the strip beside the notch is `top` high; the notch spans x from
// notchLower to notchUpper.
struct NotchBand {
    QRectF screen;
    double top;
    double notchLower;
    double notchUpper;
};

// What a screen reports of its top edge: its safe-area inset and the usable areas left and right
// of a camera housing, when it has one.
struct ScreenSafeArea {
    QRectF frame;
    double topInset = 0;
    std::optional<QRectF> auxiliaryTopLeft;
    std::optional<QRectF> auxiliaryTopRight;
};

// The bands of the screens that have a notch, in screen order.
std::vector<NotchBand> notchBands(const std::vector<ScreenSafeArea> &screens);
// The bands of this machine's screens. X11 and Wayland report no safe areas, so there are none.
std::vector<NotchBand> screenNotchBands();

// `proposed` unless the HUD placed there would cover a notch strip; then the HUD keeps its x and
// moves to 10 pixels below the strip. The first band it meets decides.
QPointF classInfoHudOrigin(const QPointF &proposed, const QSizeF &size, const std::vector<NotchBand> &notchBands);

// One line for diagnostics: "无刘海", or "刘海带 x=663…849,顶部 32pt" per band joined by "; ".
QString notchBandDescription(const std::vector<NotchBand> &bands);
QString notchBandDescription();

} // namespace InClassHud
