#pragma once

#include "platform/base/Scheduler.h"

#include <chrono>

// Runs the main event loop for `span`, a nested loop that a timer of `scheduler` ends, so that
// layouts, painting, timers and posted work proceed while a snapshot or a self-check waits.
void runMainLoopFor(std::chrono::milliseconds span, qv::Scheduler &scheduler);
