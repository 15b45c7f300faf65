/*
 * Holds two process-wide tables, the window ids left out of captures and the non-zero window
 * levels. One mutex guards both, and the public functions hold it for their whole access and
 * return copies, so no reference to a table escapes.
 */
#include "platform/capture/CaptureExclusion.h"

#include <algorithm>
#include <map>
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

std::map<std::uint32_t, int> &levels()
{
    static std::map<std::uint32_t, int> recorded;
    return recorded;
}

} // namespace

void setLeftOutOfCapture(std::uint32_t windowId, bool leftOut)
{
    std::lock_guard guard(markedLock());
    auto &windows = marked();
    const auto it = std::ranges::find(windows, windowId);
    // Marks are not counted: marking a window twice keeps one entry, and one unmark removes it.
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

void recordWindowLevel(std::uint32_t windowId, int level)
{
    std::lock_guard guard(markedLock());
    // Zero is stored as absence, which is also what the lookup reports for an unknown id.
    if (level == 0)
        levels().erase(windowId);
    else
        levels()[windowId] = level;
}

int recordedWindowLevel(std::uint32_t windowId)
{
    std::lock_guard guard(markedLock());
    const auto it = levels().find(windowId);
    return it == levels().end() ? 0 : it->second;
}

} // namespace qv::capture
