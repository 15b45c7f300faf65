/*
 * Turns the warning on after 5000 ms bad, off after more than 7999 ms good.
 */
#include "app/Shared/LocalNetworkQualityMonitor.h"

bool LocalNetworkQualityMonitor::tick(std::int64_t nowMs)
{
    if (!isWarningVisible)
        isWarningVisible = badSinceMs && nowMs - *badSinceMs >= 5000;
    else
        isWarningVisible = !goodSinceMs || nowMs - *goodSinceMs <= 7999;
    return isWarningVisible;
}
