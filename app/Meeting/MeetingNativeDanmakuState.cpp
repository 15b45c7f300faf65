/*
 * Holds the list of comments on screen, from push to a timed removal. push cleans the text, asks
 * the scheduler for a lane, stores the item and starts its removal timer; clear undoes all of it.
 * Both report through changed, as does the timer.
 */
#include "app/Meeting/MeetingNativeDanmakuState.h"

#include "app/Meeting/MeetingNativeReaders.h"
#include "platform/base/Executor.h"
#include "platform/base/Text.h"

#include <chrono>

namespace {

// How long a comment stays after it starts to move: the time it takes to cross the stage.
constexpr std::int64_t flightMs = 7200;

} // namespace

MeetingNativeDanmakuState::MeetingNativeDanmakuState(qv::Scheduler &timers)
    : timers_(timers)
{}

void MeetingNativeDanmakuState::push(const QString &name, const QString &text, bool own, bool join, std::int64_t nowMs)
{
    const QString body = MeetingNative::fullTrimmed(text);
    if (body.isEmpty())
        return;
    // The text is checked before this call because a successful allocate books the lane.
    const std::optional<MeetingNativeDanmakuScheduler::Slot> slot = scheduler_.allocate(nowMs);
    if (!slot)
        return;
    const QString sender = MeetingNative::fullTrimmed(name);
    const MeetingNativeDanmakuItem item {
        nextId_++,
        qv::text::clipGraphemes(sender.isEmpty() ? QStringLiteral(u"参会人") : sender, 24),
        qv::text::clipGraphemes(body, 140),
        own,
        join,
        slot->lane,
        slot->delayMs};
    items_.push_back(item);
    // The oldest items give way first. Their timers still run, find no such id and only report a
    // change.
    if (items_.size() > maxItems)
        items_.erase(items_.begin(), items_.end() - static_cast<std::ptrdiff_t>(maxItems));
    changed();

    const qv::WeakRef<MeetingNativeDanmakuState> self(this);
    // With a delay of 1000 the timer fires after 8200 ms. The weak reference lets it outlive this
    // object.
    cleanupWork_.push_back(
        timers_.after(std::chrono::milliseconds(slot->delayMs + flightMs), qv::mainExecutor(), [self, item] {
            MeetingNativeDanmakuState *state = self.get();
            if (!state)
                return;
            std::erase_if(state->items_, [&](const MeetingNativeDanmakuItem &shown) { return shown.id == item.id; });
            state->changed();
        }));
}

void MeetingNativeDanmakuState::clear()
{
    for (const qv::TimerHandle &work : cleanupWork_)
        if (work)
            work->cancel();
    cleanupWork_.clear();
    items_.clear();
    // Zero lies before any current time, so the next comment on each lane starts without a wait.
    std::fill(scheduler_.readyAt.begin(), scheduler_.readyAt.end(), 0);
    changed();
}

void MeetingNativeDanmakuState::changed()
{
    if (onChange)
        onChange();
}
