#pragma once

#include "app/Classroom/ScreenShareSelection.h"
#include "app/Classroom/ViewController/ClassroomSharePicker.h"
#include "platform/base/Scheduler.h"
#include "sdk/ScreenShare/ScreenShare.h"
#include "sdk/ScreenShare/ShareAudioPlayer.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ClassroomShareFullscreen;
class ClassroomSharePermission;
class RepeatingTimer;
class MeetingNativeApi;
class ClassroomShareWindows;
class ClassroomViewController;
class QMessageBox;

// The classroom's screen sharing in both directions: the share control, the interruption question,
// the sender's start (a host's share-mode windows laid over the shared area and known to the
// capture first) and the stop; the share service's events, the remote share on the stage and its
// sound. Main thread; every delayed step holds the controller weakly.
class ClassroomSharing final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRegistrationPoll {20};
    static constexpr int kRegistrationPolls = 40;
    static constexpr int kAudioLogEvery = 250;
    static constexpr double kYieldAfterSeconds = 3.0;
    static constexpr std::chrono::milliseconds kHostStageProbe {2000};

    // What the sharing asks of the machine; the machine's own unless replaced (before a share).
    struct Gates {
        // Lists, window lookups and the capture's registration of new windows.
        std::shared_ptr<qv::capture::ScreenCapturer> capturer;
        // Shows the picker; answers the choice, or nothing when cancelled.
        std::function<void(ClassroomSharePicker::Completion)> pick;
        // Whether screen capture works now (asynchronous; the answer on the main thread).
        std::function<void(std::function<void(bool)>)> captureUsable;
        std::function<void(const QString &anchor)> openSettingsPane;
        std::function<void()> relaunch;
        std::function<bool()> isRelaunching;
        // A player for the relayed sound, none when the rate cannot be played.
        std::function<std::unique_ptr<Quorvane::ShareAudioPlayer>(int sampleRate)> makeAudioPlayer;
        // Raises the shared window's program (a _NET_ACTIVE_WINDOW request).
        std::function<void(std::uint64_t windowId)> activateWindow;
        // Whether the command line holds this flag.
        std::function<bool(const QString &flag)> hasFlag;
        // Whether the X server reports the window viewable and at least 1x1, so a capture can
        // leave it out.
        std::function<bool(std::uint32_t windowId)> windowRegistered;
    };

    explicit ClassroomSharing(ClassroomViewController &controller);
    ~ClassroomSharing() override;

    void setGates(Gates gates);
    const Gates &gates() const { return gates_; }
    // The share service; its delegate becomes this part and its receive view goes on the stage.
    void setService(std::shared_ptr<Quorvane::ScreenShare> service);
    Quorvane::ScreenShare *service() const { return service_.get(); }
    QWidget *remoteScreenView() const { return remoteScreenView_; }
    ClassroomShareWindows &windows() const { return *windows_; }
    ClassroomSharePermission &permission() const { return *permission_; }
    ClassroomShareFullscreen &fullscreen() const { return *fullscreen_; }

    // The relay endpoint both configurations use.
    static QString relayUrl();
    Quorvane::ScreenShareConfig senderConfig(const ScreenShareSelection &selection) const;
    Quorvane::ScreenShareConfig receiverConfig() const;

    // The share control of the dock and the share bar.
    void onScreenShareToggled();
    bool confirmInterruptRemoteShare();
    // Shares the target at once when screen capture is permitted, else through the permission flow.
    void shareWithPermission(const ScreenShareSelection &selection);
    // Starts sending; the caller has checked the screen-capture permission.
    void startScreenShareSenderNow(const ScreenShareSelection &selection);
    void stopScreenSharing(bool announce);
    // Seconds since the local share started; none without one.
    std::optional<double> localShareAgeSeconds() const;
    static std::optional<double> shareAgeSeconds(const std::optional<QString> &sessionId, std::int64_t nowMs);
    void startScreenShareReceiver();
    // Marks the receiver started; false when it already was (it is started once).
    bool markAutoReceiverStarted() { return !std::exchange(autoReceiverStarted_, true); }
    // The post-join steps of sharing: the receiver, and a host's resume of a relaunch's share.
    void afterJoin(Quorvane::Role reportedRole);
    // The classroom lost its connection while a local share runs or is chosen.
    void connectionLost(const QString &reason);
    // Refreshes the share controls after any change of the share's state.
    void updateShareUI();
    // The overlay's frame while the host shares (top-left global coordinates), none otherwise.
    std::optional<QRect> overlayFrame() const;
    // The last teardown step of the controller.
    void teardown();

    // The share service's reports.
    // The relay took the share's connection.
    void didConnect(const QString &roomId);
    void didError(std::int64_t code, const QString &reason);
    void didStart();
    void didStop();
    void didReceiveShareAudio(const QByteArray &pcm, int sampleRate);
    void didResize(std::int64_t width, std::int64_t height);
    void didTrackWindowFrame(const std::optional<QRect> &frame);
    void didReplaceShare(const QString &oldId, const QString &newId);
    void didStartRemoteShare(const QString &sid);
    void didEndRemoteShare(const QString &sid);

    const std::optional<QString> &shareSessionId() const { return shareSessionId_; }
    const std::optional<ScreenShareSelection> &activeShareSelection() const { return activeShareSelection_; }
    const std::optional<QString> &remoteShareSessionId() const { return remoteShareSessionId_; }
    bool hostRemoteShareDisplayed() const { return hostRemoteShareDisplayed_; }
    bool autoReceiverStarted() const { return autoReceiverStarted_; }
    bool minimizedForShare() const { return minimizedForShare_; }
    // The received picture's aspect, size and pan, kept by the stage's zoom.
    double remoteScreenAspectValue() const;
    QSize sharePicturePixelSize() const;
    QPointF sharePicturePan() const;
    void setSharePicturePan(QPointF pan);
    Quorvane::ShareAudioPlayer *shareAudioPlayer() const { return shareAudioPlayer_.get(); }
    std::int64_t receivedShareAudioFrames() const { return receivedShareAudioFrames_; }

private:
    // Replays share events and sets the session state as a peer's share would.
    friend class ClassroomShareStaleClearCheck;
    bool singlePublisherRoom() const;
    bool hasWindow() const;
    void stopReceivingForLocalShare();
    void minimizeForShare();
    void restoreAfterShare();
    void startHostWindowShare(Quorvane::ScreenShareConfig config, std::uint64_t windowId);
    void startHostDisplayShare(Quorvane::ScreenShareConfig config, const ScreenShareSelection &selection);
    bool installScreenOverlay(const QRect &frame, Quorvane::ScreenShareConfig &config,
                              const ScreenShareSelection &selection);
    void waitOverlayWindowsRegistered(std::function<void()> completion);
    void pollRegistration(std::shared_ptr<std::vector<std::uint32_t>> ids, int poll, std::function<void()> completion);
    void clearRemoteScreenContent(const QString &reason, bool detachRenderer);
    void restoreHostStageAfterRemoteShare();
    void screenSharingForHostDisplayIfNeeded();
    // The host's stage while it shows a participant's share, logged every 2 s when it changed.
    void startHostShareStateProbe();
    QString hostStageState() const;
    void exitShareFullscreen();
    // A sharing participant asks to be made the host of a room with a conference number.
    void claimHost();
    QString roleText() const;

    ClassroomViewController &controller_;
    Gates gates_;
    std::shared_ptr<Quorvane::ScreenShare> service_;
    std::shared_ptr<Quorvane::ScreenShareDelegate> delegate_;
    QPointer<QWidget> remoteScreenView_;
    std::unique_ptr<ClassroomShareWindows> windows_;
    std::unique_ptr<ClassroomSharePermission> permission_;
    std::unique_ptr<ClassroomShareFullscreen> fullscreen_;
    std::unique_ptr<MeetingNativeApi> api_;
    std::unique_ptr<RepeatingTimer> hostShareStateTimer_;
    QString lastHostShareStateLog_;
    std::optional<QString> shareSessionId_;
    std::optional<ScreenShareSelection> activeShareSelection_;
    std::optional<QString> remoteShareSessionId_;
    bool hostRemoteShareDisplayed_ = false;
    bool autoReceiverStarted_ = false;
    bool minimizedForShare_ = false;
    bool resumeTaken_ = false; // the launch's resume target has been used
    std::unique_ptr<Quorvane::ShareAudioPlayer> shareAudioPlayer_;
    std::int64_t receivedShareAudioFrames_ = 0;
};
