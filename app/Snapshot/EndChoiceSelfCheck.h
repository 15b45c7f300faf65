#pragma once

#include "app/Classroom/ClassroomLaunch.h"
#include "app/Shared/Snapshot/SelfCheckTally.h"

#include <chrono>
#include <functional>

class ClassroomViewController;

// Proves unattended that the host's end-of-class choice behaves as a modal card: once shown it is
// visible, above the share chrome (level 1002), takes clicks and has finished its entrance fully
// opaque; "再想想" takes it away and lets clicks through; and a card left invisible is removed
// by its watchdog. Every line goes to standard error, "Quorvane: endchoice-check …".
namespace EndChoiceSelfCheck {

struct Outcome {
    bool built = false; // the dialog came up at all; nothing was evaluated otherwise
    SelfCheckTally tally;
};

using Wait = std::function<void(std::chrono::milliseconds)>;

// The offline host classroom of the check ("UI-CHECK", uid 1, placeholder LiveKit host).
ClassroomLaunch sampleLaunch();

// The three groups of expectations on `classroom`, whose view was loaded but never shown.
Outcome check(ClassroomViewController &classroom, const Wait &wait, const SelfCheckTally::Log &log);

// The whole check with a host window and the sample classroom: exit code 0 when all fourteen
// expectations held, 1 otherwise. Marks the clean exit once the expectations were evaluated.
int run();

} // namespace EndChoiceSelfCheck
