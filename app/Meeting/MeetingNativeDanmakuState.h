#pragma once

#include "app/Meeting/MeetingNativeDanmakuScheduler.h"
#include "platform/base/Scheduler.h"
#include "platform/base/WeakRef.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct MeetingNativeDanmakuItem {
    int id = 0;
    QString name;
    QString text;
    bool own = false;  // sent by the local user
    bool join = false; // a join notice rather than a chat message
    int lane = 0;
    std::int64_t delayMs = 0; // wait before the comment starts to move

    bool operator==(const MeetingNativeDanmakuItem &) const = default;
};

// The bullet comments on screen. The room model and the classroom each own one; the live layer
// adds a flying label for every new item id and drops the labels of ids that are gone. Main
// thread only.
class MeetingNativeDanmakuState : public qv::Trackable {
public:
    static constexpr std::size_t maxItems = 24;

    // Removal timers run on the main thread through `timers`.
    explicit MeetingNativeDanmakuState(qv::Scheduler &timers = qv::QtScheduler::shared());

    // Called after every change, removals included.
    std::function<void()> onChange;

    const std::vector<MeetingNativeDanmakuItem> &items() const { return items_; }
    const MeetingNativeDanmakuScheduler &scheduler() const { return scheduler_; }
    int nextId() const { return nextId_; }

    // Adds a comment at `nowMs` (ms since 1970) unless its text is blank or every lane is too far
    // behind; it leaves the screen its delay plus 7.2 s later.
    void push(const QString &name, const QString &text, bool own, bool join, std::int64_t nowMs);
    // Removes everything at once and frees every lane; ids keep counting.
    void clear();

private:
    void changed();

    qv::Scheduler &timers_;
    std::vector<MeetingNativeDanmakuItem> items_;
    MeetingNativeDanmakuScheduler scheduler_ {5, 1400, 2500};
    int nextId_ = 0;
    std::vector<qv::TimerHandle> cleanupWork_;
};
