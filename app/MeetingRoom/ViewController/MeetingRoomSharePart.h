#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeNetworkBannerView.h"
#include "app/RoomViews/Share/MeetingNativeShareVideosPanelView.h"
#include "app/RoomViews/Share/MeetingShareHudView.h"
#include "app/RoomViews/Share/MeetingShareWindows.h"
#include "app/Shared/AnnotationToolRow.h"
#include "platform/window/InputOnlyWindow.h"
#include "sdk/Annotation/ScreenAnnotationService.h"

#include <QPointer>
#include <QRect>
#include <QScreen>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ControlCell;
class InClassDockBackgroundView;
class MeetingNativeRoomViewController;
namespace qv::capture {
class ScreenCapturer;
}
namespace qv::window {
class PermissionGate;
}

// The room window's share mode: the share button's flow (the capture and permission gates with
// their cards, the source menu, start and stop, taking over another participant's share), share
// mode itself (the room window steps aside for the share chrome and comes back when it ends),
// following a shared window across screens, and the share HUD. Main thread.
class MeetingRoomSharePart final {
public:
    explicit MeetingRoomSharePart(MeetingNativeRoomViewController &room);
    ~MeetingRoomSharePart();

    // What the gates ask; the machine's own unless replaced (before the first share).
    struct Gates {
        // Lists the sources and tells whether this session can capture the screen (X11).
        std::shared_ptr<qv::capture::ScreenCapturer> capturer;
        std::shared_ptr<qv::window::PermissionGate> permissions;
        std::function<void()> relaunch;
    };
    void setGates(Gates gates) { gates_ = std::move(gates); }

    // The dock's share button: stops a local share, offers the take-over card while someone else
    // shares, else opens the source menu.
    void onShare();
    // The capture gate, the permission gate, then the menu of sources next to the share button.
    void presentSharePicker();
    void presentScreenCapturePermissionHelp();
    void retryScreenCapturePermission();
    void startShare(const MeetingScreenSource &source);
    void handleShareMode(bool sharing);
    void handleShareSourceFrame(const std::optional<QRect> &frame);
    // The take-over card of the dialogs part, whose "打断并共享" opens this part's picker.
    void presentShareInterrupt();
    // Whether a card may show now.
    bool canPresent() const;
    void onShareBarStop();

    // The share bar's cells, in the bar's order.
    struct ShareControlCells {
        ControlCell *mic, *camera, *stop, *annotate, *chat, *members, *more, *back;
    };

    // Shows the share chrome on the share screen while the model still shares and none is up.
    void showShareBar();
    // The bar's content: its background with the eight cells, and its width (the cells' + 20).
    std::pair<InClassDockBackgroundView *, int> makeShareControlBar(QWidget &parent);
    // Brings the bar's cells in line with the model.
    void refreshShareBar();
    void onShareBarMic();
    void onShareBarCamera();
    void onShareBarAnnotate();
    void onShareBarMessages();
    void onShareBarMembers();
    // Back to the room window; the share keeps running.
    void onShareBarBack();
    // Annotation on the shared source: the overlay over it (kept in the shared picture) and the
    // toolbar under the bar's top, on a local transport that sends nothing.
    void startAnnotation();
    void stopAnnotation();
    // The overlay lets clicks through to the shared source (the pointer tool) or takes them.
    void setOverlayPassThrough(bool passThrough);
    // True while no overlay takes the clicks.
    bool overlayPassesThrough() const;
    bool annotating() const { return annotating_; }
    // The overlay's size in device pixels for a frame on a screen of this scale: rounded half away
    // from zero.
    static QSize pixelSize(QSize points, double scale);
    // Ends the share chrome: the HUD goes and is forgotten, so the next share builds a new one.
    void hideShareBar();
    // Moves the chrome to `screen`; the videos window goes back to its own place there.
    void repositionShareChrome(QScreen *screen);
    // The click-through live overlay over the screen's usable area, once per showing.
    void showShareLiveOverlay(QScreen *screen);
    // Sizes, places and shows the videos window, or hides it while no camera is on.
    void refreshShareVideosOverlay(QScreen *screen);
    void hideShareOverlays();
    // The side panel into the panel window (made once, kept for the room's life) and back.
    void movePanelToShareWindow();
    void movePanelBackToRoom();
    // The panel window 8 points above the bar, centred on it, inside the usable area.
    void positionSharePanelWindow();
    // What the side-panel window and the network warning stand on: the bar, or, while annotating,
    // the toolbar that stands 8 above it. None without a bar.
    const QWidget *floatingBase() const;
    // The room's render: the panel window shows (placed when it was not up) or goes.
    void showPanelWindow(bool shown);
    ShareChatPanelWindow *sharePanelWindow() const { return sharePanelWindow_; }
    ScreenAnnotationService *annotService() const { return annotService_.get(); }
    MeetingAnnotationOverlayWindow *annotOverlayWindow() const { return annotOverlayWindow_; }
    MeetingAnnotationToolbarWindow *annotToolbarWindow() const { return annotToolbarWindow_; }
    AnnotationToolRow *annotToolRow() const { return annotToolRow_; }

    static QString permissionHelpText();
    static QString permissionRetryText();

    bool shareBarVisible() const { return shareBarVisible_; }
    void setShareBarVisible(bool visible) { shareBarVisible_ = visible; }
    // The share bar's window, while there is one.
    QWidget *shareBar() const { return shareBar_; }
    const std::optional<ShareControlCells> &shareControlCells() const { return shareControlCells_; }
    bool minimizedForShare() const { return minimizedForShare_; }
    void setMinimizedForShare(bool minimized) { minimizedForShare_ = minimized; }
    QScreen *shareScreen() const { return shareScreen_; }
    // The share screen, else the primary one.
    QScreen *chromeScreen() const;
    void setShareScreen(QScreen *screen) { shareScreen_ = screen; }
    const std::optional<MeetingScreenSource> &shareSource() const { return shareSource_; }
    const std::optional<QRect> &shareSourceFrame() const { return shareSourceFrame_; }

    // A screen as Qt places it: its geometry in Qt's coordinates and its device pixel ratio.
    struct ScreenScale {
        QRect geometry;
        double devicePixelRatio = 1;
    };
    // A frame in the X server's pixels (the capture's) in Qt's coordinates, on the screen that
    // holds its centre (else the first): a screen's origin is the same in both, its extent divided
    // by its ratio.
    static QRect logicalFrame(const QRect &pixels, const std::vector<ScreenScale> &screens);
    // The same over the application's screens (the primary one first); nothing stays nothing.
    static std::optional<QRect> logicalFrame(const std::optional<QRect> &pixels);

    // The screen a source with this frame (a window's, or a display's) is on: the first whose
    // geometry holds the frame's centre, else the primary screen; none only without screens.
    static QScreen *screenFor(const std::optional<QRect> &sourceFrame);

    // Builds the HUD once, updates its texts and places it on the share screen (else the primary
    // one), 10 points below the top of the usable area, centred; the argument is not used.
    void showShareHud(QScreen *screen);
    void positionShareHud();
    // render's share-mode step while the share bar shows.
    void refresh();
    // The floating network warning while the share bar shows (the room window, with its own
    // banner, is out of sight): made once a weak network is reported, centred on the share screen
    // 8 above the bar, left out of the capture and click-through; gone as soon as the network is
    // good again or the chrome goes, so the next warning makes a fresh window.
    void updateNetworkWindow();
    void hideNetworkWindow();
    QWidget *networkWindow() const { return networkWindow_; }
    MeetingNativeNetworkBannerView *networkWindowView() const { return networkWindowView_; }
    // Routes a notice to the HUD while the share bar shows; false when the toast should show it.
    bool showNotice(const QString &text);

    MeetingShareHudWindow *shareHud() const { return shareHud_; }
    MeetingShareVideosOverlayWindow *shareVideosWindow() const { return shareVideosWindow_; }
    MeetingNativeShareVideosPanelView *shareVideosPanel() const { return shareVideosPanel_; }
    QWidget *shareLiveWindow() const { return shareLiveWindow_; }
    MeetingNativeLiveLayerView *shareLiveLayer() const { return shareLiveLayer_; }
    MeetingShareHudView *shareHudView() const { return shareHudView_; }

private:
    QWidget *roomWindow() const;
    qv::capture::ScreenCapturer &capturer();
    qv::window::PermissionGate &permissions();
    bool screenCaptureGranted();
    // Without a compositing manager the overlay is shaped to its drawings: while it takes the
    // mouse, an input-only window under it takes the mouse over the rest of its area for it.
    void refreshOverlayInput();

    MeetingNativeRoomViewController &room_;
    Gates gates_;
    bool shareBarVisible_ = false;
    bool minimizedForShare_ = false;
    std::optional<MeetingScreenSource> shareSource_;
    std::optional<QRect> shareSourceFrame_;
    QPointer<QScreen> shareScreen_;
    QPointer<MeetingShareControlWindow> shareBar_;
    std::optional<ShareControlCells> shareControlCells_;
    QPointer<MeetingShareHudWindow> shareHud_;
    QPointer<MeetingShareHudView> shareHudView_;
    QPointer<MeetingShareVideosOverlayWindow> shareVideosWindow_;
    QPointer<MeetingNativeShareVideosPanelView> shareVideosPanel_;
    std::optional<QPoint> shareVideosOrigin_;
    QPointer<QWidget> shareLiveWindow_;
    QPointer<MeetingNativeLiveLayerView> shareLiveLayer_;
    QPointer<QWidget> networkWindow_;
    QPointer<MeetingNativeNetworkBannerView> networkWindowView_;
    QPointer<ShareChatPanelWindow> sharePanelWindow_;
    std::unique_ptr<ScreenAnnotationService> annotService_;
    QPointer<MeetingAnnotationOverlayWindow> annotOverlayWindow_;
    QPointer<MeetingAnnotationToolbarWindow> annotToolbarWindow_;
    QPointer<AnnotationToolRow> annotToolRow_;
    QPointer<qv::window::InputOnlyWindow> annotInput_;
    bool annotating_ = false;
};
