/*
 * Shows or hides the weak-network banner according to the local user's transmit quality. Each
 * counted report starts, keeps or ends a streak in the monitor, and both reports and timer ticks
 * pass the monitor's answer to setBanner(). Nothing counts before markConnectedAndStart(), after
 * reset(), or once the session has left or its engine is torn down. The banner window is made on
 * first need and then reused.
 */
#include "app/Classroom/ViewController/ClassroomNetworkQuality.h"

#include "app/Classroom/ClassroomChromePlacement.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/NetworkQualityBannerWindow.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "platform/window/WindowAlpha.h"

#include <QWidget>
#include <QWindow>

ClassroomNetworkQuality::ClassroomNetworkQuality(ClassroomViewController &controller)
    : controller_(controller)
    , timer_(controller.scheduler())
{}

ClassroomNetworkQuality::~ClassroomNetworkQuality() = default;

bool ClassroomNetworkQuality::bannerShown() const
{
    return banner_ && banner_->isVisible();
}

bool ClassroomNetworkQuality::counts() const
{
    const ClassroomSession &session = controller_.session();
    return connected_ && !session.hasLeft && !session.engineTeardownDone;
}

void ClassroomNetworkQuality::markConnectedAndStart()
{
    connected_ = true;
    start();
}

// Does not set `connected_`: until markConnectedAndStart() has done so, the ticks run without
// touching the monitor or the banner.
void ClassroomNetworkQuality::start()
{
    if (timer_.running() || controller_.session().engineTeardownDone)
        return;
    timer_.start(kTick, [this] {
        if (counts())
            setBanner(monitor_.tick(controller_.clock().monotonicMs()));
    });
}

void ClassroomNetworkQuality::reset()
{
    connected_ = false;
    timer_.stop();
    monitor_.reset();
    if (bannerShown())
        banner_->hide();
}

void ClassroomNetworkQuality::onQuality(std::uint64_t uid, Quorvane::NetworkQuality tx)
{
    if (!counts() || uid != controller_.launch().uid)
        return;
    const std::int64_t now = controller_.clock().monotonicMs();
    // A streak keeps its first time: poor reports at 1000 and 3000 ms leave `badSinceMs` at 1000,
    // a streak of 2000 ms. One better report ends it. The good streak is timed only while the
    // warning is visible.
    if (tx == Quorvane::NetworkQuality::poor) {
        monitor_.goodSinceMs.reset();
        if (!monitor_.badSinceMs)
            monitor_.badSinceMs = now;
    } else {
        monitor_.badSinceMs.reset();
        if (!monitor_.isWarningVisible)
            monitor_.goodSinceMs.reset();
        else if (!monitor_.goodSinceMs)
            monitor_.goodSinceMs = now;
    }
    setBanner(monitor_.tick(now));
}

void ClassroomNetworkQuality::setBanner(bool visible)
{
    if (!visible) {
        if (bannerShown())
            banner_->hide();
        return;
    }
    if (!banner_)
        banner_ = std::make_unique<NetworkQualityBannerWindow>();
    // Placed before show(), so the banner does not first appear at an old position.
    positionBanner();
    // A share orders the banner in at alpha 0.
    if (QWindow *window = banner_->windowHandle(); window && qv::window::windowAlpha(*window) < 1)
        qv::window::setWindowAlpha(*window, 1);
    if (!banner_->isVisible())
        banner_->show();
}

void ClassroomNetworkQuality::positionBanner()
{
    if (!banner_)
        return;
    // A hidden HUD or classroom window is passed as none; without a resulting origin the banner
    // stays where it is.
    std::optional<QRectF> hud;
    if (QWidget *window = controller_.toasts().hudWindow(); window && window->isVisible())
        hud = QRectF(window->frameGeometry());
    std::optional<QRectF> view;
    if (QWidget *root = controller_.view(); root && root->window()->isVisible())
        view = QRectF(QRectF(root->mapToGlobal(QPoint(0, 0)), QSizeF(root->size())));
    if (const auto origin =
            ClassroomChromePlacement::bannerOrigin(hud, view, QSizeF(banner_->size()), InClassHud::screenNotchBands()))
        banner_->move(origin->toPoint());
}
