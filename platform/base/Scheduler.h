#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qv {

class Executor;

// A scheduled task that can be called off before it runs. Cancelling from any thread is safe;
// a task already running is not interrupted.
class TimerToken {
public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_ {false};
};
using TimerHandle = std::shared_ptr<TimerToken>;

// Every delay, retry, timeout and periodic timer goes through a Scheduler. The live one uses Qt
// timers; the test twin (tests/fixtures/VirtualTime.h) runs tasks when virtual time is advanced.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `task` on `where` once `delay` has passed, unless the returned handle is cancelled first.
    virtual TimerHandle after(std::chrono::milliseconds delay, Executor &where, std::function<void()> task) = 0;
};

class QtScheduler final : public Scheduler {
public:
    TimerHandle after(std::chrono::milliseconds delay, Executor &where, std::function<void()> task) override;

    static QtScheduler &shared();
};

} // namespace qv
