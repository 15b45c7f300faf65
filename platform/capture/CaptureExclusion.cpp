#include "platform/capture/CaptureExclusion.h"

#include <algorithm>
#include <mutex>

namespace qv::capture {
namespace {

std::mutex &markedLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::uint32_t> &marked()
{
    static std::vector<std::uint32_t> windows;
    return windows;
}

} // namespace

void setLeftOutOfCapture(std::uint32_t windowId, bool leftOut)
{
    std::lock_guard guard(markedLock());
    auto &windows = marked();
    const auto it = std::ranges::find(windows, windowId);
    if (leftOut && it == windows.end())
        windows.push_back(windowId);
    else if (!leftOut && it != windows.end())
        windows.erase(it);
}

std::vector<std::uint32_t> windowsLeftOutOfCapture()
{
    std::lock_guard guard(markedLock());
    return marked();
}

} // namespace qv::capture
