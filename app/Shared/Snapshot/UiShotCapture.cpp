/*
 * Turns a widget into PNG bytes in one of two ways, and writes such bytes to disk with a result
 * line. pngData moves the view into a temporary top-level window, lets the event loop settle,
 * grabs it and puts it back. render leaves the view where it is, delivers outstanding resizes and
 * draws it into a bitmap; writeDirect chains that with encodePng and writeShot. Both ways call the
 * one shared inspector just before they grab.
 */
#include "app/Shared/Snapshot/UiShotCapture.h"

#include "app/Shared/Snapshot/MainLoopWait.h"
#include "platform/base/StandardStreams.h"
#include "platform/window/WindowLevel.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kSettle(80);

// Holds the single inspector for the whole process, built on first use and empty until
// setInspector fills it.
std::function<void(QWidget &)> &inspector()
{
    static std::function<void(QWidget &)> look;
    return look;
}

QPoint screenOrigin()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().topLeft() : QPoint();
}

// The surface's name as its failure lines carry it.
QString named(const QString &surface)
{
    return surface.isEmpty() ? QString() : QLatin1Char('(') + surface + QLatin1Char(')');
}

} // namespace

std::optional<QByteArray> UiShotCapture::pngData(QWidget &view, double /*scale*/, qv::Scheduler &scheduler)
{
    const QSize size = view.size();
    if (size.width() <= 1 || size.height() <= 1)
        return std::nullopt;

    // The view returns to where it was once the picture is taken.
    QWidget *const parent = view.parentWidget();
    // Flags, position and visibility are read before the move, because setParent below replaces
    // the flags, resets the position and hides the view.
    const Qt::WindowFlags flags = view.windowFlags();
    const QPoint position = view.pos();
    // isHidden tells whether the view itself was hidden. A view that is merely invisible because
    // its parent is not shown yet answers false and so is not left hidden afterwards.
    const bool wasHidden = view.isHidden();

    QImage picture;
    {
        QWidget window(nullptr,
                       Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.setFixedSize(size);
        window.move(screenOrigin());
        // Passing Qt::Widget drops any window flags, so even a view that was a top-level itself
        // becomes a plain child here.
        view.setParent(&window, Qt::Widget);
        view.move(0, 0);
        view.resize(size);
        view.show();
        // Asking for the id creates the native window; until then windowHandle() is null, and the
        // next line dereferences it.
        window.winId();
        qv::window::setWindowLevel(*window.windowHandle(), kWindowLevel);
        window.show();

        // Pending layout, painting and main-thread work run before the grab.
        runMainLoopFor(kSettle, scheduler);
        inspect(view);

        picture = view.grab(QRect(QPoint(), size)).toImage();
        window.hide();
        // The view must leave before the scope ends, since the window deletes the children it
        // still has. Visibility is restored last because setParent hides the widget.
        view.setParent(parent, flags);
        view.move(position);
        view.setHidden(wasHidden);
    }
    if (picture.isNull())
        return std::nullopt;
    // A picture without a colour space is encoded as it is, and one whose conversion fails keeps
    // its own colours instead of failing the capture.
    if (picture.colorSpace().isValid() && picture.colorSpace() != QColorSpace(QColorSpace::SRgb))
        if (const QImage srgb = picture.convertedToColorSpace(QColorSpace(QColorSpace::SRgb)); !srgb.isNull())
            picture = srgb;
    return encodePng(picture);
}

std::optional<QImage> UiShotCapture::bitmapFor(const QWidget &view)
{
    const qreal ratio = view.devicePixelRatioF();
    // The pixel size is rounded to the nearest integer: a 101 x 50 view at ratio 1.5 gets 152 x 75
    // pixels.
    QImage bitmap((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    // With the ratio set, a painter on the bitmap works in the view's coordinates, not in pixels.
    bitmap.setDevicePixelRatio(ratio);
    bitmap.fill(Qt::transparent);
    return bitmap;
}

void UiShotCapture::deliverPendingResizes(QWidget &widget)
{
    if (widget.testAttribute(Qt::WA_PendingResizeEvent)) {
        // Cleared before sending, so that a later show or grab does not deliver the same resize
        // again.
        widget.setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resized(widget.size(), QSize());
        QCoreApplication::sendEvent(&widget, &resized);
    }
    // Children come after their parent's event, because the parent's layout may just have resized
    // them and left them pending in turn. Child windows are skipped, as they have a geometry of
    // their own.
    for (QWidget *child : widget.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            deliverPendingResizes(*child);
}

std::optional<QImage> UiShotCapture::render(QWidget &view)
{
    // Starts at the top of the tree, not at the view, so that layouts above it have settled its
    // size before bitmapFor reads it.
    deliverPendingResizes(*view.window());
    inspect(view);
    std::optional<QImage> bitmap = bitmapFor(view);
    // Drawn as Qt draws a view never shown: every widget gets its resize first, so layouts place
    // their children.
    if (bitmap)
        QPainter(&*bitmap).drawPixmap(0, 0, view.grab());
    return bitmap;
}

std::optional<QByteArray> UiShotCapture::encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

std::optional<QString> UiShotCapture::writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(). A failed open or short write returns before
    // that, which leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

bool UiShotCapture::writeShot(const QString &path, const std::optional<QByteArray> &png, const QString &surface,
                              const QString &savedSuffix)
{
    if (!png) {
        log(QStringLiteral("Quorvane: uiShot PNG 编码失败") + named(surface));
        return false;
    }
    // A value here is the error text; an empty optional means success.
    if (const auto error = writeFile(path, *png)) {
        log(QStringLiteral("Quorvane: uiShot 写文件失败 ") + *error);
        return false;
    }
    log(QStringLiteral("Quorvane: uiShot saved ") + path + savedSuffix);
    return true;
}

bool UiShotCapture::writeDirect(QWidget &view, bool layout, const QString &path, const QString &surface,
                                const std::function<QString()> &savedSuffix)
{
    if (layout)
        if (QLayout *own = view.layout())
            own->activate();
    const std::optional<QImage> picture = render(view);
    if (!picture) {
        log(QStringLiteral("Quorvane: uiShot 无法创建位图") + named(surface));
        return false;
    }
    // The suffix is asked for even when encoding gives no bytes; writeShot then leaves it unused.
    return writeShot(path, encodePng(*picture), surface, savedSuffix());
}

void UiShotCapture::log(const QString &line)
{
    qv::writeStandardError(line + QLatin1Char('\n'));
}

void UiShotCapture::setInspector(std::function<void(QWidget &)> look)
{
    inspector() = std::move(look);
}

void UiShotCapture::inspect(QWidget &view)
{
    // Calling an empty std::function throws, so without an inspector this does nothing.
    if (inspector())
        inspector()(view);
}
