/*
 * Shows a short message over the main column and hides it by timer. A new message cancels the
 * earlier timer, so it stays for the full delay. The layout method can be called again whenever
 * the window changes size, and it leaves a hidden toast alone.
 */
#include "app/Home/ViewController/HomeToasts.h"

#include "app/Home/HomeLayout.h"
#include "app/Home/HomeRootView.h"
#include "app/Home/HomeTileGridView.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/HomeViewController.h"
#include "platform/base/Executor.h"

#include <QFontMetricsF>
#include <QPointer>

#include <cmath>

HomeToasts::HomeToasts(HomeViewController &home)
    : home_(home)
    , toast_(new HomeToastView(home.mainView()))
{
    toast_->hide();
}

HomeToasts::~HomeToasts()
{
    if (hide_)
        hide_->cancel();
}

void HomeToasts::show(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (hide_)
        hide_->cancel();
    toast_->setText(trimmed);
    toast_->setAccessibleName(trimmed);
    toast_->show();
    toast_->raise();
    // Has to follow the show call above, since layout returns early for a hidden toast.
    layout();
    // The toast's parent may delete it before the timer fires, so the callback holds a QPointer.
    QPointer<HomeToastView> guard(toast_);
    hide_ = home_.environment().account.services.scheduler.after(kHideDelay, qv::mainExecutor(), [guard] {
        if (guard)
            guard->hide();
    });
}

void HomeToasts::layout()
{
    if (toast_->isHidden())
        return;
    const QSizeF main = home_.mainView()->size();
    const double rootWidth = home_.view()->width();
    const double textWidth = HomeLayout::toastTextWidth(rootWidth, main.width());
    const QFontMetricsF metrics(HomeToastView::font());
    // Rounded up to whole pixels: metrics adding up to 15.3 count as 16.
    const double line = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    // The home page's tiles are what the toast would cut on a window of the home's own size.
    std::optional<QRectF> tiles;
    // Mapped into the main view, the toast's parent, so both rectangles share one coordinate
    // system.
    if (const QWidget *grid = home_.tileGrid(); grid && grid->isVisibleTo(home_.mainView()))
        tiles = QRectF(QRect(grid->mapTo(home_.mainView(), QPoint(0, 0)), grid->size()));
    // Without a resulting frame the toast keeps its earlier geometry.
    if (const auto frame =
            HomeLayout::toast(rootWidth, main, HomeToastView::measure(toast_->text(), textWidth), line, tiles))
        toast_->setGeometry(frame->toRect());
}
