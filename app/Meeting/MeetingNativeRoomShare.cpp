/*
 * Runs the local screen share from start to stop and keeps the window's layout in step with it.
 * startShare() asks the engine, and only a successful answer leads to started(), which sets
 * localSharing_. The three stops go through deferUntilStarted(), which parks one that arrives
 * during a start until the engine has answered. Layout changes set the model's flags before
 * calling layoutChanged(), because the roster reads those flags to pick the cameras.
 */
#include "app/Meeting/MeetingNativeRoomShare.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "platform/base/Executor.h"

#include <chrono>

using Model = qv::WeakRef<MeetingNativeRoomModel>;

MeetingNativeRoomShare::MeetingNativeRoomShare(MeetingNativeRoomModel &model)
    : model_(model)
{}

// Both limits are inclusive: 8 people get the first profile, 9 the second and 51 the third.
MeetingNativeLogic::ShareProfile MeetingNativeRoomShare::profileFor(int onlineCount)
{
    if (onlineCount <= 8)
        return {1920, 1080, 30, 8000000};
    if (onlineCount <= 50)
        return {1920, 1080, 15, 3000000};
    return {1280, 720, 15, 1500000};
}

void MeetingNativeRoomShare::startShare(const MeetingScreenSource &source, std::function<void(qv::Result<void>)> done)
{
    const auto finish = [done = std::move(done)](qv::Result<void> outcome) {
        if (done)
            done(std::move(outcome));
    };
    // A repeated start reports success without touching the running share or a parked stop.
    if (model_.localSharing_ || shareStarting_) {
        qv::onMain([finish] { finish({}); });
        return;
    }
    shareStarting_ = true;
    pendingStop_ = PendingStop::none;
    model_.engine_->startScreenShare(
        source, profileFor(model_.roster_.onlineCount()), [model = Model(&model_), finish](qv::Result<QSize> size) {
            if (!model)
                return finish(size ? qv::Result<void>() : qv::Result<void>(size.error()));
            auto &share = model->share_;
            // Cleared before any exit below, failure included; left set, it would turn every later
            // start into an empty success.
            share.shareStarting_ = false;
            const PendingStop pending = std::exchange(share.pendingStop_, PendingStop::none);
            if (!size)
                return finish(size.error());
            // The room is closing, so started() is skipped and the engine's share is stopped
            // directly; the caller hears back once that is done.
            if (model->leaving_ || model->closed_)
                return model->engine_->stopScreenShare([finish] { finish({}); });
            // Must precede the parked stop, which does nothing while localSharing_ is false.
            share.started(size.value());
            // A stop that came while the share started is carried out now that there is one.
            if (pending == PendingStop::stop)
                share.stopShare();
            else if (pending == PendingStop::interrupt)
                share.stopShareForInterrupt();
            else if (pending == PendingStop::host)
                share.stopShareForHost();
            finish({});
        });
}

void MeetingNativeRoomShare::started(const QSize &size)
{
    const std::int64_t now = model_.services_.clock.nowMs();
    model_.localSharing_ = true;
    shareStartedAt_ = now;
    shareStartDate_ = now;
    model_.shareVideosExpanded_ = true;
    model_.shareInterruptPending_ = false;
    layoutChanged();
    if (model_.onLocalShareChanged)
        model_.onLocalShareChanged(true);
    model_.showNotice(QStringLiteral("已开始共享屏幕(%1×%2)").arg(size.width()).arg(size.height()));
    model_.notify();
}

void MeetingNativeRoomShare::layoutChanged()
{
    model_.roster_.syncVisibleVideoSubscriptions();
    model_.clock_.requestVisibilityReport(std::chrono::milliseconds(120));
}

bool MeetingNativeRoomShare::deferUntilStarted(PendingStop stop)
{
    if (model_.localSharing_)
        return false;
    // A plain stop never replaces a parked one, while an interrupt or host stop does, so its
    // notice is kept: host then stop stays host, interrupt then host becomes host.
    if (shareStarting_ && (stop != PendingStop::stop || pendingStop_ == PendingStop::none))
        pendingStop_ = stop;
    // Also true when nothing is shared or starting, which makes the stop a no-op.
    return true;
}

void MeetingNativeRoomShare::stopShare()
{
    if (deferUntilStarted(PendingStop::stop))
        return;
    // Cleared at once, so a second stop ends in deferUntilStarted() even before the engine has
    // been told.
    model_.localSharing_ = false;
    shareStartedAt_.reset();
    shareStartDate_.reset();
    qv::onMain([model = Model(&model_)] {
        if (model)
            model->engine_->stopScreenShare();
    });
    layoutChanged();
    if (model_.onLocalShareChanged)
        model_.onLocalShareChanged(false);
    model_.notify();
}

void MeetingNativeRoomShare::stopShareForInterrupt()
{
    if (!deferUntilStarted(PendingStop::interrupt))
        stopWithNotice(QStringLiteral("你的屏幕共享已被其他参会人打断"));
}

void MeetingNativeRoomShare::stopShareForHost()
{
    if (!deferUntilStarted(PendingStop::host))
        stopWithNotice(QStringLiteral("主持人已停止你的屏幕共享"));
}

void MeetingNativeRoomShare::stopWithNotice(const QString &notice)
{
    stopShare();
    model_.showNotice(notice);
    model_.notify();
}

void MeetingNativeRoomShare::interruptRemoteShare(std::function<void()> done)
{
    const auto &join = model_.join_;
    model_.backends_.api.interruptScreenShare(join.info.meetingNo, join.token,
                                              [done = std::move(done)](const MeetingNativeApi::Result<void> &) {
                                                  // Runs on failure too, as the result is ignored.
                                                  if (done)
                                                      done();
                                              });
}

void MeetingNativeRoomShare::setShareVideosExpanded(bool expanded)
{
    model_.shareVideosExpanded_ = expanded;
    layoutChanged();
    model_.notify();
}

QString MeetingNativeRoomShare::shareElapsedText() const
{
    if (!shareStartDate_)
        return QStringLiteral("00:00");
    // Whole seconds, rounded down: 65,999 ms count as 65.
    return MeetingNativeLogic::clockText((model_.services_.clock.nowMs() - *shareStartDate_) / 1000);
}
