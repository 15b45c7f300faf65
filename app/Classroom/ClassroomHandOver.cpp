/*
 * Puts a placeholder class view into the home window as its central widget and remembers it, so
 * later callers can ask for the current one and get null once it has been deleted.
 */
#include "app/Classroom/ClassroomHandOver.h"

#include "app/Classroom/ClassroomStandIn.h"
#include "platform/base/DebugLog.h"

#include <QMainWindow>
#include <QPointer>

namespace {

QPointer<QWidget> &currentClassroom()
{
    static QPointer<QWidget> classroom;
    return classroom;
}

} // namespace

QWidget *quorvanePresentClassroom(const ClassroomLaunch &launch, QMainWindow *window)
{
    auto *classroom = new ClassroomStandIn(launch);
    // Taken out first, the old content is not deleted by setCentralWidget; it is hidden because a
    // widget without a parent would be a window of its own.
    if (QWidget *previous = window->takeCentralWidget())
        previous->hide();
    window->setCentralWidget(classroom);
    currentClassroom() = classroom;
    quorvaneDebugLog(QStringLiteral("classroom: stand-in roomId=") + launch.roomId + QStringLiteral(" uid=") +
                     QString::number(launch.uid) + QStringLiteral(" role=") +
                     (launch.role == Quorvane::Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT")) +
                     QStringLiteral(" share=") +
                     (launch.resumeShareSelection ? launch.resumeShareSelection->persistKey() : QString()));
    return classroom;
}

QWidget *quorvaneCurrentClassroom()
{
    return currentClassroom();
}
