#pragma once

// Keeps the display lit and the system out of idle sleep while the local screen is shared: a
// sleeping display turns the shared picture black. Held or not, with no count of holders: one
// release() ends the hold for every caller. Callable from any thread; failures are logged and the
// share goes on.
class DisplaySleepGuard {
public:
    DisplaySleepGuard() = delete;

    // Takes both holds unless the display hold is already there. A system hold left from an
    // earlier partial failure is given back first, so it cannot leak.
    static void acquire();
    // Gives back whichever hold is there.
    static void release();
};
