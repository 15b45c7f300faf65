#pragma once

#include "app/Classroom/ClassroomLaunch.h"

#include <QRect>
#include <QString>

class ClassroomViewController;

// -shareVideosDragCheck: in the real floating windows of a host's share mode, the videos panel
// and its handles follow drags sent through the toggle window's QWindow (which hit-tests and grabs
// as for X server input), the bar window stays on the panel's top strip, the chevron folds the
// panel into the capsule, and a click on the capsule unfolds it where it was dragged. Nine
// expectations, each logged; waits are nested event loops ended by the classroom's Scheduler. The
// expectations keep the y-up numbers they are stated in: each delta and shift is turned top-left
// once, where it meets the views. Main thread.
class ClassroomShareVideosDragCheck final {
public:
    struct Result {
        bool passed = false;
        QString detail;
        int checks = 0;
    };
    static inline const QString kMissing = QStringLiteral("覆盖层窗口没建出来");
    static constexpr int kChecks = 9;

    // The check's sample classroom: host uid 1 of "UI-CHECK", offline.
    static ClassroomLaunch launch();

    explicit ClassroomShareVideosDragCheck(ClassroomViewController &controller);

    // `area`: the usable frame of the main screen, none without one.
    Result run(const QRect &area);

private:
    void pump(double seconds);

    ClassroomViewController &controller_;
};
