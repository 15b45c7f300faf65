#include "platform/window/FloatingPanel.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/window/WindowLevel.h"

#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <algorithm>

namespace qv::window {
namespace {

// Keeps the left-out mark on the window's native window while it has one.
class LeftOutRecord final : public QObject {
public:
    explicit LeftOutRecord(QWindow &window)
        : QObject(&window)
        , window_(window)
    {
        setObjectName(QStringLiteral("quorvaneLeftOutRecord"));
        window.installEventFilter(this);
        if (window.handle())
            mark(std::uint32_t(window.winId()));
    }
    ~LeftOutRecord() override { mark(0); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &window_ && event->type() == QEvent::PlatformSurface) {
            const auto type = static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType();
            mark(type == QPlatformSurfaceEvent::SurfaceCreated ? std::uint32_t(window_.winId()) : 0);
        }
        return false;
    }

private:
    void mark(std::uint32_t id)
    {
        if (id == marked_)
            return;
        if (marked_)
            capture::setLeftOutOfCapture(marked_, false);
        marked_ = id;
        if (marked_)
            capture::setLeftOutOfCapture(marked_, true);
    }

    QWindow &window_;
    std::uint32_t marked_ = 0;
};

} // namespace

Qt::WindowFlags floatingPanelFlags(const FloatingPanelOptions &options)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    flags.setFlag(Qt::WindowTransparentForInput, options.ignoresMouse);
    // A reparenting window manager's frame around the window would take the clicks the window
    // passes on: a window clicks pass through is one the manager does not frame.
    flags.setFlag(Qt::X11BypassWindowManagerHint, options.ignoresMouse);
    return flags;
}

void attachFloatingPanel(QWindow &window, const FloatingPanelOptions &options)
{
    setWindowLevel(window, options.level);
    auto *record = window.findChild<LeftOutRecord *>(QStringLiteral("quorvaneLeftOutRecord"));
    if (options.leftOutOfCapture && !record)
        new LeftOutRecord(window);
    else if (!options.leftOutOfCapture)
        delete record;
}

bool leftOutOfCapture(const QWindow &window)
{
    if (!window.handle())
        return false;
    const auto ids = capture::windowsLeftOutOfCapture();
    return std::find(ids.begin(), ids.end(), std::uint32_t(window.winId())) != ids.end();
}

} // namespace qv::window
