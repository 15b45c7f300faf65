#pragma once

#include "platform/base/Scheduler.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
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
    // A widget resized while never shown gets its resize event (and lays its children out) only
    // when shown or drawn: this delivers it now, down the tree, so sizes and stacking are final.
    static void deliverPendingResizes(QWidget &widget);
    // The direct capture: the view drawn in its present state (as `QWidget::grab` draws it, which
    // places children with graphics effects right) into `bitmapFor`, no window, no
    // event loop, no colour conversion; none without a bitmap.
    static std::optional<QImage> render(QWidget &view);
    static std::optional<QByteArray> encodePng(const QImage &image);

    // Writes the bytes whole to `path` (relative to the current directory), replacing any file
    // there; the error's description when the write failed.
    static std::optional<QString> writeFile(const QString &path, const QByteArray &bytes);

    // Reports a surface's picture: without bytes the line "PNG 编码失败(surface)" (no parentheses
    // for an empty name), else the file written and the line "saved " + path + `savedSuffix`, or
    // the write-failure line. True when the file was written.
    static bool writeShot(const QString &path, const std::optional<QByteArray> &png, const QString &surface,
                          const QString &savedSuffix);
    // The direct capture of `view` (laid out first when `layout`) reported the same way; without a
    // bitmap the line "无法创建位图(surface)". The saved line's suffix is read after the layout.
    static bool writeDirect(QWidget &view, bool layout, const QString &path, const QString &surface,
                            const std::function<QString()> &savedSuffix);

    // A result line on standard error.
    static void log(const QString &line);

    // A test's look at each view as it is about to be captured: laid out, and shown when windowed.
    static void setInspector(std::function<void(QWidget &)> inspector);
    static void inspect(QWidget &view);
};
