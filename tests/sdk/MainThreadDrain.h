#pragma once

#include "platform/base/Executor.h"
#include "tests/fixtures/Wait.h"

namespace qv::test {

// Runs the main thread's event loop until everything posted to it before this call has run.
inline bool drainMainThread()
{
    bool reached = false;
    onMain([&reached] { reached = true; });
    return waitUntil([&reached] { return reached; });
}

} // namespace qv::test
