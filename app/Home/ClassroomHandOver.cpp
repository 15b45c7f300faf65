#include "app/Home/ClassroomHandOver.h"

#include "app/Classroom/ClassroomViewController.h"
#include "platform/base/DebugLog.h"

#include <QMainWindow>

QWidget *quorvanePresentClassroom(const ClassroomLaunch &launch, QMainWindow *window)
{
    // setCentralWidget would delete the home view from under the callback that is handing over.
    if (QWidget *previous = window->takeCentralWidget())
        previous->hide();
    ClassroomViewController *classroom = ClassroomViewController::present(launch, *window);
    quorvaneDebugLog(QStringLiteral("classroom: present roomId=") + launch.roomId + QStringLiteral(" uid=") +
                     QString::number(launch.uid) + QStringLiteral(" role=") +
                     (launch.role == Quorvane::Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT")) +
                     QStringLiteral(" share=") +
                     (launch.resumeShareSelection ? launch.resumeShareSelection->persistKey() : QString()));
    return classroom->view();
}
