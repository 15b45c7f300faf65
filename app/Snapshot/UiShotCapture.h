#pragma once

#include "platform/base/Scheduler.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class QWidget;

// The two ways a snapshot surface turns a view into PNG bytes, and the writing of the file. Main
// thread. Result lines go to standard error, beginning "Quorvane: uiShot ".
class UiShotCapture {
public:
    // The rendering window's level, kept as its window property.
    static constexpr int kWindowLevel = 1003;

    // The windowed capture: the view, at most 1 point wide or high, gives none; otherwise it is shown
    // in a frameless translucent top-level at the screen's origin, the main event loop runs for
    // 0.08 s (ended by a timer of `scheduler`), the view is grabbed at its screen's pixel ratio, the
    // window hidden and the view given back to its parent (not to a layout it was in, which it left
    // for the window) at its old place and visibility; the picture, turned sRGB when it carries
    // another colour space, is encoded as PNG. `scale` is not applied: the screen's ratio rules.
    static std::optional<QByteArray> pngData(QWidget &view, double scale,
                                             qv::Scheduler &scheduler = qv::QtScheduler::shared());

    // A transparent bitmap for the view's bounds at its screen's pixel ratio; none when it cannot be
    // made (an empty view).
    static std::optional<QImage> bitmapFor(const QWidget &view);
    // The direct capture: the view drawn in its present state into `bitmapFor`, no window, no
    // event loop, no colour conversion; none without a bitmap.
    static std::optional<QImage> render(QWidget &view);
    static std::optional<QByteArray> encodePng(const QImage &image);

    // Writes the bytes whole to `path` (relative to the current directory), replacing any file
    // there; the error's description when the write failed.
    static std::optional<QString> writeFile(const QString &path, const QByteArray &bytes);

    // Reports a surface's picture: without bytes the line "PNG 编码失败(surface)", else the file
    // written and the line "saved " + path + `savedSuffix`, or the write-failure line. True when the
    // file was written.
    static bool writeShot(const QString &path, const std::optional<QByteArray> &png, const QString &surface,
                          const QString &savedSuffix);

    // A result line on standard error.
    static void log(const QString &line);
};
