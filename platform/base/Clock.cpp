/*
 * Backs Clock with the standard library's system and steady clocks, stateless behind one shared
 * instance.
 */
#include "platform/base/Clock.h"

#include <chrono>

namespace qv {

std::int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::monotonicMs() const
{
    using namespace std::chrono;
    // The cast truncates: 1.9 ms reads as 1.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SystemClock &SystemClock::shared()
{
    // Initialised once, on first call, even when threads race.
    static SystemClock clock;
    return clock;
}

} // namespace qv
