#pragma once

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <utility>

namespace qv::devserver {

// The stamped annotation events a relay keeps for joins that resume, oldest first, within a count
// and a size: the oldest go first, and an event larger than the whole size is passed on, not kept.
class RelayEventHistory {
public:
    RelayEventHistory(std::size_t maxEvents, qint64 maxBytes)
        : maxEvents_(maxEvents)
        , maxBytes_(maxBytes)
    {}

    void add(std::int64_t seq, const QByteArray &text)
    {
        if (text.size() > maxBytes_)
            return;
        events_.emplace_back(seq, text);
        bytes_ += text.size();
        while (events_.size() > maxEvents_ || bytes_ > maxBytes_) {
            bytes_ -= events_.front().second.size();
            events_.pop_front();
        }
    }
    void clear()
    {
        events_.clear();
        bytes_ = 0;
    }
    auto begin() const { return events_.begin(); }
    auto end() const { return events_.end(); }

private:
    std::size_t maxEvents_;
    qint64 maxBytes_;
    std::deque<std::pair<std::int64_t, QByteArray>> events_; // seq, stamped text
    qint64 bytes_ = 0;
};

} // namespace qv::devserver
