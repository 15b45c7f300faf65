/*
 * Wraps the banner view in a top-level window of its own. The constructor takes ownership of the
 * view and fixes the window to its fitting size. The level and the capture exclusion wait for
 * showEvent, because they need the native window.
 */
#include "app/Classroom/NetworkQualityBannerWindow.h"

#include "app/Classroom/NetworkQualityBannerView.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/window/Translucency.h"
#include "platform/window/WindowLevel.h"

#include <QWindow>

NetworkQualityBannerWindow::NetworkQualityBannerWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus)
    , view_(new NetworkQualityBannerView)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, qv::window::seeThroughWindows());
    view_->setParent(this);
    setFixedSize(view_->fittingSize());
    view_->setGeometry(rect());
}

void NetworkQualityBannerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each show: the level is written only if it differs, the capture exclusion every
    // time.
    if (QWindow *window = windowHandle()) {
        if (qv::window::windowLevel(*window) != kLevel)
            qv::window::setWindowLevel(*window, kLevel);
        qv::capture::setLeftOutOfCapture(std::uint32_t(window->winId()), true);
    }
}
