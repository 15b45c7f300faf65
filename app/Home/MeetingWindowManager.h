#pragma once

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "platform/base/WeakRef.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class HomeRoutes;
class MeetingNativeRoomWindowController;
class MeetingWindowController;

// Every meeting window is opened, found again and closed here: the socket meeting windows by the
// number they were opened with, the meeting room windows by the join answer's number, at most one
// of each kind per number. While a forced update is pending nothing opens. The tables own the
// window controllers while their windows are open. Main thread.
class MeetingWindowManager : public qv::Trackable {
public:
    struct Environment {
        qv::Services services;
        MeetingNativeRoomModel::Backends backends;
        std::function<bool()> forcedUpdatePending;
        // Builds the socket meeting window of a number.
        std::function<std::unique_ptr<MeetingWindowController>(MeetingWindowManager &, const QString &meetingNo,
                                                               const QString &name)>
            makeWindow;
    };

    explicit MeetingWindowManager(Environment environment);
    ~MeetingWindowManager();
    MeetingWindowManager(const MeetingWindowManager &) = delete;
    MeetingWindowManager &operator=(const MeetingWindowManager &) = delete;

    // Over the live services and the home routes last given to setHome (none: no forced update,
    // and a class has no application to take it).
    static MeetingWindowManager &shared();
    static void setHome(HomeRoutes *home);
    // Drops `home` when it is the one set.
    static void forgetHome(HomeRoutes *home);
    // The home window's class entry through `home`: true when it took the class, false when a
    // forced update or a live class refuses it, nothing without home routes.
    static std::optional<bool> openClassConference(HomeRoutes *home, const QString &meetingNo, const QString &name);

    // Shows the number's socket meeting window, creating it; nothing while a forced update is pending.
    MeetingWindowController *open(const QString &meetingNo, const QString &name);
    // The socket meeting window's live content, whose rooms open here.
    std::unique_ptr<MeetingWindowController> liveWindow(const QString &meetingNo, const QString &name);
    // Shows the meeting room window of `join.info.meetingNo`, creating it with the trimmed token.
    void openNativeRoom(const MeetingNative::JoinData &join, const QString &authToken, const QString &displayName,
                        MeetingNativeVirtualBackground virtualBackground, bool micOn, bool camOn);
    // Closes every meeting window of both kinds.
    void closeAllForForceUpdate();
    // Remove the entries whose value is that very controller; it is destroyed on the next turn,
    // once its own close has run.
    void forget(const MeetingWindowController &controller);
    void forgetNative(const MeetingNativeRoomWindowController &controller);

    MeetingWindowController *window(const QString &meetingNo) const;
    MeetingNativeRoomWindowController *nativeWindow(const QString &meetingNo) const;
    std::size_t windowCount() const { return windows_.size(); }
    std::size_t nativeWindowCount() const { return nativeWindows_.size(); }

private:
    Environment environment_;
    std::map<QString, std::unique_ptr<MeetingWindowController>> windows_;
    std::map<QString, std::unique_ptr<MeetingNativeRoomWindowController>> nativeWindows_;
};
