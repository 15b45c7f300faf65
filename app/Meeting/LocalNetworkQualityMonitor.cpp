#include "app/Meeting/LocalNetworkQualityMonitor.h"

bool LocalNetworkQualityMonitor::tick(std::int64_t nowMs)
{
    if (!isWarningVisible) {
        if (!badSinceMs || nowMs - *badSinceMs < 5000)
            return false;
        isWarningVisible = true;
    }
    // A banner shown by this very tick is judged against the good run too, so an already long
    // recovery hides it again at once.
    isWarningVisible = !goodSinceMs || nowMs - *goodSinceMs <= 7999;
    return isWarningVisible;
}
