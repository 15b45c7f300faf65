#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>

namespace RoomSignaling {

// A receiver's duplicate filter: a key offered again within `windowMs` of its last offer is a
// duplicate, and every duplicate extends the window. At most `maxEntries` keys are remembered;
// the oldest-stored key is forgotten first, however recently it was offered. Shared by all the
// receiver's threads.
class DedupWindow final {
public:
    // What every receiver of room data uses, one window for both topics.
    static constexpr std::int64_t receiverWindowMs = 800;
    static constexpr int receiverMaxEntries = 256;

    DedupWindow(std::int64_t windowMs, int maxEntries);

    // True when the caller should handle the message. `now` is the caller's time in milliseconds;
    // a time earlier than the stored one never counts as a duplicate. The empty key is always
    // accepted and never stored.
    bool accept(const QString &key, std::int64_t now);
    void clear();

    std::int64_t windowMs() const { return windowMs_; }
    int maxEntries() const { return maxEntries_; }

private:
    const std::int64_t windowMs_;
    const int maxEntries_;
    std::mutex lock_;
    QHash<QString, std::int64_t> seen_; // guarded by lock_: key -> time last offered
    std::deque<QString> order_;         // guarded by lock_: keys in order first stored
};

} // namespace RoomSignaling
