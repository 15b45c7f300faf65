#pragma once

#include "app/Shared/AnnotationToolRow.h"
#include "sdk/Annotation/AnnotationTool.h"
#include "sdk/Annotation/ScreenAnnotation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class ClassroomViewController;
class QWidget;

// Drawing over a shared screen: who may annotate (the room first, then the host over their own
// share, a participant once the host allows it), the annotate controls of the dock and the share
// bar, the start configurations of the annotation service on each side, the host's floating
// toolbar above the share bar, the pause while an in-class card is up, the service's reports and
// a participant's promotion to host. Main thread; every closure holds the part weakly.
class ClassroomAnnotation final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDefaultVideoWidth = 1536;
    static constexpr std::int64_t kDefaultVideoHeight = 864;
    static constexpr int kToolbarAboveBar = 8;
    static constexpr int kToolbarSideMargins = 24;
    static constexpr double kCompactAbove = 200;
    static constexpr double kCompactBelow = 760;

    explicit ClassroomAnnotation(ClassroomViewController &controller);
    ~ClassroomAnnotation() override;

    // Engine set-up: the service when the room allows annotation, its delegate, its mirror into
    // the room and its overlay view.
    void setUp();
    Quorvane::ScreenAnnotation *service() const { return service_.get(); }
    QWidget *overlayView() const { return overlayView_; }

    // The room gate: false only while the room's description disables the annotation relay.
    bool roomAllows() const;
    // The relay the configurations name: the media relay setting unless replaced (tests).
    const QString &relayUrl() const { return relayUrl_; }
    void setRelayUrl(const QString &url) { relayUrl_ = url; }
    // The start configurations ("mac-" + uid, the room key, the relay); a participant takes the
    // drawing right only from the host's client id.
    Quorvane::ScreenAnnotationConfig hostConfig() const;
    Quorvane::ScreenAnnotationConfig participantConfig() const;
    // The annotation client id of the seat with that uid.
    static QString clientIdOf(std::uint64_t uid);
    // The host's client id by the class's members; empty while no host is in the room.
    QString hostClientId() const;

    // Entry points.
    void onAnnotationToggled();
    void setAnnotationEnabled(bool on);
    void startHostAnnotation();
    void joinParticipantAnnotationChannel();
    void startParticipantAnnotation();
    void exitParticipantAnnotation();
    // The dock's more-menu item: flips the participants' permission.
    void onAllowParticipantAnnotationMenu();
    // The floating toolbar's switch.
    void setAllowParticipantAnnot(bool allow);

    void applyAnnotationUIState();
    void suspendAnnotationForDialog(const QString &reason);
    void resumeAnnotationForDialog();

    // The host's toolbar window gets its row (once, when the share-mode windows are built).
    void buildFloatingToolbar(QWidget &window);
    // Centred on the share bar, its bottom 8 above the bar's top; compact for a narrow overlay.
    void positionToolbarWindow();
    // Whether the host's overlay window takes the mouse (otherwise clicks reach the shared program).
    bool overlayTakesMouse() const;
    // Whether the toolbar window shows.
    bool toolbarShown() const;
    // The tool row's size set for an overlay of `overlayWidth`: true compact, false full.
    static bool compactFor(double overlayWidth);

    void updateParticipantAnnotUI();
    // The stage's badges: "正在共享课件" while a share is on show, "标注中" while annotating; neither
    // in share full screen.
    void updateBadges();
    void applyHostPromotion();

    // The share's steps: the overlay was installed over the shared area (the service starts with
    // its size); the share started and shows its windows; the local share stopped; the shared
    // picture's pixel size changed.
    void hostShareInstalled();
    void hostShareStarted();
    void localShareStopped();
    void videoSizeChanged(std::int64_t width, std::int64_t height);
    // The final teardown: the service stops.
    void teardown();

    AnnotationToolRow *floatingToolRow() const { return floatingToolRow_; }
    Quorvane::AnnotationTool currentFloatingTool() const { return currentFloatingTool_; }
    bool suspendedForDialog() const { return suspendedForDialog_; }
    bool allowParticipantAnnot() const { return allowParticipantAnnot_; }
    bool participantAnnotAllowed() const { return participantAnnotAllowed_; }
    bool participantChannelJoined() const { return participantChannelJoined_; }
    bool serviceStarted() const { return serviceStarted_; }
    bool disconnectNoticeShown() const { return disconnectNoticeShown_; }

    // The service's reports.
    void didConnect(const QString &roomId);
    void didDisconnect(const std::optional<Quorvane::QuorvaneError> &error);
    void didError(const Quorvane::QuorvaneError &error);
    void editPermissionChanged(bool allowed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isHost() const;
    bool hostCanAnnotate() const;
    QString ignoresMouseText() const;
    void onToolChosen(Quorvane::AnnotationTool tool);
    void placeOverlay();
    void followHost();
    void stackAbovePicture(QWidget &host, QWidget &picture);
    void applyToolRowSize();

    ClassroomViewController &controller_;
    std::shared_ptr<Quorvane::ScreenAnnotation> service_;
    std::shared_ptr<Quorvane::ScreenAnnotationDelegate> delegate_;
    QPointer<QWidget> overlayView_;
    std::array<QPointer<QWidget>, 2> watched_; // what the overlay follows: its parent, the picture
    QPointer<AnnotationToolRow> floatingToolRow_;
    QPointer<QWidget> toolbarWindow_;
    QString relayUrl_;
    Quorvane::AnnotationTool currentFloatingTool_ = Quorvane::AnnotationTool::pen;
    bool suspendedForDialog_ = false;
    bool allowParticipantAnnot_ = false;
    bool participantAnnotAllowed_ = false;
    bool participantChannelJoined_ = false;
    bool serviceStarted_ = false;
    bool disconnectNoticeShown_ = false;
    bool annotateOnShareStart_ = false; // turned on while the host's share was starting
};
