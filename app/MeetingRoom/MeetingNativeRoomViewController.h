#pragma once

#include "app/Meeting/MeetingNativeJoinData.h"
#include "app/Meeting/MeetingNativePanelTab.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/base/Scheduler.h"
#include "platform/base/Services.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ControlCell;
class InClassDockBackgroundView;
class MeetingNativeActionButton;
class MeetingNativeLiveLayerView;
class MeetingNativeMemberWallStageView;
class MeetingNativeNetworkBannerView;
class MeetingNativeShareStageView;
class MeetingNativeSidePanelView;
class MeetingNativeToastView;
class MeetingNativeTopBarView;
class MeetingRoomDialogsPart;
class MeetingRoomSharePart;
class MeetingRoomWindowEvents;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

// The meeting room's root view and its controller in one: it owns the room model, builds the view
// tree (top bar, stage with member wall, share stage and live layer, banners, dock, side panel,
// toast, final card), routes the model's and the views' callbacks, and renders the whole room on
// every model change. Its parts hold the window events (Escape, full screen, minimise), the dialogs
// and the share chrome. The model starts when the view is first shown. Main thread.
class MeetingNativeRoomViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int topBarHeight = 64, stageGap = 14, margin = 16, panelWidth = 336, dockHeight = 78;
    // The subtitle column's distance from the stage's bottom edge, unless a name plate is in the way.
    static constexpr int subtitleInset = 96;
    // The full-screen top edge the pointer reaches to bring the top bar back.
    static constexpr int topEdgeHeight = 2;

    MeetingNativeRoomViewController(qv::Services services, MeetingNativeRoomModel::Backends backends,
                                    MeetingNative::JoinData join, const QString &authToken, QString displayName,
                                    MeetingNativeVirtualBackground virtualBackground, bool micOn, bool camOn);
    ~MeetingNativeRoomViewController() override;

    MeetingNativeRoomModel &model() { return *model_; }
    const MeetingNativeRoomModel &model() const { return *model_; }
    qv::Scheduler &scheduler() const { return services_.scheduler; }
    qv::Clock &clock() const { return services_.clock; }
    // The preferences the room's choices are stored in, and the business server's client.
    qv::UserDefaults &defaults() const { return backends_.defaults; }
    MeetingNativeApi &api() const { return backends_.api; }

    // The full refresh, on every model change.
    void render();
    void renderDock();
    void renderFatal();
    // Gives a control cell its icon (tinted for the cell's current state), then the new state.
    static void applyCell(ControlCell &cell, InClassIcon icon, InClassControlState state);
    // The mic cell's speaking ring and the messages cell's unread dot, from the model.
    void renderMicAndUnread(ControlCell &mic, ControlCell &messages) const;
    void showToast(const QString &text);

    // The side-panel toggles.
    void onMessages();
    void toggleFocusChat();
    void openPanel(MeetingNativePanelTab tab);
    // Closes the panel and the focus chat and clears both unread counts (the panel's close button,
    // Escape).
    void closePanel();

    // Dock actions.
    void onMic();
    void onCamera();
    void onShare();
    void onLeave();

    // Full screen of the room window, and what entering and leaving it change.
    void toggleFullscreen();
    void applyFullscreen(bool fullscreen);
    bool isFullscreen() const { return isFullscreen_; }
    // A window manager shows no title bar in full screen, so the pointer at the top edge brings
    // the top bar (with its full-screen toggle) back over the stage until the pointer leaves it.
    void revealTopBar(bool on);
    bool topBarRevealed() const { return topBarRevealed_; }
    // The strip along the top edge that the pointer enters for that; shown only in full screen.
    QWidget &topEdge() const { return *topEdge_; }

    // The close sequence's own half: annotation and share chrome off, the model dismissed, once.
    void shutDown();
    bool shuttingDown() const { return shuttingDown_; }

    // The snapshot mode's offline picture: the root at `size`, laid out, rendered, laid out again;
    // the room is not joined when the view is shown afterwards.
    void renderPreview(QSize size, const QString &mode);

    MeetingRoomDialogsPart &dialogs() const { return *dialogs_; }
    MeetingRoomSharePart &share() const { return *share_; }
    MeetingRoomWindowEvents &windowEvents() const { return *windowEvents_; }

    MeetingNativeTopBarView &topBar() const { return *topBar_; }
    QWidget &stageHost() const { return *stageHost_; }
    MeetingNativeMemberWallStageView &stageWall() const { return *stageWall_; }
    MeetingNativeShareStageView &shareStage() const { return *shareStage_; }
    MeetingNativeLiveLayerView &liveLayer() const { return *liveLayer_; }
    MeetingNativeNetworkBannerView &networkBanner() const { return *networkBanner_; }
    QWidget &reclaimBanner() const { return *reclaimBanner_; }
    MeetingNativeSidePanelView &sidePanel() const { return *sidePanel_; }
    MeetingNativeToastView &toast() const { return *toast_; }
    QWidget &fatalOverlay() const { return *fatalOverlay_; }
    QLabel &fatalTitle() const { return *fatalTitle_; }
    QLabel &fatalText() const { return *fatalText_; }
    MeetingNativeActionButton &replayButton() const { return *replayButton_; }
    MeetingNativeActionButton &backButton() const { return *backButton_; }
    InClassDockBackgroundView &dockBackground() const { return *dockBackground_; }
    ControlCell &micCell() const { return *micCell_; }
    ControlCell &cameraCell() const { return *cameraCell_; }
    ControlCell &shareCell() const { return *shareCell_; }
    ControlCell &messagesCell() const { return *messagesCell_; }
    ControlCell &moreCell() const { return *moreCell_; }
    ControlCell &leaveCell() const { return *leaveCell_; }
    bool panelShown() const { return panelShown_; }
    // Moves the side panel (the one view, never a copy) into `container`'s layout, or back into the
    // room below the toast with nullptr; the room lays itself out again.
    void hostPanel(QWidget *container);
    // The side panel lives in the share chrome's panel window.
    bool panelHosted() const { return panelHosted_; }
    // The top of the network banner below the top bar: 8, or 44 under the reclaim banner.
    int networkTop() const { return networkTop_; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildTopBar();
    void buildStage();
    void buildDock();
    void buildSidePanel();
    void buildOverlays();
    void buildFatalOverlay();
    void wire();
    // Places every view for the current size, full screen and panel state.
    void layOut();
    void placeSubtitles();
    QRect stageFrame() const;
    bool uiVisible() const;

    qv::Services services_;
    MeetingNativeRoomModel::Backends backends_;
    bool started_ = false;
    bool shuttingDown_ = false;
    bool isFullscreen_ = false;
    bool topBarRevealed_ = false;
    bool panelShown_ = false;
    bool panelHosted_ = false;
    int networkTop_ = 8;

    MeetingNativeTopBarView *topBar_;
    QWidget *topEdge_;
    QWidget *stageHost_;
    MeetingNativeMemberWallStageView *stageWall_;
    MeetingNativeShareStageView *shareStage_;
    MeetingNativeLiveLayerView *liveLayer_;
    MeetingNativeNetworkBannerView *networkBanner_;
    QWidget *reclaimBanner_;
    InClassDockBackgroundView *dockBackground_;
    QHBoxLayout *dockStack_ = nullptr;
    ControlCell *micCell_ = nullptr;
    ControlCell *cameraCell_ = nullptr;
    ControlCell *shareCell_ = nullptr;
    ControlCell *messagesCell_ = nullptr;
    ControlCell *moreCell_ = nullptr;
    ControlCell *leaveCell_ = nullptr;
    MeetingNativeSidePanelView *sidePanel_;
    MeetingNativeToastView *toast_;
    QWidget *fatalOverlay_;
    QWidget *fatalCard_;
    QLabel *fatalTitle_;
    QLabel *fatalText_;
    MeetingNativeActionButton *replayButton_ = nullptr;
    MeetingNativeActionButton *backButton_ = nullptr;
    QPointer<QPropertyAnimation> stageAnimation_;
    qv::TimerHandle toastWork_;

    std::unique_ptr<MeetingRoomDialogsPart> dialogs_;
    std::unique_ptr<MeetingRoomSharePart> share_;
    std::unique_ptr<MeetingRoomWindowEvents> windowEvents_;
    // Last: built after every view its callbacks reach, released first.
    std::unique_ptr<MeetingNativeRoomModel> model_;
};
