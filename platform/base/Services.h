#pragma once

#include "platform/base/Clock.h"
#include "platform/base/HttpClient.h"
#include "platform/base/Scheduler.h"

namespace qv {

// What engines and services are given instead of reaching for globals: the clock, the scheduler
// and the HTTP client. Tests swap all three at once for their virtual-time twins.
struct Services {
    Clock &clock;
    Scheduler &scheduler;
    HttpClient &http;

    static Services live() { return {SystemClock::shared(), QtScheduler::shared(), HttpClient::shared()}; }
};

} // namespace qv
