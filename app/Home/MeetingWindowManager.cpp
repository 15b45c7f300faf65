/*
 * Keeps the open meeting windows in two tables keyed by meeting number, one for meeting windows
 * and one for native rooms, and owns their controllers. A view made by liveWindow() can lead on to
 * openNativeRoom() through the callback it is given. The controllers report back through forget()
 * and forgetNative(), which drop the entry at once and delete the controller later. Both opening
 * paths refuse while a forced update is pending.
 */
#include "app/Home/MeetingWindowManager.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Home/HomeRoutes.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "app/SocketMeeting/MeetingWindowController.h"
#include "app/Update/AppUpdateMeetingSurfaces.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/UserDefaults.h"

#include <QCoreApplication>

namespace {

// Not owned: a home that was registered must be withdrawn with forgetHome() before it is
// destroyed, or this pointer dangles.
HomeRoutes *gHome = nullptr;

// Destroys `controller` on the next turn of the main loop, after the close that got here.
template <class Controller> void destroyLater(std::unique_ptr<Controller> controller)
{
    // The empty body is enough: the controller is deleted along with the queued lambda. Holding it
    // in a shared_ptr keeps the lambda copyable, which a unique_ptr capture would not.
    qv::onMain([held = std::shared_ptr<Controller>(std::move(controller))] {});
}

template <class Controller>
void forgetIn(std::map<QString, std::unique_ptr<Controller>> &table, const Controller &controller)
{
    for (auto entry = table.begin(); entry != table.end();) {
        // Matched by address, because the caller passes the controller and not its meeting number.
        if (entry->second.get() == &controller) {
            // Moved out before the erase, which then destroys an empty pointer and not the object
            // whose callback may still be running.
            destroyLater(std::move(entry->second));
            entry = table.erase(entry);
        } else {
            ++entry;
        }
    }
}

} // namespace

MeetingWindowManager::MeetingWindowManager(Environment environment)
    : environment_(std::move(environment))
{}

MeetingWindowManager::~MeetingWindowManager() = default;

void MeetingWindowManager::setHome(HomeRoutes *home)
{
    gHome = home;
}

void MeetingWindowManager::forgetHome(HomeRoutes *home)
{
    // A home that withdraws after another has registered must not clear the newer registration.
    if (gHome == home)
        gHome = nullptr;
}

// Three answers: nullopt without a home, false when an update is pending or the home does not
// accept the deep link, true once the request has been handed over.
std::optional<bool> MeetingWindowManager::openClassConference(HomeRoutes *home, const QString &meetingNo,
                                                              const QString &name)
{
    if (!home)
        return std::nullopt;
    if (home->forcedUpdatePending() || !home->homeForIncomingDeepLink())
        return false;
    home->openClassConference(meetingNo, name);
    return true;
}

MeetingWindowManager &MeetingWindowManager::shared()
{
    // Kept to the end of the process; its windows go when the application quits, while widgets
    // still may.
    static MeetingWindowManager &manager = *new MeetingWindowManager({
        qv::Services::live(),
        {MeetingNativeApi::shared(), ErrorReporter::shared(), qv::UserDefaults::standard()},
        [] { return gHome && gHome->forcedUpdatePending(); },
        [](MeetingWindowManager &owner, const QString &meetingNo, const QString &name) {
            return owner.liveWindow(meetingNo, name);
        },
    });
    // A forced update closes every meeting window before its alert.
    static const bool closesForUpdate = [] {
        // Runs inside the initialiser of a static, so the hook is set once however often shared()
        // is called.
        AppUpdateMeetingSurfaces::setCloseMeetingWindows([] { manager.closeAllForForceUpdate(); });
        return true;
    }();
    Q_UNUSED(closesForUpdate);
    static const bool closesOnQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        // Deleted directly and not through destroyLater(), since the main loop is ending and a
        // queued deletion might not run.
        manager.windows_.clear();
        manager.nativeWindows_.clear();
    });
    Q_UNUSED(closesOnQuit);
    return manager;
}

std::unique_ptr<MeetingWindowController> MeetingWindowManager::liveWindow(const QString &meetingNo, const QString &name)
{
    // The first callback holds this, so the manager must outlive the view. The second reads gHome
    // when it is called, so it reaches the home registered at that moment.
    auto view = std::make_unique<MeetingViewController>(
        MeetingViewController::liveEnvironment(
            [this](const MeetingNative::JoinData &join, const QString &authToken, const QString &displayName,
                   MeetingNativeVirtualBackground background, bool micOn,
                   bool camOn) { openNativeRoom(join, authToken, displayName, background, micOn, camOn); },
            [](const QString &no, const QString &who) { return openClassConference(gHome, no, who); }),
        meetingNo, name);
    return std::make_unique<MeetingWindowController>(
        [this](const MeetingWindowController &controller) { forget(controller); }, std::move(view));
}

MeetingWindowController *MeetingWindowManager::window(const QString &meetingNo) const
{
    const auto found = windows_.find(meetingNo);
    return found == windows_.end() ? nullptr : found->second.get();
}

MeetingNativeRoomWindowController *MeetingWindowManager::nativeWindow(const QString &meetingNo) const
{
    const auto found = nativeWindows_.find(meetingNo);
    return found == nativeWindows_.end() ? nullptr : found->second.get();
}

MeetingWindowController *MeetingWindowManager::open(const QString &meetingNo, const QString &name)
{
    // Checked before the lookup, so while an update is pending even a window that is already open
    // is not shown again and the caller gets null.
    if (environment_.forcedUpdatePending()) {
        quorvaneDebugLog(QStringLiteral("meeting: blocked by force update"));
        return nullptr;
    }
    if (MeetingWindowController *shown = window(meetingNo)) {
        shown->showWindow();
        return shown;
    }
    // The right side of the assignment is evaluated first, so the factory has finished before the
    // table gains an entry. It must return a controller, as the result is used unchecked.
    MeetingWindowController *made = (windows_[meetingNo] = environment_.makeWindow(*this, meetingNo, name)).get();
    made->showWindow();
    return made;
}

void MeetingWindowManager::openNativeRoom(const MeetingNative::JoinData &join, const QString &authToken,
                                          const QString &displayName, MeetingNativeVirtualBackground virtualBackground,
                                          bool micOn, bool camOn)
{
    const QString &meetingNo = join.info.meetingNo;
    if (environment_.forcedUpdatePending()) {
        quorvaneDebugLog(QStringLiteral("meeting: native room blocked by force update no=") + meetingNo);
        return;
    }
    // For a room that is already open, the new token, display name, background and microphone and
    // camera choices are ignored; the existing window is just shown.
    MeetingNativeRoomWindowController *shown = nativeWindow(meetingNo);
    if (!shown) {
        auto controller = std::make_unique<MeetingNativeRoomWindowController>(
            environment_.services, environment_.backends, join, authToken.trimmed(), displayName, virtualBackground,
            micOn, camOn);
        shown = controller.get();
        // The weak reference covers a manager that is gone. The raw pointer is the controller that
        // holds this callback, and forgetNative() delays its deletion, so the callback is not
        // destroyed while it runs.
        shown->onClosed = [self = qv::WeakRef<MeetingWindowManager>(this), shown] {
            if (self)
                self->forgetNative(*shown);
        };
        nativeWindows_[meetingNo] = std::move(controller);
    }
    shown->showWindow();
}

void MeetingWindowManager::closeAllForForceUpdate()
{
    // The table is emptied before anything closes. A close that calls back into forget() then
    // finds no entry, so it cannot erase from the map being walked or queue a second deletion.
    auto windows = std::exchange(windows_, {});
    for (auto &[no, controller] : windows) {
        controller->close();
        destroyLater(std::move(controller));
    }
    auto nativeWindows = std::exchange(nativeWindows_, {});
    for (auto &[no, controller] : nativeWindows) {
        controller->window().close();
        destroyLater(std::move(controller));
    }
}

void MeetingWindowManager::forget(const MeetingWindowController &controller)
{
    forgetIn(windows_, controller);
}

void MeetingWindowManager::forgetNative(const MeetingNativeRoomWindowController &controller)
{
    forgetIn(nativeWindows_, controller);
}
