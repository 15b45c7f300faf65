/*
 * Runs the room's repeated work: the one-second tick, the visibility report, the video policy
 * poll, the meeting info poll and the bot keep-alive. startTimers gives all five one run token,
 * and repeat hands each to arm, which waits, calls the body and waits again only after the body
 * calls done. Replies reach the room through a weak reference, so one that arrives after the model
 * is gone does nothing. tick derives elapsed and remaining time from the local clock plus a
 * learned server offset, while the info poll picks up a changed end time.
 */
#include "app/Meeting/MeetingNativeRoomClock.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "platform/base/Executor.h"

#include <algorithm>

using namespace std::chrono_literals;
using Model = qv::WeakRef<MeetingNativeRoomModel>;

// One repeated job. body receives a done callback: calling it starts the next wait, and not
// calling it ends the job. run is shared by all jobs of one start, while wait is this job's own
// current delay.
struct PeriodicTask {
    qv::Scheduler &scheduler;
    qv::TimerHandle run;
    std::function<std::chrono::milliseconds()> nextDelay;
    std::function<void(std::function<void()>)> body;
    qv::TimerHandle wait;
};

namespace {

// Waits `delay` (a main-thread task of its own for 0), then runs the body and, once it is done,
// waits again; nothing runs once the task's run is cancelled.
void arm(const std::shared_ptr<PeriodicTask> &task, std::chrono::milliseconds delay)
{
    // The step owns the task, which keeps it alive after stopTimers has emptied tasks_. The token
    // is looked at before the body and again after it, because a reply may come long after the
    // stop.
    auto step = [task] {
        if (task->run->cancelled())
            return;
        task->body([task] {
            if (!task->run->cancelled())
                arm(task, task->nextDelay());
        });
    };
    if (delay == 0ms)
        qv::mainExecutor().post(std::move(step));
    else
        task->wait = task->scheduler.after(delay, qv::mainExecutor(), std::move(step));
}

} // namespace

MeetingNativeRoomClock::MeetingNativeRoomClock(MeetingNativeRoomModel &model)
    : model_(model)
{}

MeetingNativeRoomClock::~MeetingNativeRoomClock()
{
    stopTimers();
}

std::int64_t MeetingNativeRoomClock::nowMs() const
{
    return model_.services_.clock.nowMs();
}

void MeetingNativeRoomClock::declineEndReminder()
{
    endMarks_.declinedFor = model_.join_.info.endAt;
    endReminderDue_ = false;
}

void MeetingNativeRoomClock::repeat(const qv::TimerHandle &run, std::chrono::milliseconds firstDelay,
                                    std::function<std::chrono::milliseconds()> nextDelay,
                                    std::function<void(Done)> body)
{
    auto task = std::make_shared<PeriodicTask>(
        PeriodicTask {model_.services_.scheduler, run, std::move(nextDelay), std::move(body), nullptr});
    tasks_.push_back(task);
    arm(task, firstDelay);
}

void MeetingNativeRoomClock::startTimers()
{
    stopTimers();
    // A new token for each start: callbacks left from the old run keep their cancelled token and
    // cannot arm themselves again.
    running_ = std::make_shared<qv::TimerToken>();
    const Model model(&model_);
    const auto every = [](std::chrono::milliseconds period) { return [period] { return period; }; };
    repeat(running_, 1s, every(1s), [model](Done done) {
        if (!model)
            return;
        model->clock_.tick();
        done();
    });
    repeat(running_, 0ms, every(4s), [model](Done done) {
        if (model)
            model->clock_.reportVisibility(std::move(done));
    });
    // Asked again after each poll, so the pace follows localStandby_: 1 s in standby, 5 s
    // otherwise.
    const auto policyWait = [model]() -> std::chrono::milliseconds {
        return model && model->clock_.localStandby_ ? 1s : 5s;
    };
    repeat(running_, policyWait(), policyWait, [model](Done done) {
        if (model)
            model->clock_.pollVideoPolicy(std::move(done));
    });
    repeat(running_, 30s, every(30s), [model](Done done) {
        if (model)
            model->clock_.pollMeetingInfo(std::move(done));
    });
    repeat(running_, 60s, every(60s), [model](Done done) {
        if (model)
            model->clock_.keepBotsAlive(std::move(done));
    });
}

void MeetingNativeRoomClock::stopTimers()
{
    // A step posted with no delay has no wait to cancel, and a body may be waiting for a reply;
    // both see only this token.
    if (running_)
        running_->cancel();
    running_.reset();
    for (const auto &task : tasks_)
        if (task->wait)
            task->wait->cancel();
    tasks_.clear();
}

void MeetingNativeRoomClock::tick()
{
    const auto &info = model_.join_.info;
    const std::int64_t now = nowMs();
    const std::int64_t serverNow = now + serverOffsetMs_;
    // startedAt is in seconds: with 1000 and serverNow at 1065400 ms this gives 65. A start still
    // ahead gives 0.
    elapsedSeconds_ = info.startedAt > 0 ? std::max<std::int64_t>(0, (serverNow - info.startedAt * 1000) / 1000) : 0;
    networkWarning_ = networkMonitor_.tick(now);
    if (info.endAt <= 0) {
        remainingSeconds_.reset();
        model_.notify();
        return;
    }
    const std::int64_t endAt = info.endAt;
    // t stays signed for the tests below, whereas remainingSeconds_ stops at 0.
    const std::int64_t t = endAt - serverNow / 1000;
    remainingSeconds_ = std::max<std::int64_t>(t, 0);
    // The early notice covers 600 down to 181 s, and the prompt starts at 180. The marks store the
    // end time itself, so the repeated ticks announce one end once, and a changed end counts as
    // new.
    if (t >= 181 && t <= 600) {
        if (endMarks_.notifiedFor != endAt) {
            endMarks_.notifiedFor = endAt;
            QString text = QStringLiteral("会议将在 ") + MeetingNativeLogic::clockText(*remainingSeconds_) +
                           QStringLiteral(" 后结束");
            if (model_.roster_.isManager())
                text += QStringLiteral(",结束前 3 分钟可延时");
            model_.showNotice(text);
            model_.notify();
        }
    } else if (t > 600 || (t <= 0 && info.autoEnd)) {
        // Too early for the prompt, or the automatic end below.
    } else if (endMarks_.promptedFor != endAt && endMarks_.declinedFor != endAt && model_.onEndReminder &&
               model_.onEndReminder()) {
        // Marked only after the handler returned true; with false, or no handler, the next tick
        // tries again.
        endMarks_.promptedFor = endAt;
        endReminderDue_ = true;
    }
    if (endReminderDue_)
        endReminderRemaining_ = remainingSeconds_;
    if (t <= 0 && info.autoEnd && !model_.leaving_) {
        model_.finish(QStringLiteral("会议已结束"));
        return;
    }
    model_.notify();
}

void MeetingNativeRoomClock::requestVisibilityReport(std::chrono::milliseconds delay)
{
    if (!demandSupported_ || !model_.joined_)
        return;
    auto report = [model = Model(&model_)] {
        if (model)
            model->clock_.reportVisibility();
    };
    // Posted even without a delay, so the report reads the room state after the caller has
    // returned.
    if (delay <= 0ms)
        qv::mainExecutor().post(std::move(report));
    else
        model_.services_.scheduler.after(delay, qv::mainExecutor(), std::move(report));
}

void MeetingNativeRoomClock::reportVisibility(Done done)
{
    // Holds done by reference, so it may be used only before done is moved into the reply
    // callback.
    const auto finished = [&done] {
        if (done)
            done();
    };
    const auto &join = model_.join_;
    // These exits still call done: the 4 s job goes on and picks up a later join or token.
    if (!join.capabilities.videoDemand || !model_.joined_ || !demandSupported_ || join.token.isEmpty())
        return finished();
    // One request at a time. Further calls during it fold into a single follow-up report, which
    // reads the state anew.
    if (demandInFlight_) {
        demandQueued_ = true;
        return finished();
    }
    demandInFlight_ = true;
    const bool visible = model_.isUIVisible ? model_.isUIVisible() : true;
    const QStringList watching = visible ? model_.roster_.visibleVideoIdentities() : QStringList();
    const bool collapsed =
        (model_.localSharing_ || model_.activeScreenIdentity_.has_value()) && !model_.shareVideosExpanded_;
    model_.backends_.api.sendVisibility(
        join.info.meetingNo, join.token, watching, model_.cameraActive_, visible, collapsed,
        [model = Model(&model_), done = std::move(done)](const MeetingNative::VideoDemandReply &reply) {
            if (!model)
                return;
            auto &clock = model->clock_;
            clock.applyDemandReply(reply);
            clock.demandInFlight_ = false;
            if (clock.demandQueued_) {
                clock.demandQueued_ = false;
                // The follow-up carries no done; the original one below re-arms the job, so the 4
                // s cycle is not doubled.
                qv::mainExecutor().post([model] {
                    if (model)
                        model->clock_.reportVisibility();
                });
            }
            if (done)
                done();
        });
}

void MeetingNativeRoomClock::applyDemandReply(const MeetingNative::VideoDemandReply &reply)
{
    // The first match wins, so a policy counts only in a reply that says neither ended nor
    // unsupported.
    if (reply.ended)
        model_.finish(QStringLiteral("会议已结束"));
    else if (reply.unsupported)
        demandSupported_ = false;
    else if (reply.policy)
        localStandby_ = reply.policy->enabled && reply.policy->gate && reply.policy->standby;
}

void MeetingNativeRoomClock::pollVideoPolicy(Done done)
{
    const auto &join = model_.join_;
    if (!join.capabilities.videoDemand || !model_.joined_ || !demandSupported_ || !model_.cameraActive_ ||
        join.token.isEmpty())
        return done();
    ++pollsInFlight_;
    model_.backends_.api.videoPolicy(join.info.meetingNo, join.token,
                                     [model = Model(&model_), done](const MeetingNative::VideoDemandReply &reply) {
                                         if (!model)
                                             return;
                                         --model->clock_.pollsInFlight_;
                                         model->clock_.applyDemandReply(reply);
                                         // Comes after applyDemandReply, since arm then asks
                                         // policyWait, which reads localStandby_.
                                         done();
                                     });
}

void MeetingNativeRoomClock::pollMeetingInfo(Done done)
{
    // Asks the server only in the last 600 s or once the time is up. Without a known end time
    // remainingSeconds_ is empty and nothing is sent.
    if (!model_.joined_ || !remainingSeconds_ || *remainingSeconds_ > 600)
        return done();
    ++pollsInFlight_;
    model_.backends_.api.roomInfo(
        model_.join_.info.meetingNo,
        [model = Model(&model_), run = running_, done](const MeetingNativeApi::Result<MeetingNative::Info> &answer) {
            // Counted down before the run is checked, so a stopped poll does not leave the count
            // too high.
            if (model)
                --model->clock_.pollsInFlight_;
            // A poll stopped while it waited changes nothing: the room may be showing its end card.
            if (!model || run->cancelled())
                return;
            if (!answer.ok())
                return done();
            const MeetingNative::Info &info = answer.value();
            if (info.status == QLatin1String("ended") || info.status == QLatin1String("cancelled")) {
                model->finish(QStringLiteral("会议已结束"));
                return done();
            }
            auto &joinInfo = model->join_.info;
            if (info.endAt > 0 && info.endAt != joinInfo.endAt) {
                auto &clock = model->clock_;
                // Saved before the overwrite to tell an extension from a shorter end, which is
                // taken over without a notice.
                const std::int64_t oldEnd = joinInfo.endAt;
                joinInfo.endAt = info.endAt;
                joinInfo.extendedMinutes = info.extendedMinutes;
                if (info.serverTime > 0) {
                    joinInfo.serverTime = info.serverTime;
                    clock.learnServerTime(info.serverTime);
                }
                if (info.endAt > oldEnd && !model->leaving_) {
                    model->showNotice(QStringLiteral("会议已延时,新的结束时间 ") +
                                      MeetingNativeApi::timeText(info.endAt));
                    model->notify();
                }
                // Forgets the old marks so the new end gets its own notice and prompt.
                clock.endMarks_ = {};
                clock.endReminderDue_ = false;
                model->notify();
            }
            done();
        });
}

void MeetingNativeRoomClock::keepBotsAlive(Done done)
{
    // Not joined any more: the task ends for good.
    if (!model_.joined_)
        return;
    const auto &join = model_.join_;
    if (join.token.isEmpty())
        return done();
    ++pollsInFlight_;
    model_.backends_.api.recordingEnsure(
        join.info.meetingNo, join.token, [model = Model(&model_), run = running_, done](std::optional<bool> recording) {
            if (model)
                --model->clock_.pollsInFlight_;
            if (!model || run->cancelled())
                return;
            if (recording)
                model->recording_ = *recording;
            // The second request starts after the first reply and is counted by itself; done waits
            // for both, so the 60 s run from the last reply.
            ++model->clock_.pollsInFlight_;
            model->backends_.api.asrEnsure(model->join_.info.meetingNo, model->join_.token,
                                           [model, run, done](std::optional<bool> asr) {
                                               if (model)
                                                   --model->clock_.pollsInFlight_;
                                               if (!model || run->cancelled())
                                                   return;
                                               if (asr)
                                                   model->asrOn_ = *asr;
                                               model->notify();
                                               done();
                                           });
        });
}

void MeetingNativeRoomClock::reportLeavePresence()
{
    const auto &join = model_.join_;
    if (!join.capabilities.videoDemand || join.token.isEmpty())
        return;
    // Sent regardless of demandInFlight_ and joined_, so neither holds back this report. It says
    // nothing is watched, the camera is off and the window hidden, and the reply is ignored.
    model_.backends_.api.sendVisibility(join.info.meetingNo, join.token, {}, false, false, true,
                                        [](const MeetingNative::VideoDemandReply &) {});
}

void MeetingNativeRoomClock::learnServerTime(std::int64_t serverTime)
{
    // A serverTime of 1000 at a local 998500 ms gives an offset of 1500, which tick adds to the
    // local time.
    if (serverTime > 0)
        serverOffsetMs_ = serverTime * 1000 - nowMs();
}

void MeetingNativeRoomClock::resetNetwork()
{
    networkMonitor_.reset();
    networkWarning_ = false;
}
