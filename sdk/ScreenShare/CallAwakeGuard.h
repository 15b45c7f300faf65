#pragma once

// Keeps the display lit and the system out of idle sleep while at least one call of the process
// (a class, a meeting, a socket meeting) is live: a count of holders over one pair of holds, so
// overlapping calls share them and the last to end lets the system sleep. Each holder pairs its own
// acquire() and release(). Callable from any thread; failures are logged and the call goes on.
class CallAwakeGuard {
public:
    CallAwakeGuard() = delete;

    static void acquire();
    // At a count of 0 it does nothing.
    static void release();
};
