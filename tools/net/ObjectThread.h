#pragma once

#include "platform/base/Executor.h"

#include <QObject>
#include <QThread>

namespace qv::net {

// The thread a server object lives on, as the Executor its scheduled tasks run on; what is posted
// to it dies with the object.
class ObjectThread final : public Executor {
public:
    explicit ObjectThread(QObject &object)
        : object_(object)
    {}
    void post(std::function<void()> task) override
    {
        QMetaObject::invokeMethod(&object_, std::move(task), Qt::QueuedConnection);
    }
    bool isCurrent() const override { return QThread::currentThread() == object_.thread(); }
    QObject *context() const override { return &object_; }

private:
    QObject &object_;
};

} // namespace qv::net
