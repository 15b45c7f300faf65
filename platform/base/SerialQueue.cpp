#include "platform/base/SerialQueue.h"

#include "platform/base/AltSignalStack.h"
#include "platform/base/Scheduler.h"

namespace qv {

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label))
{
    thread_.setObjectName(label_);
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // A crash on the queue's thread, a stack overflow too, still reaches the fatal-signal handler.
    QObject::connect(&thread_, &QThread::started, &thread_, &installAltSignalStack, Qt::DirectConnection);
    // The context and every Qt object a task parented to it die on the queue's own thread.
    QObject::connect(
        &thread_, &QThread::finished, &thread_,
        [this] {
            delete context_;
            context_ = nullptr;
        },
        Qt::DirectConnection);
    thread_.start();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
        // Posted after every earlier task, so the queue drains before its loop ends.
        QMetaObject::invokeMethod(
            context_, [this] { thread_.quit(); }, Qt::QueuedConnection);
    }
    thread_.wait();
}

void SerialQueue::post(std::function<void()> task)
{
    std::lock_guard lock(stopMutex_);
    if (stopping_ && !isCurrent())
        return;
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == &thread_;
}

void SerialQueue::asyncAfter(Scheduler &scheduler, std::chrono::milliseconds delay, std::function<void()> task)
{
    scheduler.after(delay, *this, std::move(task));
}

} // namespace qv
