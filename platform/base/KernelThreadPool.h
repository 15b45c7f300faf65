#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// The worker threads that image kernels (person segmentation, the screen capture's compositing)
// split their rows over. One pool serves the whole process, so two cameras and a share do not
// start a set of threads each; the calling thread takes a share of the work too, so a call made
// from a thread with a small stack only needs the stack of the kernels' own loops.
class KernelThreadPool {
public:
    static KernelThreadPool &shared();

    explicit KernelThreadPool(int workers);
    ~KernelThreadPool();
    KernelThreadPool(const KernelThreadPool &) = delete;
    KernelThreadPool &operator=(const KernelThreadPool &) = delete;

    // Calls body(begin, end) over disjoint ranges that together cover [0, count) and returns when
    // all have run. Calls from several threads at once take turns.
    void parallelFor(int count, const std::function<void(int begin, int end)> &body);

private:
    void work();

    std::vector<std::thread> threads_;
    std::mutex callLock_; // one parallelFor at a time
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int, int)> *body_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int chunk_ = 1;
    int running_ = 0;
    unsigned generation_ = 0;
    bool stopping_ = false;
};

} // namespace qv
