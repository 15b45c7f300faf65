#pragma once

#include "app/Classroom/ViewController/RepeatingTimer.h"

#include <QObject>

#include <chrono>

class ClassroomViewController;

// The class's presence report: every 5 s, from one period after the join, while the timer lives;
// each reply that passes its checks goes to the controller. A kick or the teardown stops it, and
// once the teardown has run it never starts again.
class ClassroomHeartbeat final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval {5000};

    explicit ClassroomHeartbeat(ClassroomViewController &controller);

    bool running() const { return timer_.running(); }
    void start();
    void stop() { timer_.stop(); }

private:
    void tick();

    ClassroomViewController &controller_;
    RepeatingTimer timer_;
};
