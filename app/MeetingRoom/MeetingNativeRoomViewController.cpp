/*
 * Builds the meeting room's window content and keeps it in step with the room model. User actions
 * go from the widgets' callbacks to the model, or to the dialogs and share parts; the model's
 * onChange then leads to render(), which reads the whole state again and ends in layOut().
 * Geometry is computed by hand in layOut() from the full-screen, panel and banner state, so those
 * fields must be set before it runs. The first show starts the model, and shutDown() dismisses it.
 * Callbacks hold a QPointer to the controller, so a late one does nothing once it is gone.
 */
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"

#include "app/MeetingRoom/ViewController/MeetingRoomDialogsPart.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/MeetingRoom/ViewController/MeetingRoomWindowEvents.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeLabel.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "app/RoomViews/MeetingNativeNetworkBannerView.h"
#include "app/RoomViews/MeetingNativeSidePanelModel.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/MeetingNativeTopBarModel.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/SpeakingPulseRingView.h"
#include "platform/base/Executor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace {

constexpr auto toastDuration = std::chrono::milliseconds(4200);

// A flat button of the room window: the title in white (or `ink`) on `background`, its height the
// title's plus `padY`.
MeetingNativeActionButton *flatButton(const QString &title, int pixelSize, const QColor &background, const QColor &ink,
                                      double radius, int padX, int padY, QWidget *parent)
{
    auto *button = new MeetingNativeActionButton(meetingActionButton, parent);
    QFont font = button->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setText(title);
    button->setTextColor(ink);
    button->normalBackground = background;
    button->applyNormalBackground();
    button->setCornerRadius(radius);
    // The padding is given as a total and split over both sides: 20 and 10 become margins of 10
    // and 5.
    button->setMargins(padX / 2.0, padY / 2.0);
    return button;
}

void fill(QWidget &view, const QColor &color)
{
    // A plain child widget does not paint its palette's window colour unless auto-fill is on, so
    // both settings are needed.
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, color);
    view.setPalette(palette);
}

// The tint a dock cell's icon carries in `state`.
QColor tintFor(InClassControlState state)
{
    switch (state) {
    case InClassControlState::on:
    case InClassControlState::danger:
        return Qt::white;
    case InClassControlState::off:
        return InClassTokens::dangerIcon();
    // The states not named above, such as normal and panelOpen, share the dock's ordinary
    // foreground.
    default:
        return InClassTokens::chromeForeground();
    }
}

// A rounded, bordered box (the reclaim banner, the final card).
class BoxView final : public QWidget {
public:
    BoxView(QColor fill, QColor border, double radius, QWidget *parent)
        : QWidget(parent)
        , fill_(std::move(fill))
        , border_(std::move(border))
        , radius_(radius)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(border_, 1));
        painter.setBrush(fill_);
        // A 1-pixel pen is centred on the outline, so half a pixel of inset keeps it inside the
        // widget. A box 100 wide is outlined from 0.5 to 99.5, which fills the pixel columns 0 and
        // 99.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

private:
    QColor fill_, border_;
    double radius_;
};

} // namespace

MeetingNativeRoomViewController::MeetingNativeRoomViewController(qv::Services services,
                                                                 MeetingNativeRoomModel::Backends backends,
                                                                 MeetingNative::JoinData join, const QString &authToken,
                                                                 QString displayName,
                                                                 MeetingNativeVirtualBackground virtualBackground,
                                                                 bool micOn, bool camOn)
    : services_(services)
    , backends_(backends)
    , topBar_(new MeetingNativeTopBarView(meetingTopBar, this))
    , topEdge_(new QWidget(this))
    , stageHost_(new QWidget(this))
    , stageWall_(new MeetingNativeMemberWallStageView(meetingStageWall, stageHost_))
    , shareStage_(new MeetingNativeShareStageView(stageHost_))
    , liveLayer_(new MeetingNativeLiveLayerView(stageHost_))
    , networkBanner_(new MeetingNativeNetworkBannerView(meetingNetworkBanner, this))
    , reclaimBanner_(new BoxView(MeetingNativeTheme::warningBg(), MeetingNativeTheme::warningBorder(), 10, this))
    , dockBackground_(new InClassDockBackgroundView(this))
    , sidePanel_(new MeetingNativeSidePanelView(this))
    , toast_(new MeetingNativeToastView(meetingToast, this))
    , fatalOverlay_(new QWidget(this))
    , fatalCard_(new BoxView(MeetingNativeTheme::panel(), InClassTokens::line(), 16, fatalOverlay_))
    , fatalTitle_(meetingNativeLabel(QString(), 20, QFont::DemiBold, MeetingNativeTheme::text(), fatalCard_))
    , fatalText_(meetingNativeLabel(QString(), 15, QFont::Normal, MeetingNativeTheme::muted(), fatalCard_))
    , dialogs_(std::make_unique<MeetingRoomDialogsPart>(*this))
    , share_(std::make_unique<MeetingRoomSharePart>(*this))
    , windowEvents_(std::make_unique<MeetingRoomWindowEvents>(*this))
    , model_(std::make_unique<MeetingNativeRoomModel>(services, backends, std::move(join), authToken.trimmed(),
                                                      std::move(displayName), virtualBackground, micOn, camOn))
{
    // Qt holds back the resize event of a widget that is not shown yet, so this does not run
    // layOut() before the dock and its row exist.
    resize(1180, 780);
    fill(*this, MeetingNativeTheme::background());
    buildTopBar();
    buildStage();
    buildDock();
    buildSidePanel();
    buildOverlays();
    buildFatalOverlay();
    // The order matters from here: wire() attaches to the widgets made above, and layOut() reads
    // dockStack_ and the final card's layout, which only buildDock() and buildFatalOverlay()
    // create.
    wire();
    layOut();
}

MeetingNativeRoomViewController::~MeetingNativeRoomViewController()
{
    // Drops the pending hide of the toast, so no timer outlives the controller for nothing.
    if (toastWork_)
        toastWork_->cancel();
}

void MeetingNativeRoomViewController::buildTopBar()
{
    topBar_->setFixedHeight(topBarHeight);
    topEdge_->hide();
}

void MeetingNativeRoomViewController::buildStage()
{
    fill(*stageHost_, MeetingNativeTheme::stage());
    shareStage_->hide();
    liveLayer_->raise();
    networkBanner_->hide();
    reclaimBanner_->hide();
    auto *row = new QHBoxLayout(reclaimBanner_);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(10);
    QLabel *text = meetingNativeLabel(QString(), 14, QFont::Normal, MeetingNativeTheme::warning(), reclaimBanner_);
    text->setText(QStringLiteral("主持人身份已移交"));
    row->addWidget(text, 0, Qt::AlignVCenter);
    auto *reclaim =
        flatButton(QStringLiteral("收回主持人身份"), 13, InClassTokens::teal(), Qt::white, 9, 20, 10, reclaimBanner_);
    const QPointer<MeetingNativeRoomViewController> self(this);
    // The action names no participant, since it concerns the user's own role. render() shows this
    // banner only to the room's creator while someone else is host.
    reclaim->onClick = [self] {
        if (self)
            self->model_->controls().memberAction(QStringLiteral("reclaim_creator"), std::nullopt, QString(),
                                                  QString());
    };
    row->addWidget(reclaim, 0, Qt::AlignVCenter);
}

void MeetingNativeRoomViewController::buildDock()
{
    InClassDock::style(*dockBackground_, InClassTokens::ControlSize::dock, InClassDock::Variant::solid);
    dockStack_ = new QHBoxLayout(dockBackground_);
    dockStack_->setContentsMargins(10, 0, 10, 0);
    dockStack_->setSpacing(4);
    const QPointer<MeetingNativeRoomViewController> self(this);
    // Makes a dock cell, adds it to the row in call order and connects its click. The actions
    // capture `this` directly, so the check of `self` before each call is what guards them.
    const auto cell = [&](InClassIcon icon, const QString &title, std::function<void()> action) {
        auto *made = new ControlCell(icon, title, InClassTokens::ControlSize::dock, controlCell, dockBackground_);
        connect(made->button(), &QAbstractButton::clicked, this, [self, action] {
            if (self)
                action();
        });
        dockStack_->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    micCell_ = cell(InClassIcon::micOff, QStringLiteral("麦克风"), [this] { onMic(); });
    cameraCell_ = cell(InClassIcon::camOff, QStringLiteral("摄像头"), [this] { onCamera(); });
    shareCell_ = cell(InClassIcon::share, QStringLiteral("共享屏幕"), [this] { onShare(); });
    messagesCell_ = cell(InClassIcon::chat, QStringLiteral("聊天"), [this] { onMessages(); });
    moreCell_ = cell(InClassIcon::more, QStringLiteral("更多"), [this] { dialogs_->onMore(*moreCell_->button()); });
    leaveCell_ = cell(InClassIcon::end, QStringLiteral("离开"), [this] { onLeave(); });
    // Microphone and camera start as off until the first render() reads their real state. The
    // leave cell's danger state is set only here, because renderDock() changes no more than its
    // label.
    micCell_->setState(InClassControlState::off);
    cameraCell_->setState(InClassControlState::off);
    leaveCell_->setState(InClassControlState::danger);
}

void MeetingNativeRoomViewController::buildSidePanel()
{
    sidePanel_->hide();
}

void MeetingNativeRoomViewController::buildOverlays()
{
    toast_->hide();
}

void MeetingNativeRoomViewController::buildFatalOverlay()
{
    fill(*fatalOverlay_, QColor::fromRgbF(0, 0, 0, 0.72));
    fatalOverlay_->hide();
    // Word wrap makes the card's height depend on its width, which is why layOut() asks the layout
    // for the height at 420 pixels.
    fatalText_->setWordWrap(true);
    auto *column = new QVBoxLayout(fatalCard_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    column->addWidget(fatalTitle_);
    column->addSpacing(6);
    column->addWidget(fatalText_);
    column->addSpacing(16);
    replayButton_ = flatButton(QStringLiteral("查看回放"), 16, InClassTokens::teal(), Qt::white, 10, 0, 20, fatalCard_);
    column->addWidget(replayButton_);
    column->addSpacing(8);
    backButton_ = flatButton(QStringLiteral("返回"), 16, MeetingNativeTheme::panelField(), MeetingNativeTheme::text(),
                             10, 0, 20, fatalCard_);
    column->addWidget(backButton_);
    const QPointer<MeetingNativeRoomViewController> self(this);
    replayButton_->onClick = [self] {
        if (self)
            self->model_->exit().openReplay();
    };
    backButton_->onClick = [self] {
        // window() returns the widget itself when it sits in no other window. There is then no
        // host window to close, so the button does nothing.
        if (self && self->window() != self.data())
            self->window()->close();
    };
}

// Connects the model's notifications and the widgets' callbacks to this controller. It runs once,
// after all the widgets and the model exist.
void MeetingNativeRoomViewController::wire()
{
    const QPointer<MeetingNativeRoomViewController> self(this);
    MeetingNativeRoomModel &m = *model_;
    m.onChange = [self] {
        if (self)
            self->render();
    };
    m.onNotice = [self](const QString &text) {
        if (self)
            self->showToast(text);
    };
    m.onLocalShareChanged = [self](bool sharing) {
        if (self)
            self->share_->handleShareMode(sharing);
    };
    m.onShareSourceFrame = [self](const std::optional<QRect> &frame) {
        if (self)
            self->share_->handleShareSourceFrame(frame);
    };
    m.onExit = [self] {
        // Once shutDown() has begun, an exit reported by the model no longer closes the window.
        // Without that check, dismissing the model could ask for another close.
        if (self && !self->shuttingDown_ && self->window() != self.data())
            self->window()->close();
    };
    // The result tells the model whether the reminder was really presented; it is false when the
    // controller is gone.
    m.onEndReminder = [self] { return self && self->dialogs_->presentEndReminder(); };
    m.isUIVisible = [self] { return self && self->uiVisible(); };
    m.onShareInterrupt = [self] {
        if (self)
            self->share_->presentShareInterrupt();
    };
    m.onUnmuteRequest = [self] {
        if (self)
            self->dialogs_->presentUnmuteRequest();
    };

    topBar_->onMore = [self](MeetingNativeCircleIconButton &button) {
        if (self)
            self->dialogs_->onMore(button);
    };
    topBar_->onFullscreen = [self] {
        if (self)
            self->toggleFullscreen();
    };
    // The function is copied, so this must come after the top bar's callback is set, and a later
    // change of that one would not reach the share stage.
    shareStage_->onToggleFullscreen = topBar_->onFullscreen;
    shareStage_->onToggleFocusChat = [self] {
        if (self)
            self->toggleFocusChat();
    };
    shareStage_->onStopShare = [self] {
        if (self)
            self->model_->stopShare();
    };
    shareStage_->onRequestVisibilityReport = [self] {
        if (!self || !self->model_->clock().demandSupported() || !self->model_->joined())
            return;
        // The request waits for the next turn of the main loop, and `self` is checked again
        // because the controller may be destroyed in between.
        qv::onMain([self] {
            if (self)
                self->model_->clock().requestVisibilityReport(std::chrono::milliseconds(120));
        });
    };
    shareStage_->onShareVideosExpandedChanged = [self](bool expanded) {
        if (self)
            self->model_->share().setShareVideosExpanded(expanded);
    };
    sidePanel_->onClose = [self] {
        if (self)
            self->closePanel();
    };
    sidePanel_->onTabChanged = [self](MeetingNativePanelTab tab) {
        if (!self)
            return;
        // The tab is stored in the chat state first, since the side panel is configured from the
        // model. Opening a tab clears only that tab's unread mark, and render() then updates the
        // dock's dot.
        auto &chat = self->model_->chat();
        chat.panelTab = tab;
        if (tab == MeetingNativePanelTab::transcript)
            chat.clearUnreadTranscript();
        if (tab == MeetingNativePanelTab::chat)
            chat.clearUnreadChat();
        self->render();
    };
    sidePanel_->onSendChat = [self](const QString &text) {
        if (self)
            self->model_->chat().sendChat(text);
    };
    sidePanel_->onMemberAction = [self](const MeetingNativeParticipant &participant) {
        if (self)
            self->dialogs_->presentMemberActions(participant);
    };
    sidePanel_->onInvite = [self] {
        if (self)
            self->dialogs_->presentInvite();
    };
}

// Tells the model whether the user can see any of the room's interface. A visible share bar is
// enough, even while the main window is minimized; otherwise the controller must sit in a window
// that is shown and not minimized.
bool MeetingNativeRoomViewController::uiVisible() const
{
    if (share_->shareBarVisible())
        return true;
    const QWidget *win = window();
    return win != this && win->isVisible() && !win->isMinimized();
}

void MeetingNativeRoomViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, for example after being hidden, but
    // the monitors and the model must start only once.
    if (started_)
        return;
    started_ = true;
    windowEvents_->installKeyMonitor();
    windowEvents_->installFullscreenObservers();
    model_->start();
}

// Brings every part of the view up to date from the model, and may be called at any time after
// construction. It keeps little state of its own: panelShown_ to notice a change of the panel, and
// networkTop_ for layOut().
void MeetingNativeRoomViewController::render()
{
    MeetingNativeRoomModel &m = *model_;
    auto &chat = m.chat();
    topBar_->configure(MeetingNativeRoomTopBar(m));

    // The share stage and the member wall exclude each other: either the user's own share or a
    // remote screen track brings up the share stage. Only the visible one is configured.
    const bool sharing = m.localSharing() || m.activeScreenTrack();
    shareStage_->setVisible(sharing);
    stageWall_->setVisible(!sharing);
    if (sharing)
        shareStage_->configure(m, isFullscreen_, chat.focusChatOpen);
    else
        stageWall_->configure(m);

    if (panelHosted_) {
        // In the share chrome's panel window, which shows exactly while the panel is open.
        if (chat.panelOpen)
            sidePanel_->configure(MeetingNativeRoomSidePanel(m));
        share_->showPanelWindow(chat.panelOpen);
    } else {
        sidePanel_->setHidden(!chat.panelOpen);
        if (chat.panelOpen)
            sidePanel_->configure(MeetingNativeRoomSidePanel(m));
    }
    // The panel takes room from the stage only when it is open inside this widget. Open in the
    // share chrome's window it counts as not shown here, so the stage keeps its full width.
    const bool inline_ = chat.panelOpen && !panelHosted_;
    if (inline_ != panelShown_) {
        panelShown_ = inline_;
        // Taken before layOut() moves the stage, as the animation needs the old place to start
        // from.
        const QRect before = stageHost_->geometry();
        layOut();
        if (window()->isVisible() && window() != this) {
            // The stage makes room for the panel, or takes the room back, in 0.2 s.
            const QRect after = stageHost_->geometry();
            // Replays the move that layOut() made at once, from `before` to `after`. The layOut()
            // at the end of render() finds the animation running and then changes only its end
            // value, so the movement is not cut short.
            auto *animation = new QPropertyAnimation(stageHost_, "geometry", stageHost_);
            animation->setDuration(200);
            animation->setStartValue(before);
            animation->setEndValue(after);
            stageAnimation_ = animation;
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }

    networkBanner_->setHidden(!m.clock().networkWarning());
    const auto &policy = m.roster().rolePolicy();
    // Shown to the creator who is no longer host. With creator 7, this user 7 and host 9 the
    // banner appears; with host 7 it does not. A creator id of 0 never matches, and full screen
    // hides the banner.
    const bool reclaim = !isFullscreen_ && policy && policy->creatorUserId > 0 &&
                         policy->creatorUserId == m.join().userId && policy->creatorUserId != policy->hostUserId;
    reclaimBanner_->setVisible(reclaim);
    // The network banner starts 44 pixels below the top bar instead of 8 while the reclaim banner
    // is up. layOut() reads this value, so it must be set before the call at the end.
    networkTop_ = reclaim ? 44 : 8;

    liveLayer_->configure(m);
    placeSubtitles();
    renderDock();
    renderFatal();
    if (m.unmuteRequest()) {
        // A dialog that a render opens waits for the next turn of the main loop.
        const QPointer<MeetingNativeRoomViewController> self(this);
        qv::onMain([self] {
            if (self)
                self->dialogs_->presentUnmuteRequest();
        });
    }
    if (share_->shareBarVisible())
        share_->refresh();
    else
        share_->hideNetworkWindow();
    // Texts and visibility have changed by now, and with them the size hints of the dock and the
    // banners, so everything is placed again.
    layOut();
}

// Moves the side panel into `container`, which must have a layout, or back into this widget when
// it is null.
void MeetingNativeRoomViewController::hostPanel(QWidget *container)
{
    const bool open = model_->chat().panelOpen;
    if (container) {
        sidePanel_->setParent(container);
        container->layout()->addWidget(sidePanel_);
        // Qt hides a widget when its parent changes, so the panel must be shown again explicitly.
        // In the container it is always shown, and the window around it decides whether it can be
        // seen.
        sidePanel_->show();
        panelShown_ = false;
    } else {
        sidePanel_->setParent(this);
        sidePanel_->stackUnder(toast_);
        sidePanel_->setHidden(!open);
        // Matching panelShown_ to the real state here keeps the next render() from seeing a change
        // and animating the stage.
        panelShown_ = open;
    }
    // Must be set before layOut(), which positions and raises the panel only when it is not hosted
    // elsewhere.
    panelHosted_ = container != nullptr;
    layOut();
}

void MeetingNativeRoomViewController::renderDock()
{
    const MeetingNativeRoomModel &m = *model_;
    const auto apply = &MeetingNativeRoomViewController::applyCell;
    apply(*micCell_, m.micActive() ? InClassIcon::mic : InClassIcon::micOff,
          m.micActive() ? InClassControlState::on : InClassControlState::off);
    apply(*cameraCell_, m.cameraActive() ? InClassIcon::cam : InClassIcon::camOff,
          m.cameraActive() ? InClassControlState::on : InClassControlState::off);
    // The label comes before apply(), because applyCell() passes the label's current text on to
    // the icon button.
    shareCell_->label()->setText(m.localSharing() ? QStringLiteral("停止共享") : QStringLiteral("共享屏幕"));
    apply(*shareCell_, m.localSharing() ? InClassIcon::stopshare : InClassIcon::share,
          m.localSharing() ? InClassControlState::on : InClassControlState::normal);
    const auto &chat = m.chat();
    messagesCell_->setState(chat.panelOpen || chat.focusChatOpen ? InClassControlState::panelOpen
                                                                 : InClassControlState::normal);
    // The word matches what onLeave() does: a manager gets the dialog for managers, anyone else
    // the plain leave confirmation.
    leaveCell_->label()->setText(m.roster().isManager() ? QStringLiteral("结束") : QStringLiteral("离开"));

    renderMicAndUnread(*micCell_, *messagesCell_);
}

void MeetingNativeRoomViewController::applyCell(ControlCell &cell, InClassIcon icon, InClassControlState state)
{
    cell.iconButton()->setIcon(icon, cell.label()->text(), cell.controlSize().icon, tintFor(cell.state()));
    cell.setState(state);
}

void MeetingNativeRoomViewController::renderMicAndUnread(ControlCell &mic, ControlCell &messages) const
{
    const MeetingNativeRoomModel &m = *model_;
    // Speakers are looked up by uid written as decimal text, so 42 is sought as "42". A muted user
    // is never shown as speaking, even if still in the set.
    const bool speaking = m.micActive() && m.roster().speakers().contains(QString::number(m.join().uid));
    if (speaking != mic.speaking())
        mic.setSpeaking(speaking);
    const auto &chat = m.chat();
    // Both tabs share one dot: 0 unread messages and 3 unread transcript lines still light it.
    messages.setUnread(chat.unreadChat() + chat.unreadTranscript() > 0);
}

void MeetingNativeRoomViewController::renderFatal()
{
    // The final card depends only on the phase, so it disappears again if the model ever leaves
    // `ended`.
    const bool ended = model_->phase() == MeetingNativeRoomModel::Phase::ended;
    fatalOverlay_->setVisible(ended);
    if (!ended)
        return;
    fatalTitle_->setText(model_->finalTitle());
    fatalText_->setText(model_->finalText());
    fatalOverlay_->raise();
}

void MeetingNativeRoomViewController::showToast(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // The share part gets the notice first; when it takes it, no toast appears in this window.
    if (share_->showNotice(trimmed))
        return;
    // Gives each toast its full 4.2 seconds. If a second text came 3 seconds after the first and
    // the old timer still ran, it would vanish after 1.2 seconds.
    if (toastWork_)
        toastWork_->cancel();
    toast_->label().setText(trimmed);
    toast_->show();
    // The toast's width and height follow its text, so it has to be placed again for each message.
    layOut();
    toastWork_ = services_.scheduler.after(toastDuration, qv::mainExecutor(), [self = QPointer(this)] {
        if (self)
            self->toast_->hide();
    });
}

void MeetingNativeRoomViewController::onMessages()
{
    auto &chat = model_->chat();
    // The chat cell works as a switch: with the panel open on any tab, or the focus chat open, a
    // click closes it instead of changing to the chat tab.
    if (chat.panelOpen || chat.focusChatOpen) {
        closePanel();
        return;
    }
    chat.panelOpen = true;
    chat.panelTab = MeetingNativePanelTab::chat;
    chat.focusChatOpen = false;
    chat.clearUnreadChat();
    render();
}

void MeetingNativeRoomViewController::toggleFocusChat()
{
    auto &chat = model_->chat();
    // Closes only when the chat tab is already in front; a panel open on another tab is switched
    // to chat instead.
    if (chat.panelOpen && chat.panelTab == MeetingNativePanelTab::chat) {
        closePanel();
        return;
    }
    chat.panelOpen = true;
    chat.panelTab = MeetingNativePanelTab::chat;
    chat.focusChatOpen = true;
    chat.clearUnreadChat();
    render();
}

void MeetingNativeRoomViewController::openPanel(MeetingNativePanelTab tab)
{
    auto &chat = model_->chat();
    chat.panelOpen = true;
    chat.panelTab = tab;
    chat.focusChatOpen = false;
    // Only the tab being opened counts as read; the other one keeps its unread mark.
    if (tab == MeetingNativePanelTab::chat)
        chat.clearUnreadChat();
    if (tab == MeetingNativePanelTab::transcript)
        chat.clearUnreadTranscript();
    render();
}

void MeetingNativeRoomViewController::closePanel()
{
    auto &chat = model_->chat();
    chat.panelOpen = false;
    chat.focusChatOpen = false;
    // Closing counts both tabs as read, whichever one was in front.
    chat.clearUnreadChat();
    chat.clearUnreadTranscript();
    render();
}

void MeetingNativeRoomViewController::onMic()
{
    model_->controls().toggleMic();
}

void MeetingNativeRoomViewController::onCamera()
{
    model_->controls().toggleCamera();
}

void MeetingNativeRoomViewController::onShare()
{
    share_->onShare();
}

void MeetingNativeRoomViewController::onLeave()
{
    if (model_->roster().isManager())
        dialogs_->presentManagerLeave();
    else
        dialogs_->presentLeaveConfirm();
}

// Only asks the window to change its state. The view itself is adapted in applyFullscreen(), so
// the two steps stay separate.
void MeetingNativeRoomViewController::toggleFullscreen()
{
    QWidget *win = window();
    if (win == this)
        return;
    if (win->isFullScreen())
        win->showNormal();
    else
        win->showFullScreen();
}

void MeetingNativeRoomViewController::applyFullscreen(bool fullscreen)
{
    // Set before render() and layOut(), which both read it for the share stage, the reclaim
    // banner, the margins and the mask.
    isFullscreen_ = fullscreen;
    shareStage_->fullscreen = fullscreen;
    shareStage_->refreshTools();
    // Each change of mode starts with the top bar not revealed. In full screen the thin strip at
    // the top edge takes its place until revealTopBar() is called.
    topBarRevealed_ = false;
    topBar_->setHidden(fullscreen);
    topEdge_->setVisible(fullscreen);
    dockBackground_->setHidden(fullscreen);
    render();
    layOut();
}

void MeetingNativeRoomViewController::revealTopBar(bool on)
{
    // Outside full screen the bar is permanently there, and a repeated request for the same state
    // would only cost another layout.
    if (!isFullscreen_ || topBarRevealed_ == on)
        return;
    topBarRevealed_ = on;
    topBar_->setVisible(on);
    // The strip and the bar swap places: while the bar is out, the strip is hidden so that it does
    // not lie over the bar.
    topEdge_->setHidden(on);
    layOut();
}

// Ends the meeting for this view; a second call does nothing. Annotation and the share bar go
// first, while the model has not yet been dismissed.
void MeetingNativeRoomViewController::shutDown()
{
    if (shuttingDown_)
        return;
    // Set before dismiss(), so that an onExit raised during it finds the flag and leaves the
    // window alone.
    shuttingDown_ = true;
    share_->stopAnnotation();
    share_->hideShareBar();
    model_->dismiss();
}

void MeetingNativeRoomViewController::renderPreview(QSize size, const QString &)
{
    // An offline picture: showing it to take the picture must not join the room.
    started_ = true;
    setGeometry(QRect(QPoint(0, 0), size));
    layOut();
    render();
    layOut();
}

void MeetingNativeRoomViewController::placeSubtitles()
{
    // The subtitle column keeps off the name plates of the wall's cards.
    const std::vector<QRect> plates = stageWall_->isHidden() ? std::vector<QRect>() : stageWall_->namePlates();
    liveLayer_->setBottomInset(liveLayer_->bottomInsetClearing(plates, subtitleInset));
}

QRect MeetingNativeRoomViewController::stageFrame() const
{
    const int w = width(), h = height();
    const int top = isFullscreen_ ? 0 : topBarHeight + stageGap;
    const int side = isFullscreen_ ? 0 : margin;
    const int right = panelShown_ ? w - margin - panelWidth - stageGap : w - side;
    // The second corner of a QRect is part of it, hence the 1 subtracted. A full-screen view of
    // 1180 by 780 without panel gives corners (0, 0) and (1179, 779), so a size of 1180 by 780.
    return QRect(QPoint(side, top), QPoint(right - 1, h - side - 1));
}

// Places every child by hand and then fixes the stacking order. It can be repeated freely, and
// must run after any change of size, mode, panel or banner text.
void MeetingNativeRoomViewController::layOut()
{
    const int w = width(), h = height();
    topBar_->setGeometry(0, 0, w, topBarHeight);
    const QRect stage = stageFrame();
    // While the panel's animation runs, setting the geometry here would make the stage jump and
    // the next step of the animation would undo it, so only the target moves.
    if (stageAnimation_ && stageAnimation_->state() == QAbstractAnimation::Running)
        stageAnimation_->setEndValue(stage);
    else
        stageHost_->setGeometry(stage);
    const int radius = isFullscreen_ ? 0 : 20;
    if (radius > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(stage.size())), radius, radius);
        // The children fill the stage to its corners, so the mask is what cuts them round. It
        // needs the new size each time; full screen has square corners and clears it.
        stageHost_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        stageHost_->clearMask();
    }
    const QRect inside(QPoint(0, 0), stage.size());
    stageWall_->setGeometry(inside);
    shareStage_->setGeometry(inside);
    liveLayer_->setGeometry(inside);
    placeSubtitles();

    // QRect's centre rounds down: for a stage from 0 to 1179 it is 589, and the 1 added gives 590,
    // the true middle of 1180 pixels. Banners, dock and toast are all centred on it.
    const int centreX = stage.center().x() + 1;
    const QSize banner = networkBanner_->sizeHint();
    networkBanner_->setGeometry(centreX - banner.width() / 2, topBarHeight + networkTop_, banner.width(),
                                banner.height());
    const QSize reclaim = reclaimBanner_->sizeHint();
    reclaimBanner_->setGeometry(centreX - reclaim.width() / 2, topBarHeight + 20, reclaim.width(), reclaim.height());

    const QSize dock(dockStack_->sizeHint().width(), dockHeight);
    // The dock ends 10 pixels above the stage's lower edge; bottom() is the last pixel inside, so
    // 1 is added to get the edge.
    const QRect dockFrame(centreX - dock.width() / 2, stage.bottom() + 1 - 10 - dockHeight, dock.width(), dockHeight);
    dockBackground_->setGeometry(dockFrame);
    // In full screen the dock is hidden, so the share stage gets no area to keep free.
    shareStage_->keepVideosClearOfDock(isFullscreen_ ? std::nullopt : std::optional(dock));

    // The stage ends one stageGap before the panel's left edge, as computed in stageFrame(). A
    // hosted panel is placed by its container's layout instead.
    if (!panelHosted_)
        sidePanel_->setGeometry(w - margin - panelWidth, topBarHeight + stageGap, panelWidth,
                                h - margin - topBarHeight - stageGap);

    // A long text is limited to 80 percent of the width, 944 of 1180 pixels, and the height is
    // then taken for that width. The toast sits 12 pixels above the dock.
    const int toastWidth = std::min(toast_->sizeHint().width(), int(w * 0.8));
    const int toastHeight = toast_->heightForWidth(toastWidth);
    toast_->setGeometry(centreX - toastWidth / 2, dockFrame.top() - 12 - toastHeight, toastWidth, toastHeight);

    fatalOverlay_->setGeometry(rect());
    // A layout without height-for-width answers with a negative value; the size hint is used then.
    // The card is 420 wide, so in a view of 1180 it starts at 380.
    const int cardHeight = fatalCard_->layout()->heightForWidth(420) > 0 ? fatalCard_->layout()->heightForWidth(420)
                                                                         : fatalCard_->sizeHint().height();
    fatalCard_->setGeometry((w - 420) / 2, (h - cardHeight) / 2, 420, cardHeight);

    // Bottom to top: top bar, stage, banners, dock, panel, toast, final card.
    stageHost_->raise();
    networkBanner_->raise();
    reclaimBanner_->raise();
    dockBackground_->raise();
    if (!panelHosted_)
        sidePanel_->raise();
    toast_->raise();
    // In full screen the top bar comes back over the stage, below the final card.
    topEdge_->setGeometry(0, 0, w, topEdgeHeight);
    topEdge_->raise();
    if (topBarRevealed_)
        topBar_->raise();
    fatalOverlay_->raise();
}

void MeetingNativeRoomViewController::resizeEvent(QResizeEvent *)
{
    // The children are not held by a layout of this widget, so nothing would follow a new size
    // without this call.
    layOut();
}
