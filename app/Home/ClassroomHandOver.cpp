#include "app/Home/ClassroomHandOver.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Home/HomeWindow.h"
#include "platform/base/DebugLog.h"

#include <QMainWindow>

QWidget *quorvanePresentClassroom(const ClassroomLaunch &launch, QMainWindow *window)
{
    // setCentralWidget would delete the home view from under the callback that is handing over.
    if (QWidget *previous = window->takeCentralWidget())
        previous->hide();
    // The class gives the window back to a fresh home view.
    ClassroomViewController::Environment environment = ClassroomViewController::Environment::live();
    environment.showHome = [](QMainWindow &home) { quorvaneInstallHomeView(home); };
    ClassroomViewController *classroom = ClassroomViewController::present(launch, *window, std::move(environment));
    quorvaneDebugLog(QStringLiteral("classroom: present roomId=") + launch.roomId + QStringLiteral(" uid=") +
                     QString::number(launch.uid) + QStringLiteral(" role=") +
                     (launch.role == Quorvane::Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT")) +
                     QStringLiteral(" share=") +
                     (launch.resumeShareSelection ? launch.resumeShareSelection->persistKey() : QString()));
    return classroom->view();
}
