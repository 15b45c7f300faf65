#pragma once

#include "app/Diagnostics/ErrorCategory.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeDanmakuState.h"
#include "app/Meeting/MeetingNativeJoinData.h"
#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "app/Meeting/MeetingNativeRoomChat.h"
#include "app/Meeting/MeetingNativeRoomClock.h"
#include "app/Meeting/MeetingNativeRoomControls.h"
#include "app/Meeting/MeetingNativeRoomDispatch.h"
#include "app/Meeting/MeetingNativeRoomExit.h"
#include "app/Meeting/MeetingNativeRoomRoster.h"
#include "app/Meeting/MeetingNativeRoomShare.h"
#include "app/Meeting/MeetingNativeTranscriptLine.h"
#include "platform/base/Json.h"
#include "platform/base/Services.h"
#include "platform/base/WeakRef.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QRect>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class ErrorReporter;
namespace qv {
class UserDefaults;
}

// One video meeting in a LiveKit room, for the meeting room window: joins from the business
// server's join answer, keeps the clock and the periodic server calls going (clock part), knows
// who is in the room (roster part), keeps chat and transcript (chat part), acts on room messages
// (dispatch part), serves the user's controls (controls part) and leaves, ends or extends the
// meeting (exit part), with an end card. It owns its media engine and is the engine's only
// listener. Main thread only; the window renders it on every onChange.
class MeetingNativeRoomModel final : public qv::Trackable {
public:
    enum class Phase { connecting, inRoom, ended };

    // The collaborators a model reaches besides the services.
    struct Backends {
        MeetingNativeApi &api;
        ErrorReporter &reporter;
        qv::UserDefaults &defaults;
    };
    // What a failed operation failed with, for its error report.
    using FailureCause = std::variant<std::monostate, qv::Error, MeetingNative::ApiError>;

    static inline const QString danmakuDefaultsKey = QStringLiteral("quorvane.meeting.danmaku");
    static inline const QString subtitlesDefaultsKey = QStringLiteral("quorvane.meeting.subtitles");

    // The room message types filtered for duplicates.
    static const QSet<QString> &signalingEvents();

    // Builds the model and its unconnected engine and wires them; no network call.
    MeetingNativeRoomModel(qv::Services services, Backends backends, MeetingNative::JoinData join,
                           const QString &authToken, QString displayName,
                           MeetingNativeVirtualBackground virtualBackground, bool micOn, bool camOn);
    // Releases the state only: the window calls dismiss() first.
    ~MeetingNativeRoomModel();
    MeetingNativeRoomModel(const MeetingNativeRoomModel &) = delete;
    MeetingNativeRoomModel &operator=(const MeetingNativeRoomModel &) = delete;

    // Window callbacks; an unset one is skipped (the two with a result count as false and true).
    std::function<void()> onChange;
    std::function<void(const QString &text)> onNotice;
    std::function<void(bool sharing)> onLocalShareChanged;
    std::function<void(const std::optional<QRect> &frame)> onShareSourceFrame;
    std::function<void()> onExit;
    // True when the window presented its end prompt.
    std::function<bool()> onEndReminder;
    std::function<bool()> isUIVisible;
    std::function<void()> onShareInterrupt;
    std::function<void()> onUnmuteRequest;

    // Joins once; does nothing after finish() or dismiss().
    void start();
    // Ends the room for this user with an end card; only the first call counts.
    void finish(const QString &message);
    // Tears the room down silently when the window closes, then fires onExit.
    void dismiss();

    // The three background loaders of the join; each swallows its failures. `done` runs on the
    // main thread when the loader ends, also when the model is gone by then.
    void ensureBots(std::function<void()> done = {});
    void refreshRolePolicy(std::function<void()> done = {});
    void loadTranscriptHistory(std::function<void()> done = {});

    // Reports a failed operation with the page "meeting_room"; "meetingNo" and "role" are added to
    // `context`.
    void reportFailure(ErrorCategory category, const QString &message, const FailureCause &cause,
                       qv::json::Json context = qv::json::Json::object());

    // State read by the window.
    const MeetingNative::JoinData &join() const { return join_; }
    const QString &authToken() const { return authToken_; }
    MeetingNativeLiveKitEngine &engine() { return *engine_; }
    MeetingNativeDanmakuState &danmaku() { return danmaku_; }
    MeetingNativeVirtualBackground virtualBackground() const { return virtualBackground_; }
    void setVirtualBackground(MeetingNativeVirtualBackground option) { virtualBackground_ = option; }
    bool micOnAtJoin() const { return micOnAtJoin_; }
    bool camOnAtJoin() const { return camOnAtJoin_; }
    Phase phase() const { return phase_; }
    bool joined() const { return joined_; }
    const QString &connectionText() const { return connectionText_; }
    const QString &displayName() const { return displayName_; }
    const QString &finalTitle() const { return finalTitle_; }
    const QString &finalText() const { return finalText_; }
    bool localVideoRendering() const { return localVideoRendering_; }
    const std::shared_ptr<livekit::LocalVideoTrack> &localCameraTrack() const { return localCameraTrack_; }
    bool canSwitchCamera() const { return canSwitchCamera_; }
    bool micLocked() const { return micLocked_; }
    bool recording() const { return recording_; }
    bool captions() const { return captions_; }
    bool allowMultiDevice() const { return allowMultiDevice_; }
    bool asrOn() const { return asrOn_; }
    bool micActive() const { return micActive_; }
    bool cameraActive() const { return cameraActive_; }
    std::int64_t cameraOnAt() const { return cameraOnAt_; }
    const std::vector<MeetingNative::TranscriptLine> &transcript() const { return transcript_; }
    const QSet<QString> &finalizedMsgIds() const { return finalizedMsgIds_; }
    bool danmakuOn() const { return danmakuOn_; }
    bool subtitlesOn() const { return subtitlesOn_; }
    bool shareVideosExpanded() const { return shareVideosExpanded_; }
    bool localSharing() const { return localSharing_; }
    const std::optional<QString> &activeScreenIdentity() const { return activeScreenIdentity_; }
    const std::shared_ptr<livekit::VideoTrack> &activeScreenTrack() const { return activeScreenTrack_; }
    const QString &activeScreenName() const { return activeScreenName_; }
    bool shareInterruptPending() const { return shareInterruptPending_; }
    void setShareInterruptPending(bool pending) { shareInterruptPending_ = pending; }
    const std::optional<MeetingNative::UnmuteRequest> &unmuteRequest() const { return unmuteRequest_; }
    bool leaving() const { return leaving_; }
    bool closed() const { return closed_; }
    bool awakeHeld() const { return awakeHeld_; }

    // The clock and polls, and the roster with its roles.
    MeetingNativeRoomClock &clock() { return clock_; }
    const MeetingNativeRoomClock &clock() const { return clock_; }
    MeetingNativeRoomRoster &roster() { return roster_; }
    const MeetingNativeRoomRoster &roster() const { return roster_; }
    // Chat, transcript and subtitles; the user's controls; leaving, ending and extending.
    MeetingNativeRoomChat &chat() { return chat_; }
    const MeetingNativeRoomChat &chat() const { return chat_; }
    MeetingNativeRoomControls &controls() { return controls_; }
    MeetingNativeRoomExit &exit() { return exit_; }
    // The local screen share.
    MeetingNativeRoomShare &share() { return share_; }
    const MeetingNativeRoomShare &share() const { return share_; }
    void stopShare() { share_.stopShare(); }
    void stopShareForInterrupt() { share_.stopShareForInterrupt(); }

private:
    friend class MeetingNativeRoomChat;
    friend class MeetingNativeRoomClock;
    friend class MeetingNativeRoomControls;
    friend class MeetingNativeRoomDispatch;
    friend class MeetingNativeRoomExit;
    friend class MeetingNativeRoomRoster;
    friend class MeetingNativeRoomShare;

    void wireEngine();
    void handleEnginePhase(MeetingNativeLiveKitEngine::Phase phase);
    void handleParticipants(const std::vector<MeetingNativeParticipant> &list);
    void handleSpeakers(const QStringList &identities);
    void handleLocalQuality(bool poor);
    void handleEngineError(const QString &message);
    // Subscribes newly shown cameras and asks for a visibility report when they changed.
    void afterRosterChange();

    void connected(const qv::Result<void> &result);
    void switchMicrophoneOn();
    void switchCameraOn();
    void completeJoin();
    void failJoin(const qv::Error &error);
    // Leave-presence report, timers off, the local share stopped: what finish() and dismiss() share.
    void stopRoomWork();

    void notify() const;
    void showNotice(const QString &text) const;
    qv::json::Json failureContext(qv::json::Json context) const;

    qv::Services services_;
    Backends backends_;
    MeetingNative::JoinData join_;
    const QString authToken_;
    std::unique_ptr<MeetingNativeLiveKitEngine> engine_;
    MeetingNativeDanmakuState danmaku_;
    MeetingNativeVirtualBackground virtualBackground_;
    const bool micOnAtJoin_;
    const bool camOnAtJoin_;
    Phase phase_ = Phase::connecting;
    bool joined_ = false;
    QString connectionText_ = QStringLiteral("连接中…");
    QString displayName_;
    QString finalTitle_;
    QString finalText_;
    bool localVideoRendering_ = false;
    std::shared_ptr<livekit::LocalVideoTrack> localCameraTrack_;
    bool canSwitchCamera_ = false;
    bool micLocked_ = false;
    bool recording_ = false;
    bool captions_ = true;
    bool allowMultiDevice_ = true;
    bool asrOn_ = false;
    bool micActive_ = false;
    bool cameraActive_ = false;
    std::int64_t cameraOnAt_ = 0;
    std::vector<MeetingNative::TranscriptLine> transcript_;
    QSet<QString> finalizedMsgIds_;
    bool danmakuOn_ = false;
    bool subtitlesOn_ = false;
    bool shareVideosExpanded_ = true;
    bool localSharing_ = false;
    std::optional<QString> activeScreenIdentity_;
    std::shared_ptr<livekit::VideoTrack> activeScreenTrack_;
    QString activeScreenName_;
    bool shareInterruptPending_ = false;
    std::optional<MeetingNative::UnmuteRequest> unmuteRequest_;
    bool leaving_ = false;
    bool closed_ = false;
    bool awakeHeld_ = false;
    MeetingNativeRoomRoster roster_ {*this};
    MeetingNativeRoomClock clock_ {*this};
    MeetingNativeRoomChat chat_ {*this};
    MeetingNativeRoomDispatch dispatch_ {*this};
    MeetingNativeRoomControls controls_ {*this};
    MeetingNativeRoomExit exit_ {*this};
    MeetingNativeRoomShare share_ {*this};
};
