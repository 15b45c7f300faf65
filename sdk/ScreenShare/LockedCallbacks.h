#pragma once

#include <functional>
#include <mutex>

namespace Quorvane {

// A record of callbacks that owners set from any thread and the transport reads from its own: each
// read hands out a copy, so a callback runs outside the lock.
template <class Fields> class LockedCallbacks {
public:
    template <class Callback> Callback get(Callback Fields::*member) const
    {
        std::lock_guard guard(lock_);
        return fields_.*member;
    }
    template <class Callback> void set(Callback Fields::*member, Callback callback)
    {
        std::lock_guard guard(lock_);
        fields_.*member = std::move(callback);
    }
    Fields snapshot() const
    {
        std::lock_guard guard(lock_);
        return fields_;
    }
    // Several changes under one hold of the lock.
    void update(const std::function<void(Fields &)> &change)
    {
        std::lock_guard guard(lock_);
        change(fields_);
    }

private:
    mutable std::mutex lock_;
    Fields fields_;
};

} // namespace Quorvane
