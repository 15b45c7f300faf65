#include "app/ColorPanelLevel.h"

#include "platform/window/WindowLevel.h"

#include <QApplication>
#include <QColorDialog>
#include <QWindow>

namespace {

constexpr const char *kLevelProperty = qv::window::kLevelProperty;

} // namespace

void quorvaneLiftColorPanel(QWidget *window)
{
    auto *panel = qobject_cast<QColorDialog *>(window);
    if (!panel || panel->property(kLevelProperty).toInt() == kColorPanelWindowLevel)
        return;
    panel->setProperty(kLevelProperty, kColorPanelWindowLevel);
    // Changing the flags of a shown window hides it; it comes back at once, active.
    const bool shown = panel->isVisible();
    panel->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (shown) {
        panel->show();
        panel->activateWindow();
    }
    // The window system's own window carries the level too, so screen capture keeps it in view.
    panel->winId();
    if (QWindow *handle = panel->windowHandle())
        qv::window::setWindowLevel(*handle, kColorPanelWindowLevel);
}

void quorvaneKeepColorPanelsAbove()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        if (now)
            quorvaneLiftColorPanel(now->window());
    });
}
