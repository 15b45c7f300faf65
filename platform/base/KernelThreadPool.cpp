/*
 * Splits a range of rows into chunks that the calling thread and the waiting workers take in turn
 * from a shared counter. The job's fields are guarded by lock_, which is released while a chunk
 * runs. Each call raises generation_ to wake the workers, then waits until no chunk is running.
 */
#include "platform/base/KernelThreadPool.h"

#include <algorithm>

namespace qv {

KernelThreadPool &KernelThreadPool::shared()
{
    // Four threads at most: the segmenter shares the machine with the camera, the encoders and the UI.
    static KernelThreadPool pool(std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 3));
    return pool;
}

KernelThreadPool::KernelThreadPool(int workers)
{
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { work(); });
}

KernelThreadPool::~KernelThreadPool()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

// With 3 workers and a count of 480, a chunk is 480 / (4 * 4) = 30 rows. The body must not call
// parallelFor() on the same pool: callLock_ is still held, so it would wait forever.
void KernelThreadPool::parallelFor(int count, const std::function<void(int, int)> &body)
{
    if (count <= 0)
        return;
    if (threads_.empty() || count == 1) {
        body(0, count);
        return;
    }
    const std::lock_guard call(callLock_);
    std::unique_lock guard(lock_);
    body_ = &body;
    count_ = count;
    next_ = 0;
    // A few chunks per thread even out rows of unequal cost without much locking.
    chunk_ = std::max(1, count / (int(threads_.size() + 1) * 4));
    running_ = 0;
    ++generation_;
    wake_.notify_all();
    while (next_ < count_) {
        const int begin = next_;
        const int end = std::min(count_, begin + chunk_);
        next_ = end;
        ++running_;
        guard.unlock();
        body(begin, end);
        guard.lock();
        --running_;
    }
    // The counter may be used up while workers still run their last chunks, and those use the
    // caller's body.
    done_.wait(guard, [this] { return running_ == 0; });
    body_ = nullptr;
}

void KernelThreadPool::work()
{
    unsigned seen = 0;
    std::unique_lock guard(lock_);
    for (;;) {
        // A worker that wakes after the job has ended finds body_ null and goes on waiting.
        wake_.wait(guard, [&] { return stopping_ || (generation_ != seen && body_); });
        if (stopping_)
            return;
        seen = generation_;
        while (body_ && next_ < count_) {
            const int begin = next_;
            const int end = std::min(count_, begin + chunk_);
            next_ = end;
            ++running_;
            const auto *body = body_;
            guard.unlock();
            (*body)(begin, end);
            guard.lock();
            if (--running_ == 0 && next_ >= count_)
                done_.notify_all();
        }
    }
}

} // namespace qv
