#pragma once

#include "livekit/ErrorCode.h"
#include "livekit/core/RoomTransport.h"

#include <mutex>

namespace livekit::detail {

class RoomCore;

// Turns a caller's completion and executor into a transport-style callback that may run on any
// thread: the completion then runs on `where`. An empty completion gives a callback that does nothing.
template <class T> Done<T> bindCompletion(Completion<T> completion, qv::Executor &where)
{
    return [completion = std::move(completion), where = &where](qv::Result<T> result) {
        if (completion)
            where->post([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
    };
}

// How participants, publications, tracks, writers and transport listeners reach their room. The
// room detaches it when it goes away; calls after that find nothing. Work done under the handle
// must not block (it posts to the room's queue or copies a pointer), because backends call in
// while holding their own locks.
class CoreHandle {
public:
    explicit CoreHandle(RoomCore &core)
        : core_(&core)
    {}

    // Runs `f` with the room unless it is gone; says whether it ran.
    template <class F> bool with(F &&f)
    {
        std::lock_guard guard(lock_);
        if (!core_)
            return false;
        f(*core_);
        return true;
    }

    // Like with(), but fails `done` when the room is gone.
    template <class T, class F> void call(Done<T> done, F &&f)
    {
        if (!with(std::forward<F>(f)) && done)
            done(makeError(ErrorCode::NotConnected, QStringLiteral("the room no longer exists")));
    }

    // Once this returns, no call is inside the room.
    void detach()
    {
        std::lock_guard guard(lock_);
        core_ = nullptr;
    }

private:
    std::mutex lock_;
    RoomCore *core_;
};

} // namespace livekit::detail
