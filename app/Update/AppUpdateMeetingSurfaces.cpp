#include "app/Update/AppUpdateMeetingSurfaces.h"

#include "app/Account/MeetingLoginWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <vector>

namespace AppUpdateMeetingSurfaces {

namespace {

std::function<void()> &meetingWindowsClose()
{
    static std::function<void()> closeAll;
    return closeAll;
}

} // namespace

void setCloseMeetingWindows(std::function<void()> closeAll)
{
    meetingWindowsClose() = std::move(closeAll);
}

void close()
{
    close(meetingWindowsClose());
}

void close(const std::function<void()> &closeMeetingWindows)
{
    if (closeMeetingWindows)
        closeMeetingWindows();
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
