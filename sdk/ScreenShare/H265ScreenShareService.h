#pragma once

#include "platform/capture/ShareableContent.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

// The H.265 share service. Its geometry helpers, used by everything that shares a screen, are
// stateless statics.
class H265ScreenShareService {
public:
    // A window-list frame (X root pixels, top-left origin) in Qt's global coordinates: the same
    // top-left form, divided by the primary screen's device pixel ratio. No y flip is needed on
    // X11. Unchanged when there are no screens.
    static QRectF appKitFrame(const QRectF &frame);
    // The same with the primary screen's device pixel ratio given (absent: no screens).
    static QRectF appKitFrame(const QRectF &frame, std::optional<double> primaryScreenScale);

    // `size` scaled to meet the box (also upwards), each side truncated, at least 2 and even; the
    // box itself when a side of `size` is not above 0. Sides that are not finite numbers or too
    // large for an integer are clamped first.
    static QSizeF fitSize(QSizeF size, QSizeF maxSize);

    // The main display of the listing (the twin of the first screen's "NSScreenNumber"); absent
    // when there is none or it is not listed.
    static std::optional<qv::capture::CaptureDisplay> primaryDisplay(const qv::capture::ShareableContent &content);
};
