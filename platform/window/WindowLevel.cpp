/*
 * Gives a window its level and keeps the capture record and the stacking order in step with it.
 * The window's property holds the level; LevelRecord copies it to the record of the current X
 * window id, both when the level is set and when a native window is created.
 */
#include "platform/window/WindowLevel.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/window/LevelOrder.h"

#include <QPlatformSurfaceEvent>
#include <QVariant>
#include <QWindow>

namespace qv::window {
namespace {

// Follows the window's native window: records the level for each one it gets and forgets it
// when that one goes.
class LevelRecord final : public QObject {
public:
    explicit LevelRecord(QWindow &window)
        : QObject(&window)
        , window_(window)
    {
        window.installEventFilter(this);
    }

    void apply()
    {
        // winId() would create a native window where there is none; SurfaceCreated calls this
        // again once one exists.
        if (window_.handle())
            capture::recordWindowLevel(std::uint32_t(window_.winId()), windowLevel(window_));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &window_ && event->type() == QEvent::PlatformSurface) {
            // The destruction is announced beforehand, so winId() still names the window whose
            // record goes back to 0.
            const auto type = static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType();
            if (type == QPlatformSurfaceEvent::SurfaceCreated)
                apply();
            else if (type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                capture::recordWindowLevel(std::uint32_t(window_.winId()), 0);
        }
        return false;
    }

private:
    QWindow &window_;
};

} // namespace

void setWindowLevel(QWindow &window, int level)
{
    // Set before the rest, since apply() reads the level back from the property.
    window.setProperty(kLevelProperty, level);
    window.setFlag(Qt::WindowStaysOnTopHint, level > 0);
    auto *record = window.findChild<LevelRecord *>(QString(), Qt::FindDirectChildrenOnly);
    if (!record)
        record = new LevelRecord(window);
    record->apply();
    keepInLevelOrder(window);
}

int windowLevel(const QWindow &window)
{
    return window.property(kLevelProperty).toInt();
}

} // namespace qv::window
