#pragma once

#include <QObject>

#include <deque>
#include <mutex>
#include <optional>

namespace qv {

// The signals of an EventStream (a template cannot carry Q_OBJECT itself).
class EventStreamSignals : public QObject {
    Q_OBJECT
signals:
    // An event can be taken (emitted once per pushed event).
    void ready();
    // The stream has been finished; events still buffered can be taken.
    void ended();
};

// A bounded stream of values from a producer to one reader: holds at most `capacity` untaken
// values and drops the oldest when a new one arrives at a full buffer.
template <class T> class EventStream final : public EventStreamSignals {
public:
    explicit EventStream(std::size_t capacity)
        : capacity_(capacity)
    {}

    void push(T value)
    {
        {
            std::lock_guard guard(lock_);
            if (finished_)
                return;
            if (buffer_.size() == capacity_)
                buffer_.pop_front();
            buffer_.push_back(std::move(value));
        }
        emit ready();
    }

    // The oldest untaken value, or nothing when the buffer is empty.
    std::optional<T> take()
    {
        std::lock_guard guard(lock_);
        if (buffer_.empty())
            return std::nullopt;
        T value = std::move(buffer_.front());
        buffer_.pop_front();
        return value;
    }

    void finish()
    {
        {
            std::lock_guard guard(lock_);
            if (finished_)
                return;
            finished_ = true;
        }
        emit ended();
    }

    bool isFinished() const
    {
        std::lock_guard guard(lock_);
        return finished_;
    }

    std::size_t pending() const
    {
        std::lock_guard guard(lock_);
        return buffer_.size();
    }

private:
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::deque<T> buffer_;
    bool finished_ = false;
};

} // namespace qv
