#include "app/Update/AppUpdateMeetingSurfaces.h"

#include "app/Account/MeetingLoginWindowController.h"
#include "app/Home/MeetingWindowManager.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <vector>

namespace AppUpdateMeetingSurfaces {

void close(MeetingWindowManager &windows)
{
    windows.closeAllForForceUpdate();
    // Collected first: closing one may destroy windows of the list.
    std::vector<QPointer<MeetingLoginWindowController>> logins;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (MeetingLoginWindowController *login = MeetingLoginWindowController::owning(window))
            logins.emplace_back(login);
    for (const QPointer<MeetingLoginWindowController> &login : logins) {
        if (!login)
            continue;
        // A sheet is ended on its parent by closing it, like a window of its own.
        login->systemClose();
    }
}

} // namespace AppUpdateMeetingSurfaces
