/*
 * Sends the user's seat on a repeating timer and hands each reply to the controller.
 */
#include "app/Classroom/ViewController/ClassroomHeartbeat.h"

#include "app/Classroom/ClassroomViewController.h"
#include "platform/base/DebugLog.h"

ClassroomHeartbeat::ClassroomHeartbeat(ClassroomViewController &controller)
    : controller_(controller)
    , timer_(controller.scheduler())
{}

void ClassroomHeartbeat::start()
{
    // A join reported after the teardown would otherwise beat for a user who has left.
    if (timer_.running() || controller_.session().engineTeardownDone)
        return;
    timer_.start(kInterval, [this] { tick(); });
    quorvaneDebugLog(QStringLiteral("heartbeat started (every %1s)").arg(kInterval.count() / 1000));
}

void ClassroomHeartbeat::tick()
{
    // The uid is read anew for every beat, so one changed by a later join goes out with the next
    // report.
    ClassroomSeat seat = controller_.seat();
    seat.uid = controller_.session().localUid;
    // A reply may arrive after this object is gone and is then dropped. Stopping the timer does
    // not discard a reply still on its way.
    QPointer<ClassroomHeartbeat> guard(this);
    controller_.reports().heartbeat(seat, [guard](const HeartbeatReply &reply) {
        if (guard)
            guard->controller_.applyHeartbeat(reply);
    });
}
