/*
 * Joins meetings by number and keeps one window controller for each number in a map. open either
 * shows the window already in the map or sends a join request, whose answer goes to joined; that
 * warns the user or builds, stores and shows a new window. Closing a window removes its entry a
 * turn later. Callbacks that can outlive the object hold a weak pointer to alive_ and do nothing
 * once it has expired.
 */
#include "app/MeetingRoom/MeetingRoomWindows.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MeetingRoomWindows::MeetingRoomWindows(Environment environment)
    : environment_(std::move(environment))
{}

// Defined here because deleting the map's controllers needs their complete type, which the header
// only forward-declares.
MeetingRoomWindows::~MeetingRoomWindows() = default;

MeetingRoomWindows &MeetingRoomWindows::shared()
{
    // Kept to the end of the process; its windows go when the application quits, while widgets
    // still may.
    static MeetingRoomWindows &windows = *new MeetingRoomWindows({
        qv::Services::live(),
        {MeetingNativeApi::shared(), ErrorReporter::shared(), qv::UserDefaults::standard()},
        [] { return MeetingAccountStore::shared().token(); },
        [](const QString &text) {
            // On the heap because open() returns at once; the box deletes itself when closed.
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("会议"), text, QMessageBox::Ok);
            box->button(QMessageBox::Ok)->setText(QStringLiteral("好"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
    });
    // The static makes the connection once, however often shared() is called. It needs the
    // application object to exist by the first call.
    static const bool closesOnQuit =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { windows.windows_.clear(); });
    Q_UNUSED(closesOnQuit);
    return windows;
}

MeetingNativeRoomWindowController *MeetingRoomWindows::window(const QString &meetingNo) const
{
    const auto found = windows_.find(meetingNo);
    return found == windows_.end() ? nullptr : found->second.get();
}

void MeetingRoomWindows::open(const QString &meetingNo, const QString &displayName)
{
    if (MeetingNativeRoomWindowController *open = window(meetingNo)) {
        open->showWindow();
        return;
    }
    const QString token = environment_.accountToken().trimmed();
    // The token is captured by value, so the room gets the one the join was made with even if the
    // account changes meanwhile.
    environment_.backends.api.join(meetingNo, displayName, token,
                                   [this, alive = std::weak_ptr<int>(alive_), meetingNo,
                                    token](const MeetingNativeApi::Result<MeetingNative::JoinData> &answer) {
                                       if (alive.lock())
                                           joined(meetingNo, token, answer);
                                   });
}

void MeetingRoomWindows::joined(const QString &meetingNo, const QString &authToken,
                                const qv::Result<MeetingNative::JoinData, MeetingNative::ApiError> &answer)
{
    if (!answer) {
        environment_.warn(answer.error().messageText());
        return;
    }
    const MeetingNative::JoinData &join = answer.value();
    if (!join.livekit) {
        quorvaneDebugLog(QStringLiteral("MeetingRoomWindows: no LiveKit credentials in the join answer of ") +
                         meetingNo);
        environment_.warn(noLiveKitText);
        return;
    }
    // Checked again because open found no window when it sent the request, and another answer may
    // have stored one since.
    if (window(meetingNo))
        return window(meetingNo)->showWindow(); // two joins raced: the first window stays
    const qv::UserDefaults &defaults = environment_.backends.defaults;
    // The current key wins over the legacy one; with neither stored, the background is "off".
    const QString background =
        defaults.string(virtualBackgroundKey)
            .value_or(defaults.string(legacyVirtualBackgroundKey).value_or(QStringLiteral("off")));
    // The room takes the name from the join answer, not the one passed to open. Microphone and
    // camera start off when no choice is stored.
    auto controller = std::make_unique<MeetingNativeRoomWindowController>(
        environment_.services, environment_.backends, join, authToken, join.name,
        VirtualBackground::normalize(background), defaults.boolean(micOnKey).value_or(false),
        defaults.boolean(camOnKey).value_or(false));
    MeetingNativeRoomWindowController *made = controller.get();
    made->onClosed = [this, alive = std::weak_ptr<int>(alive_), made] {
        if (!alive.lock())
            return;
        // Forgotten on the next turn: the window's own close is still running.
        qv::onMain([this, alive, made] {
            if (alive.lock())
                std::erase_if(windows_, [made](const auto &entry) { return entry.second.get() == made; });
        });
    };
    windows_[meetingNo] = std::move(controller);
    made->showWindow();
}
