#pragma once

#include "sdk/ScreenShare/ScreenShare.h"

#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace qv::test {

// The share service as the classroom tests see it: every start, stop and clear recorded, hooks
// for a test's own reaction, and, when asked, each start reported to the delegate at once, as a
// running service reports it.
class RecordingShare final : public Quorvane::ScreenShare {
public:
    std::vector<Quorvane::ScreenShareConfig> starts;
    int stops = 0;
    int clears = 0;
    bool reportsStart = false;
    std::function<void(const Quorvane::ScreenShareConfig &)> onStart;
    std::function<void()> onStop;
    std::function<QWidget *()> makeReceiveView;

    std::shared_ptr<Quorvane::ScreenShareDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<Quorvane::ScreenShareDelegate> &d) override { delegate_ = d; }
    void start(const Quorvane::ScreenShareConfig &config) override
    {
        starts.push_back(config);
        if (onStart)
            onStart(config);
        if (reportsStart)
            if (const auto d = delegate())
                d->onStart(*this);
    }
    void stop() override
    {
        ++stops;
        if (onStop)
            onStop();
    }
    QWidget *createReceiveView() override { return makeReceiveView ? makeReceiveView() : new QWidget; }
    void clearRemoteShare() override { ++clears; }

    int count(Quorvane::ScreenShareRole role) const
    {
        return int(std::ranges::count_if(starts, [role](const auto &c) { return c.role() == role; }));
    }
    Quorvane::ScreenShareDelegate &events() { return *delegate(); }

private:
    std::weak_ptr<Quorvane::ScreenShareDelegate> delegate_;
};

} // namespace qv::test
