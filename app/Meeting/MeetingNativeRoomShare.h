#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "platform/base/Result.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class MeetingNativeRoomModel;

// The room model's local screen share: starts one with the profile the meeting's size calls for,
// keeps the share state the window renders (elapsed time, the video strip beside the shared
// screen), stops it, gives way when another member interrupts it, and asks the server to
// interrupt someone else's share. A stop that arrives while a start is under way is kept and
// carried out once the start completes. Main thread only.
class MeetingNativeRoomShare final {
public:
    explicit MeetingNativeRoomShare(MeetingNativeRoomModel &model);

    // 1 to 8 people online: 1920x1080 at 30 fps and 8 Mbit/s; 9 to 50: 15 fps and 3 Mbit/s;
    // more: 1280x720 at 15 fps and 1.5 Mbit/s.
    static MeetingNativeLogic::ShareProfile profileFor(int onlineCount);

    // Does nothing while a share runs or starts; an engine failure reaches `done` unchanged.
    void startShare(const MeetingScreenSource &source, std::function<void(qv::Result<void>)> done = {});
    void stopShare();
    // Stops the local share with "你的屏幕共享已被其他参会人打断"; nothing without one.
    void stopShareForInterrupt();
    // Stops the local share with "主持人已停止你的屏幕共享"; nothing without one.
    void stopShareForHost();
    // Asks the server to interrupt the remote share; its outcome arrives as a room message. `done`
    // runs once the server has answered, whatever it answered (a failure is not shown), or on a
    // later turn without a join token.
    void interruptRemoteShare(std::function<void()> done = {});
    void setShareVideosExpanded(bool expanded);
    // "mm:ss" (or "hh:mm:ss") since the local share started; "00:00" without one.
    QString shareElapsedText() const;

    bool shareStarting() const { return shareStarting_; }
    // Milliseconds since 1970, while a local share runs.
    const std::optional<std::int64_t> &shareStartedAt() const { return shareStartedAt_; }

private:
    enum class PendingStop { none, stop, interrupt, host };

    // While a start is under way, keeps the stop for when it completes (a plain stop never
    // replaces another kind); true when there is no share to stop now.
    bool deferUntilStarted(PendingStop stop);
    void stopWithNotice(const QString &notice);

    void started(const QSize &size);
    // Share mode came or went: the cameras shown change.
    void layoutChanged();

    MeetingNativeRoomModel &model_;
    bool shareStarting_ = false;
    PendingStop pendingStop_ = PendingStop::none;
    std::optional<std::int64_t> shareStartedAt_;
    std::optional<std::int64_t> shareStartDate_;
};
