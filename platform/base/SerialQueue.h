#pragma once

#include "platform/base/Executor.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>

namespace qv {

class Scheduler;

// A labelled FIFO queue with its own thread and Qt event loop, so tasks may own Qt objects
// (sockets, network managers, timers). Destroying the queue runs what was already posted, then
// joins the thread; declare a SerialQueue as the last member of the object whose state it touches.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return label_; }

    void post(std::function<void()> task) override;
    bool isCurrent() const override;
    QObject *context() const override { return context_; }

    void async(std::function<void()> task) { post(std::move(task)); }
    // Runs `task` on the queue and waits; inline when called from the queue itself.
    void sync(const std::function<void()> &task) { runSync(*this, task); }
    // Runs `task` on the queue after `delay`, through `scheduler` so tests can use virtual time.
    void asyncAfter(Scheduler &scheduler, std::chrono::milliseconds delay, std::function<void()> task);

private:
    QString label_;
    QThread thread_;
    QObject *context_ = nullptr; // lives on thread_, deleted there
    // Taken by every post and by the destructor's stop, so a post from another thread either lands
    // before the quit (and runs) or sees the stop (and drops): it never reaches a finished thread.
    std::mutex stopMutex_;
    bool stopping_ = false;
};

} // namespace qv
