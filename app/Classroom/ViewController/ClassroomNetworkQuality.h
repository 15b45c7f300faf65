#pragma once

#include "app/Classroom/ViewController/RepeatingTimer.h"
#include "app/Meeting/LocalNetworkQualityMonitor.h"
#include "sdk/QuorvaneTypes.h"

#include <QObject>

#include <chrono>
#include <memory>

class ClassroomViewController;
class NetworkQualityBannerWindow;

// The weak-network warning: while the engine is connected, the local user's transmit quality
// feeds the monitor's hysteresis (times from the monotonic clock) and a 1 s tick lets its
// thresholds pass without new reports; the banner window follows the answer.
class ClassroomNetworkQuality final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTick {1000};

    explicit ClassroomNetworkQuality(ClassroomViewController &controller);
    ~ClassroomNetworkQuality() override;

    const LocalNetworkQualityMonitor &monitor() const { return monitor_; }
    bool connected() const { return connected_; }
    bool monitoring() const { return timer_.running(); }
    NetworkQualityBannerWindow *bannerWindow() const { return banner_.get(); }
    bool bannerShown() const;

    // Connected or rejoined: reports count and the tick runs.
    void markConnectedAndStart();
    void start();
    // Monitoring off, both streaks forgotten, the banner hidden.
    void reset();
    void onQuality(std::uint64_t uid, Quorvane::NetworkQuality tx);
    void setBanner(bool visible);
    void positionBanner();

private:
    bool counts() const;

    ClassroomViewController &controller_;
    LocalNetworkQualityMonitor monitor_;
    bool connected_ = false;
    RepeatingTimer timer_;
    std::unique_ptr<NetworkQualityBannerWindow> banner_;
};
