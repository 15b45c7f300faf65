#pragma once

#include "platform/base/Executor.h"

#include <memory>
#include <mutex>

namespace livekit::network {

// Carries callbacks from libwebrtc's threads to the executor an owner lives on, and drops them
// once the owner detached. The owner is destroyed on that executor, so an event that found it
// runs to the end with it alive.
template <class Owner> class ExecutorBridge : public std::enable_shared_from_this<ExecutorBridge<Owner>> {
public:
    ExecutorBridge(Owner *owner, qv::Executor &where)
        : owner_(owner)
        , where_(where)
    {}

    void detach()
    {
        std::lock_guard guard(lock_);
        owner_ = nullptr;
    }

    template <class F> void post(F event)
    {
        where_.post([self = this->weak_from_this(), event = std::move(event)]() mutable {
            const auto bridge = self.lock();
            if (!bridge)
                return;
            Owner *owner = nullptr;
            {
                std::lock_guard guard(bridge->lock_);
                owner = bridge->owner_;
            }
            if (owner)
                event(*owner);
        });
    }

private:
    std::mutex lock_;
    Owner *owner_;
    qv::Executor &where_;
};

} // namespace livekit::network
