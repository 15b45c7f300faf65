#include "sdk/DedupWindow.h"

#include <algorithm>

namespace RoomSignaling {

DedupWindow::DedupWindow(std::int64_t windowMs, int maxEntries)
    : windowMs_(windowMs)
    , maxEntries_(maxEntries)
{}

bool DedupWindow::accept(const QString &key, std::int64_t now)
{
    if (key.isEmpty())
        return true;
    std::lock_guard guard(lock_);
    const auto it = seen_.find(key);
    if (it != seen_.end()) {
        const std::int64_t last = *it;
        // Unsigned difference: exact for any now >= last, where the signed one could overflow.
        const bool duplicate =
            now >= last && windowMs_ >= 0 && std::uint64_t(now) - std::uint64_t(last) <= std::uint64_t(windowMs_);
        *it = now;
        // A stale key keeps its first place in the order.
        return !duplicate;
    }
    seen_.insert(key, now);
    order_.push_back(key);
    while (seen_.size() > std::max(maxEntries_, 0) && !order_.empty()) {
        seen_.remove(order_.front());
        order_.pop_front();
    }
    return true;
}

void DedupWindow::clear()
{
    std::lock_guard guard(lock_);
    seen_.clear();
    order_.clear();
}

} // namespace RoomSignaling
