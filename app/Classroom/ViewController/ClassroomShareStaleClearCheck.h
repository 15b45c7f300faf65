#pragma once

#include <QString>

class ClassroomViewController;

// The participant-side check that a peer's last shared frame never outlives a share transition
// (the peer ends, the peer ends while this side still sends, a new share starts, this side starts
// sharing, the stage is laid out again) and that the receiving state follows the peer. It replays
// the share service's events on a classroom that joined nothing; progress goes to the debug log.
class ClassroomShareStaleClearCheck {
public:
    struct Result {
        bool passed = false;
        int checks = 0;
        QString detail; // the failure messages joined with " / ", or "全部通过"
    };

    static constexpr int kChecks = 8;

    static Result run(ClassroomViewController &classroom);
};
