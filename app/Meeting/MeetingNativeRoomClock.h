#pragma once

#include "app/Meeting/LocalNetworkQualityMonitor.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/RoomEndReminderPlan.h"
#include "platform/base/Scheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MeetingNativeRoomModel;

// The room model's work while joined: the one-second clock (elapsed and remaining time, end notice
// and prompt, weak-network banner), the video-demand reports, the video-policy poll, the
// meeting-information poll of the last ten minutes and the bots' keep-alive, all on the
// services' scheduler and clock. A stopped task runs nothing more, not even a reply's follow-up.
// Main thread only.
class MeetingNativeRoomClock final {
public:
    explicit MeetingNativeRoomClock(MeetingNativeRoomModel &model);
    ~MeetingNativeRoomClock();
    MeetingNativeRoomClock(const MeetingNativeRoomClock &) = delete;
    MeetingNativeRoomClock &operator=(const MeetingNativeRoomClock &) = delete;

    std::int64_t serverOffsetMs() const { return serverOffsetMs_; }
    std::int64_t elapsedSeconds() const { return elapsedSeconds_; }
    std::optional<std::int64_t> remainingSeconds() const { return remainingSeconds_; }
    bool endReminderDue() const { return endReminderDue_; }
    std::optional<std::int64_t> endReminderRemaining() const { return endReminderRemaining_; }
    bool networkWarning() const { return networkWarning_; }
    const LocalNetworkQualityMonitor &networkMonitor() const { return networkMonitor_; }
    const RoomEndReminderPlan::Marks &endMarks() const { return endMarks_; }
    bool localStandby() const { return localStandby_; }
    bool demandSupported() const { return demandSupported_; }
    bool demandInFlight() const { return demandInFlight_; }
    // Server polls of the periodic tasks sent and not answered yet.
    int pollsInFlight() const { return pollsInFlight_; }
    bool timersRunning() const { return running_ != nullptr; }

    // The window's end prompt was declined: not offered again for the current end time.
    void declineEndReminder();

    // Replaces any running tasks with the five periodic ones.
    void startTimers();
    // Cancels every task; none of them runs anything afterwards.
    void stopTimers();
    void tick();
    // A visibility report in `delay` (at once for 0), while reports are in use and the room joined.
    void requestVisibilityReport(std::chrono::milliseconds delay);
    // Tells the server this client watches nothing any more; once, whatever the state.
    void reportLeavePresence();

private:
    friend class MeetingNativeRoomDispatch;
    friend class MeetingNativeRoomExit;
    friend class MeetingNativeRoomModel;

    using Done = std::function<void()>;
    // One periodic task: `body` runs after `firstDelay` and then after `nextDelay()` from the end
    // of each run, until `run` is cancelled.
    void repeat(const qv::TimerHandle &run, std::chrono::milliseconds firstDelay,
                std::function<std::chrono::milliseconds()> nextDelay, std::function<void(Done)> body);

    void reportVisibility(Done done = {});
    void pollVideoPolicy(Done done);
    void pollMeetingInfo(Done done);
    void keepBotsAlive(Done done);
    // Ended meeting, no video demand here, or a policy for the stand-by rule.
    void applyDemandReply(const MeetingNative::VideoDemandReply &reply);
    // Learns the server clock from `serverTime` (seconds); 0 or less is ignored.
    void learnServerTime(std::int64_t serverTime);
    // Banner hidden, marks of the network monitor cleared.
    void resetNetwork();
    std::int64_t nowMs() const;

    MeetingNativeRoomModel &model_;
    std::int64_t serverOffsetMs_ = 0;
    std::int64_t elapsedSeconds_ = 0;
    std::optional<std::int64_t> remainingSeconds_;
    RoomEndReminderPlan::Marks endMarks_;
    bool endReminderDue_ = false;
    std::optional<std::int64_t> endReminderRemaining_;
    bool networkWarning_ = false;
    LocalNetworkQualityMonitor networkMonitor_;
    bool localStandby_ = false;
    bool demandSupported_ = true;
    bool demandInFlight_ = false;
    int pollsInFlight_ = 0;
    bool demandQueued_ = false;
    // Cancelled by stopTimers: every wait and every reply of the tasks it started checks it.
    qv::TimerHandle running_;
    std::vector<std::shared_ptr<struct PeriodicTask>> tasks_;
};
