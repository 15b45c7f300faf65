#pragma once

#include "app/Classroom/ClassRatingRule.h"
#include "app/Classroom/ClassroomLaunch.h"
#include "app/Classroom/ViewController/ClassroomMediaPart.h"
#include "app/Classroom/ViewController/ClassroomReports.h"
#include "app/Classroom/ViewController/ClassroomShareStaleClearCheck.h"
#include "platform/base/Services.h"
#include "sdk/QuorvaneEngine.h"
#include "sdk/ScreenShare/ScreenShare.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ClassroomAnnotation;
class ClassroomAutomation;
class ClassroomClassEnd;
class ClassroomDanmaku;
class ClassroomDock;
class ClassroomEndChoice;
class ClassroomEngineEvents;
class ClassroomHeartbeat;
class ClassroomLeaving;
class ClassroomNetworkQuality;
class ClassroomParticipantsZero;
class ClassroomPreview;
class ClassroomRosterChat;
class ClassroomShareChat;
class ClassroomShareVideos;
class ClassroomShareWatchers;
class ClassroomSharing;
class ClassroomStage;
class ClassroomToasts;
class QMainWindow;
class QMessageBox;
class RepeatingTimer;

// What a class knows of itself while it runs; the parts read and write it on the main thread.
struct ClassroomSession {
    Quorvane::Role role = Quorvane::Role::participant;
    bool isJoined = false;
    bool callAwakeHeld = false;
    bool hasLeft = false;
    bool kickPromptShown = false;
    bool engineTeardownDone = false;
    bool didStartJoin = false;
    bool previewNoJoin = false;
    std::uint64_t localUid = 0; // the uid the engine reported at join
    std::optional<std::int64_t> joinTimeMs;
    std::optional<std::int64_t> classEndAt; // seconds since 1970
    std::optional<std::int64_t> joinDeadline;
    std::optional<std::int64_t> classEndMaxAt;
    bool classEndAutoEnd = false;
    std::vector<std::uint64_t> remoteUids;
    std::map<std::uint64_t, Quorvane::Role> remoteRoles;
    std::set<std::uint64_t> speakingUids;
    std::map<std::uint64_t, bool> remoteMicMuted;
    std::map<std::uint64_t, std::int64_t> lastSpokeAtMs; // ms since 1970
    bool remoteJoinedOnce = false;
    bool remoteCameraOffState = false;     // the remote camera is off (or frozen past its grace)
    bool remoteSecondaryAvailable = false; // the remote second camera is live
    bool handRaised = false;               // this participant's hand is up
    bool remoteHandRaised = false;         // a participant's hand is up (host side)
    bool screenSharing = false;            // share mode; the classroom share parts set it
    Quorvane::ConnectionState connectionState = Quorvane::ConnectionState::disconnected;
    std::optional<QString> stageErrorText;
    std::optional<Quorvane::JoinOptions> joinOptions;
    bool hostRemoteShareDisplayed = false; // host: the participant's share is shown on the stage
    bool hostVideosMovedToShareUi = false; // host: the camera views are in the share window
    bool shareFullscreen = false;          // participant: the shared picture fills the window
    bool annotating = false;               // drawing over the share (the annotation part sets it)

    // The remote members for a host, always 0 for a participant.
    int participantCount() const { return role == Quorvane::Role::host ? int(remoteUids.size()) : 0; }
};

// The classroom window's controller: one class from the join answer to the way back home. A
// coordinator over its parts in ViewController/ (stage, toasts, heartbeat, network quality, engine
// events, leaving, media); it owns the engine and every timer. Its view is the home window's
// content while the class runs; the first showing joins, the window's close tears down. Every way
// out reaches teardownAll once; leaving then hands the window to a fresh home view and deletes
// the controller later. Main thread.
class ClassroomViewController final : public QObject, public ClassroomMediaHost {
    Q_OBJECT
public:
    struct Environment {
        qv::Services services;
        QString bizServerUrl;
        std::function<std::unique_ptr<QuorvaneEngine>(const Quorvane::QuorvaneLiveKitInfo &)> makeEngine;
        std::shared_ptr<qv::window::PermissionGate> permissions;
        ClassRatingRule::Present presentRating;
        ClassroomReports::ReportError reportError;
        // Puts a fresh home view into the window the class leaves; none: the window stays as the
        // class leaves it. The home sets it when it hands its window to a class.
        std::function<void(QMainWindow &window)> showHome;
        QStringList arguments; // the command line (the program first), for the automation flags
        // The screen-share service over the class's engine; none: the class shares nothing.
        std::function<std::shared_ptr<Quorvane::ScreenShare>(QuorvaneEngine &engine)> makeScreenShare;
        // Quits the application through its normal termination (-autoLeaveAfter).
        std::function<void()> terminate;
        // The window brings the classroom's brand background up to date from the business server
        // when it starts joining; off where that server is not there to answer.
        bool refreshBrandBackground = false;

        // The application's: the meeting-backed engine, the business server of KeyCenter, the
        // error reporter and the rating sheet; no home view (the home's hand-over gives it).
        static Environment live();
        // The application's, for the snapshot and self-check modes, which run a classroom that never
        // joins: no business server to report to, no brand background to fetch, no home view to go
        // back to.
        static Environment offline();
    };

    ClassroomViewController(const ClassroomLaunch &launch, Environment environment, QObject *parent = nullptr);
    ~ClassroomViewController() override;

    // The home window's road into a class: the controller becomes the window's content (and its
    // child), and joins when the window shows it. Leaving gives the window back through
    // `environment.showHome`.
    static ClassroomViewController *present(const ClassroomLaunch &launch, QMainWindow &window,
                                            Environment environment = Environment::live());
    // The classroom the home window shows; none otherwise.
    static ClassroomViewController *current();
    // The offline sample classroom of -previewWindow ("UI-PREVIEW", uid 12345).
    static ClassroomLaunch previewLaunch(bool asHost);

    QWidget *view() const;
    QString title() const;
    const ClassroomLaunch &launch() const { return launch_; }
    ClassroomSeat seat() const { return {launch_.roomId, launch_.uid, launch_.sessionId}; }
    ClassroomSession &session() { return session_; }
    const ClassroomSession &session() const { return session_; }
    const Environment &environment() const { return environment_; }
    qv::Scheduler &scheduler() const { return environment_.services.scheduler; }
    qv::Clock &clock() const { return environment_.services.clock; }
    const ClassroomReports &reports() const { return reports_; }
    ClassroomStage &stage() const { return *stage_; }
    ClassroomToasts &toasts() const { return *toasts_; }
    ClassroomHeartbeat &heartbeat() const { return *heartbeat_; }
    ClassroomNetworkQuality &networkQuality() const { return *networkQuality_; }
    ClassroomLeaving &leaving() const { return *leaving_; }
    ClassroomMediaPart &media() const { return *media_; }
    ClassroomEndChoice &endChoice() const { return *endChoice_; }
    ClassroomClassEnd &classEnd() const { return *classEnd_; }
    ClassroomParticipantsZero &participantsZero() const { return *participantsZero_; }
    ClassroomRosterChat &rosterChat() const { return *rosterChat_; }
    ClassroomSharing &sharing() const { return *sharing_; }
    // The share part exists once the view has loaded past the stage's first layout.
    bool hasSharing() const { return bool(sharing_); }
    ClassroomShareWatchers &shareWatchers() const { return *shareWatchers_; }
    ClassroomAutomation &automation() const { return *automation_; }
    ClassroomDock &dock() const { return *dock_; }
    ClassroomPreview &preview() const { return *preview_; }
    ClassroomShareVideos &shareVideos() const { return *shareVideos_; }
    ClassroomShareChat &shareChat() const { return *shareChat_; }
    ClassroomAnnotation &annotation() const { return *annotation_; }
    ClassroomDanmaku &danmaku() const { return *danmaku_; }
    // The overlay window's frame in top-left global coordinates while the host shares.
    std::optional<QRect> shareOverlayFrame() const;
    QuorvaneEngineDelegate &engineEvents() const;

    // -shareStaleClearCheck on this participant's classroom (its view loaded, never shown).
    ClassroomShareStaleClearCheck::Result runShareStaleClearCheck()
    {
        return ClassroomShareStaleClearCheck::run(*this);
    }

    // Shows the classroom without ever joining (preview mode); before the view is shown.
    void setPreviewNoJoin(bool on) { session_.previewNoJoin = on; }

    // Lifecycle.
    void teardownAll();
    void flushLeave();
    void performLeaveClassroomNow();

    // Reached from the parts and the stage.
    void startHeartbeat();
    void applyHeartbeat(const HeartbeatReply &reply);
    void handleServerEnded(const std::optional<QString> &reason);
    void handleKicked(const QString &source);
    void presentClassRating(std::int64_t endedAt);
    void applyClassEndAt(std::int64_t endAt, const QString &source);
    void dismissEndChoiceDialog();
    void onHandToggled();
    // Annotation over the share: the host's switch and a participant's own drawing.
    void setAnnotationEnabled(bool on);
    void startParticipantAnnotation();
    int runModalAboveOverlay(QMessageBox &alert);
    // The elapsed class time "mm:ss" since the join, "00:00" before it.
    QString elapsedText() const;
    // The countdown to the end of class: none above 600 s, "剩余 mm:ss", then "已到下课时间".
    std::optional<QString> classCountdownText() const;
    // What the in-class cards cover, in top-left global coordinates: the overlay window's frame
    // while the host shares, else the classroom window's, else the primary screen's usable area,
    // else 1280 x 800.
    QRect dialogHostFrame() const;
    // The top bar re-configured from the class.
    void refreshTopBar();
    // A host's class-info HUD (while the share mode shows it): its texts, then its window's size
    // and place when the size changed by more than half a point.
    void updateClassInfoHud();
    // Centred 10 below the top of the shared area, or below a notch; each change between the two
    // is logged once.
    void positionClassInfoHudWindow();

    // ClassroomMediaHost.
    QuorvaneEngine *engine() override { return session_.engineTeardownDone ? nullptr : engine_.get(); }
    void showToast(const QString &text) override;
    void refreshSpeakingIndicators() override;
    void refreshShareControlBar() override;
    void refreshCameraOffOverlays() override;
    int runAlert(const QString &message, const QString &informative, const QStringList &buttons) override;

signals:
    // The class was left and the window handed back; the controller is deleted later.
    void left();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ClassroomRootView;
    void viewDidLoad();
    void setupEngine();
    void viewDidAppear();
    void viewDidDisappear();
    void join();
    void elapsedTick();

    const ClassroomLaunch launch_;
    Environment environment_;
    ClassroomSession session_;
    ClassroomReports reports_;
    ClassRatingRule rating_;
    std::unique_ptr<QuorvaneEngine> engine_;
    std::unique_ptr<ClassroomStage> stage_;
    std::unique_ptr<ClassroomToasts> toasts_;
    std::unique_ptr<ClassroomHeartbeat> heartbeat_;
    std::unique_ptr<ClassroomNetworkQuality> networkQuality_;
    std::unique_ptr<ClassroomEngineEvents> events_;
    std::unique_ptr<ClassroomLeaving> leaving_;
    std::unique_ptr<ClassroomMediaPart> media_;
    std::unique_ptr<ClassroomEndChoice> endChoice_;
    std::unique_ptr<ClassroomClassEnd> classEnd_;
    std::unique_ptr<ClassroomParticipantsZero> participantsZero_;
    std::unique_ptr<ClassroomRosterChat> rosterChat_;
    std::unique_ptr<ClassroomSharing> sharing_;
    std::unique_ptr<ClassroomShareWatchers> shareWatchers_;
    std::unique_ptr<ClassroomAutomation> automation_;
    std::unique_ptr<ClassroomDock> dock_;
    std::unique_ptr<ClassroomPreview> preview_;
    std::unique_ptr<ClassroomShareVideos> shareVideos_;
    std::unique_ptr<ClassroomShareChat> shareChat_;
    std::unique_ptr<ClassroomAnnotation> annotation_;
    std::unique_ptr<ClassroomDanmaku> danmaku_;
    std::unique_ptr<RepeatingTimer> elapsedTimer_;
    QPointer<QWidget> root_;
    QPointer<QWidget> watchedWindow_;
    QMetaObject::Connection becomeActiveObserver_;
    bool classInfoHudAvoidedNotch_ = false;
};
