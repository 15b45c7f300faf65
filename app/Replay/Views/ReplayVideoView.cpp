/*
 * Polls the media player for its current picture and paints it centred on the stage colour.
 * setPlayer() drops the old timer and picture, then starts a chain in which poll() arms the next
 * call itself; without a player the chain ends.
 */
#include "app/Replay/Views/ReplayVideoView.h"

#include "app/Replay/ReplayTheme.h"
#include "platform/base/Executor.h"

#include <QPainter>
#include <QPointer>

ReplayVideoView::ReplayVideoView(qv::Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , scheduler_(scheduler)
{
    // Qt does not clear the background, so paintEvent() must fill the whole view.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ReplayVideoView::~ReplayVideoView()
{
    if (timer_)
        timer_->cancel();
}

void ReplayVideoView::setPlayer(qv::media::MediaPlayer *player)
{
    player_ = player;
    // A timer left running would carry on beside the new chain and double the polling.
    if (timer_)
        timer_->cancel();
    timer_.reset();
    picture_ = QImage();
    update();
    if (player_)
        poll();
}

QRectF ReplayVideoView::fitted(QSizeF picture, QSizeF area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    const QSizeF size = picture.scaled(area, Qt::KeepAspectRatio);
    // A 1600 by 900 picture in an 800 by 600 area becomes 800 by 450, 75 from the top.
    return {QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

void ReplayVideoView::poll()
{
    if (!player_)
        return;
    const QImage picture = player_->currentPicture();
    // The cache key tells a new picture from the old one without comparing pixels.
    if (picture.cacheKey() != picture_.cacheKey()) {
        picture_ = picture;
        update();
    }
    timer_ = scheduler_.after(kFrameInterval, qv::mainExecutor(), [view = QPointer<ReplayVideoView>(this)] {
        if (view)
            view->poll();
    });
}

void ReplayVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ReplayTheme::stage());
    if (picture_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted(picture_.size(), size()), picture_);
}
