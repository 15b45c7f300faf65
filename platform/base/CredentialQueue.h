#pragma once

#include "platform/base/CredentialStore.h"
#include "platform/base/Result.h"
#include "platform/base/WeakRef.h"

#include <QByteArray>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace qv {

class Scheduler;

// Runs credential work so that nothing on the main thread waits for it. A Secret Service may hold
// a call until a person answers a prompt, so its work (and a store's first call, which may still
// ask the service whether to use it) runs on the store's service thread, and the main thread gets
// a time-out error once `timeout` has passed without an answer; the owner-only file is local and
// never prompts, so its work runs at once, inline, when no other work is out. One piece of work
// at a time, in order; completions run on the main thread. The store outlives any work still out.
// Main thread only.
class CredentialQueue : public Trackable {
public:
    static constexpr std::chrono::seconds kAnswerTimeout {3};
    // The error domain and code of a time-out.
    static constexpr const char *kDomain = "CredentialQueue";
    static constexpr std::int64_t kTimedOut = 1;

    using Answer = Result<std::optional<QByteArray>>;
    // Runs where the store may be called; the answer goes to the completion.
    using Work = std::function<Answer(CredentialStore &)>;

    CredentialQueue(CredentialStore &store, Scheduler &scheduler, std::chrono::milliseconds timeout = kAnswerTimeout);

    // True while work is queued or a call has not come back, timed out or not.
    bool busy() const { return running_ || !waiting_.empty(); }
    void run(Work work, std::function<void(Answer)> done);

private:
    struct Job {
        Work work;
        std::function<void(Answer)> done;
    };
    void startNext();

    CredentialStore &store_;
    Scheduler &scheduler_;
    std::chrono::milliseconds timeout_;
    std::deque<Job> waiting_;
    bool running_ = false;
};

} // namespace qv
