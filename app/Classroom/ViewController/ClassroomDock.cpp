/*
 * Carries out what the classroom's dock cells and menus ask for. wireControlCells connects the
 * cells to the controller's parts, and moreMenuItems builds the items for both the dock's more
 * button and the pop-up menu. Those items are a snapshot of checks, enabled states and camera
 * count, so refreshMoreButton has to run again after a change. The background id, the picked
 * devices and the settings window are kept here, while the hand's state lives in the controller's
 * session. The engine is looked up at each use, because it can be null.
 */
#include "app/Classroom/ViewController/ClassroomDock.h"

#include "app/Classroom/ClassroomBackgroundStore.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeDialog.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/MenuPopUp.h"
#include "app/Shared/MoreMenuButton.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/window/WindowLevel.h"
#include "sdk/KeyCenter.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>

namespace {

using Quorvane::Role;

// Above the share control bar while it shows, floating over the classroom otherwise.
constexpr int kAboveShareBarLevel = 1002;
constexpr int kFloatingLevel = 3;

} // namespace

// The stored background id is taken over as it stands, or "off" when there is none. Nothing is
// sent to the engine at this point.
ClassroomDock::ClassroomDock(ClassroomViewController &controller)
    : controller_(controller)
    , api_(controller.environment().services, controller.environment().bizServerUrl)
    , virtualBg_(
          qv::UserDefaults::standard().string(QString::fromLatin1(kVirtualBgKey)).value_or(QStringLiteral("off")))
{}

ClassroomDock::~ClassroomDock()
{
    // The settings window is made without a parent, so no other widget deletes it and it has to go
    // here.
    if (settingsWindow_)
        delete settingsWindow_.data();
}

// Meant to run once: connections add up, so a second run would carry out each cell's action twice
// per click.
void ClassroomDock::wireControlCells()
{
    if (MeetingNativeTopBarView *bar = controller_.rosterChat().topBar()) {
        const QPointer<ClassroomDock> self(this);
        bar->onMore = [self](MeetingNativeCircleIconButton &more) {
            if (self)
                self->presentMoreMenu(more);
        };
    }
    ClassroomStage &stage = controller_.stage();
    const QPointer<ClassroomDock> self(this);
    // The action is copied into the slot, because the argument itself is gone by the time a click
    // arrives.
    const auto wire = [&](ControlCell &cell, std::function<void()> action, InClassControlState first) {
        connect(cell.button(), &QAbstractButton::clicked, this, [self, action] {
            if (self)
                action();
        });
        cell.setState(first);
    };
    // Capturing this reference by reference binds to the controller itself, so the actions stay
    // valid after this method returns, for as long as the controller lives.
    ClassroomViewController &c = controller_;
    wire(
        stage.micCell(), [&c] { c.media().onMicToggled(); }, InClassControlState::on);
    wire(
        stage.cameraCell(), [&c] { c.media().onCameraToggled(); }, InClassControlState::off);
    wire(
        stage.shareCell(), [&c] { c.sharing().onScreenShareToggled(); }, InClassControlState::normal);
    wire(
        stage.annotCell(), [&c] { c.annotation().onAnnotationToggled(); }, InClassControlState::normal);
    wire(
        stage.chatCell(), [&c] { c.rosterChat().onChatTapped(); }, InClassControlState::normal);
    wire(
        stage.membersCell(), [&c] { c.rosterChat().onMembersTapped(); }, InClassControlState::normal);
    wire(
        stage.handCell(), [this] { onHandToggled(); }, InClassControlState::normal);
    wire(
        stage.endCell(), [&c] { c.leaving().onEndTapped(); }, InClassControlState::danger);
    refreshMoreButton();
}

QString ClassroomDock::virtualBgTitle(MeetingNativeVirtualBackground option)
{
    switch (option) {
    case MeetingNativeVirtualBackground::off:
        return QStringLiteral("关闭");
    case MeetingNativeVirtualBackground::blurLight:
        return QStringLiteral("轻度虚化");
    case MeetingNativeVirtualBackground::blurStrong:
        return QStringLiteral("强虚化");
    case MeetingNativeVirtualBackground::warmStudy:
        return QStringLiteral("暖色书房");
    case MeetingNativeVirtualBackground::calmBlue:
        return QStringLiteral("静谧蓝");
    case MeetingNativeVirtualBackground::lightOffice:
        return QStringLiteral("明亮办公室");
    case MeetingNativeVirtualBackground::unifiedAI:
        return QStringLiteral("zuAI");
    }
    // Reached only by a value outside the cases above. Leaving out a default lets the compiler
    // warn when an option is added without a title.
    return {};
}

QList<QAction *> ClassroomDock::moreMenuItems(QObject &owner)
{
    const QPointer<ClassroomDock> self(this);
    QList<QAction *> items;
    // Makes an action owned by `owner`, appends it to the list and returns it, so that the caller
    // can still disable it or make it checkable.
    const auto item = [&](const QString &title, std::function<void(ClassroomDock &)> action) {
        auto *made = new QAction(title, &owner);
        connect(made, &QAction::triggered, this, [self, action] {
            if (self)
                action(*self);
        });
        items << made;
        return made;
    };
    item(QStringLiteral("成员"), [](ClassroomDock &d) { d.onMembersMenu(); });
    item(QStringLiteral("设置"), [](ClassroomDock &d) { d.onSettingsTapped(); });
    item(QStringLiteral("邀请"), [](ClassroomDock &d) {
        d.onInviteMenu();
    })->setEnabled(!controller_.rosterChat().conferenceNo().isEmpty());
    // Only a host in a room that allows annotation gets this item; for others it is left out, not
    // shown disabled.
    if (controller_.session().role == Role::host && controller_.annotation().roomAllows()) {
        QAction *allow = item(QStringLiteral("允许参会者标注"),
                              [](ClassroomDock &d) { d.controller_.annotation().onAllowParticipantAnnotationMenu(); });
        allow->setCheckable(true);
        allow->setChecked(controller_.annotation().allowParticipantAnnot());
    }

    auto *backgrounds = new QAction(QStringLiteral("虚拟背景"), &owner);
    // The submenu belongs to the item's owner, so it lives exactly as long as the item.
    auto *submenu = new QMenu;
    // A QMenu cannot have a plain QObject as its parent, so the destroyed signal ties the two
    // together. deleteLater matters: picking a background rebuilds the button's items while the
    // picked action's own signal is still running, and the submenu must outlast that signal.
    connect(&owner, &QObject::destroyed, submenu, &QObject::deleteLater);
    for (MeetingNativeVirtualBackground option : VirtualBackgroundProcessors::servedOptions()) {
        QAction *pick = submenu->addAction(virtualBgTitle(option));
        const QString id = VirtualBackground::rawValue(option);
        // The id travels in the action's data, and onVirtualBgPicked reads it back from there.
        pick->setData(id);
        pick->setCheckable(true);
        pick->setChecked(id == virtualBg_);
        connect(pick, &QAction::triggered, this, [self, pick] {
            if (self)
                self->onVirtualBgPicked(*pick);
        });
    }
    backgrounds->setMenu(submenu);
    items << backgrounds;

    QuorvaneEngine *engine = controller_.engine();
    // Switching needs a second camera, so 0 or 1 devices, or no engine, give no item. The count is
    // taken when the menu is built.
    if (engine && engine->enumerateDevices(Quorvane::DeviceType::camera).size() >= 2)
        item(QStringLiteral("切换摄像头"), [](ClassroomDock &d) {
            if (QuorvaneEngine *e = d.controller_.engine())
                e->switchCamera();
        });
    return items;
}

void ClassroomDock::fillMoreButton(MoreMenuButton &button, std::unique_ptr<QObject> &owner)
{
    // The order matters. The button first gets the fresh items, and only then does the move
    // destroy the old owner with its actions; the other way round, the button would for a moment
    // list deleted actions.
    auto fresh = std::make_unique<QObject>();
    button.setMenuItems(moreMenuItems(*fresh));
    owner = std::move(fresh);
}

void ClassroomDock::refreshMoreButton()
{
    fillMoreButton(controller_.stage().moreButton(), moreItemsOwner_);
    controller_.stage().moreStack().show();
}

void ClassroomDock::presentMoreMenu(QWidget &near)
{
    // The menu is on the stack and owns its items, so both end with this call. It relies on
    // popUpMenu returning only after the menu has closed.
    QMenu menu(&near);
    menu.addActions(moreMenuItems(menu));
    popUpMenu(menu, near, 4, 8);
}

void ClassroomDock::onMembersMenu()
{
    ClassroomRosterChat &roster = controller_.rosterChat();
    // Does nothing while the members tab is already on view; a panel open on another tab still
    // gets the tap.
    if (!(roster.panelVisible() && roster.sidePanelTab() == MeetingNativePanelTab::members))
        roster.onMembersTapped();
}

QString ClassroomDock::inviteFallbackURL(const QString &meetingWebBase, const QString &conferenceNo)
{
    QString base = meetingWebBase;
    // Removes every trailing slash, not just one: a base ending in "//" with the number 123 still
    // ends in "/m/123". An empty base gives "/m/123" alone.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/m/") + conferenceNo;
}

void ClassroomDock::onInviteMenu()
{
    const QString number = controller_.rosterChat().conferenceNo();
    // The menu item is disabled without a number, but it was built earlier and the number is read
    // afresh here, so the check is needed again.
    if (number.isEmpty()) {
        controller_.showToast(QStringLiteral("邀请链接暂不可用"));
        return;
    }
    QWidget *view = controller_.view();
    QWidget *window = view ? view->window() : nullptr;
    if (!window)
        return;
    // The presenter gets either a screen or a parent. During a share the dialog goes to the
    // control bar's screen, or to the primary one if the bar has none; otherwise it attaches to
    // the classroom window, which must not carry another sheet yet.
    MeetingNativeDialog::InvitePresenter presenter;
    if (controller_.session().screenSharing) {
        QWidget *bar = controller_.sharing().windows().controlBar();
        presenter.screen = bar && bar->screen() ? bar->screen() : QGuiApplication::primaryScreen();
    } else if (MeetingNativeDialog::hasAttachedSheet(window)) {
        controller_.showToast(QStringLiteral("请先关闭当前弹窗后再邀请"));
        return;
    } else {
        presenter.parent = window;
    }
    MeetingNativeDialog::presentInvite(number, inviteFallbackURL(KeyCenter::MeetingWebURL(), number), presenter, api_,
                                       controller_.scheduler());
}

void ClassroomDock::onVirtualBgPicked(const QAction &item)
{
    if (item.data().typeId() != QMetaType::QString)
        return;
    virtualBg_ = item.data().toString();
    // Stored before the engine is asked, so the pick lasts even without an engine and the next
    // dock starts with it.
    qv::UserDefaults::standard().setString(QString::fromLatin1(kVirtualBgKey), virtualBg_);
    if (QuorvaneEngine *engine = controller_.engine())
        engine->setVirtualBackground(virtualBg_);
    controller_.showToast(QStringLiteral("虚拟背景: ") + item.text());
    // Rebuilding moves the check mark to the new id. It can also release the submenu that `item`
    // belongs to, so the item's text is read before this and not used after it.
    refreshMoreButton();
    controller_.refreshShareControlBar();
}

void ClassroomDock::onSettingsTapped()
{
    // This comes before the engine check, so an open window can be closed even when the engine is
    // gone.
    if (settingsWindow_ && settingsWindow_->isVisible()) {
        settingsWindow_->hide();
        return;
    }
    QuorvaneEngine *engine = controller_.engine();
    if (!engine)
        return;
    // The window is made on first use and then kept, so its callbacks are set once. They look the
    // engine up when they run instead of holding the one seen here.
    if (!settingsWindow_) {
        settingsWindow_ = new ClassroomSettingsWindow;
        const QPointer<ClassroomDock> self(this);
        settingsWindow_->onClose = [self] {
            if (self && self->settingsWindow_)
                self->settingsWindow_->hide();
        };
        settingsWindow_->onRecordingPicked = [self](const QString &id, const QString &title) {
            QuorvaneEngine *e = self ? self->controller_.engine() : nullptr;
            // The id is remembered and the toast shown only if the engine took the device. A
            // refusal leaves the earlier choice as the one preselected at the next opening.
            if (!e || !e->setRecordingDevice(id))
                return;
            self->selectedRecordingDeviceId_ = id;
            self->controller_.showToast(QStringLiteral("声音来源: ") + title);
        };
        settingsWindow_->onPlaybackPicked = [self](const QString &id, const QString &title) {
            QuorvaneEngine *e = self ? self->controller_.engine() : nullptr;
            if (!e || !e->setPlaybackDevice(id))
                return;
            self->selectedPlaybackDeviceId_ = id;
            self->controller_.showToast(QStringLiteral("外放声音: ") + title);
        };
    }
    ClassroomSettingsWindow &window = *settingsWindow_;
    // The devices are listed again at each opening, so one plugged in since the last time appears.
    // The lists and remembered ids are set before populate, which reads them.
    window.micDevices = engine->enumerateDevices(Quorvane::DeviceType::microphone);
    window.speakerDevices = engine->enumerateDevices(Quorvane::DeviceType::speaker);
    window.preselectRecordingId = selectedRecordingDeviceId_;
    window.preselectPlaybackId = selectedPlaybackDeviceId_;
    ClassroomSettingsWindow::populate(*window.micPopup(), window.micDevices, window.preselectRecordingId);
    ClassroomSettingsWindow::populate(*window.speakerPopup(), window.speakerDevices, window.preselectPlaybackId);
    // Asking for the id creates the native window. Without it windowHandle() can be null on the
    // first opening, and positionSettingsWindow would skip the window level.
    window.winId();
    positionSettingsWindow(window);
    window.show();
    window.raise();
    window.activateWindow();
}

void ClassroomDock::positionSettingsWindow(ClassroomSettingsWindow &window) const
{
    QWidget *bar = controller_.sharing().windows().controlBar();
    const bool aboveBar = bar && bar->isVisible();
    if (QWindow *handle = window.windowHandle())
        qv::window::setWindowLevel(*handle, aboveBar ? kAboveShareBarLevel : kFloatingLevel);
    const QSize size = window.size();
    if (aboveBar) {
        // The window is centred over the bar. For a bar whose frame starts at y 800 and a window
        // 300 high, the top edge goes to 800 - 8 - 300 = 492.
        const QRect frame = bar->frameGeometry();
        // Top-left coordinates: the window's bottom edge 8 above the bar's top edge.
        window.move(frame.center().x() - size.width() / 2, frame.top() - 8 - size.height());
        return;
    }
    QWidget *view = controller_.view();
    QWidget *classroom = view ? view->window() : nullptr;
    if (!classroom)
        return;
    const QRect frame = classroom->frameGeometry();
    // Centre on centre: a classroom frame at x 100 and 1000 wide has its integer centre at 599, so
    // a window 400 wide goes to x 399.
    window.move(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2);
}

void ClassroomDock::onHandToggled()
{
    QuorvaneEngine *engine = controller_.engine();
    if (!engine)
        return;
    ClassroomSession &session = controller_.session();
    QString toast;
    if (session.role == Role::participant) {
        // The flag flips before the signal is chosen, so the signal carries the new state: a
        // lowered hand becomes true and sends raise, and the next click sends lower.
        session.handRaised = !session.handRaised;
        engine->sendHandSignal(session.handRaised ? Quorvane::HandSignal::raise : Quorvane::HandSignal::lower);
        toast = session.handRaised ? QStringLiteral("已举手,主持人会看到你的状态") : QStringLiteral("已取消举手");
    } else {
        // For a host the click counts only while a participant's hand is up. The flag is then
        // cleared at once, without waiting for an answer, so a second click sends nothing.
        if (!session.remoteHandRaised)
            return;
        engine->sendHandSignal(Quorvane::HandSignal::dismiss);
        session.remoteHandRaised = false;
        toast = QStringLiteral("已消除举手,请回应参会者");
    }
    // Both roles come through here once the session holds its new value, so a refresh that reads
    // the session does not show the old hand.
    controller_.stage().refreshHand();
    controller_.rosterChat().refreshPanelChrome();
    controller_.refreshShareControlBar();
    controller_.showToast(toast);
}

void ClassroomDock::startHostBackgroundRefresh()
{
    if (hostBackgroundStarted_ || controller_.session().previewNoJoin ||
        !controller_.environment().refreshBrandBackground)
        return;
    // Set only after the checks have passed, so a call turned away by them does not use up the
    // single run. Once set it stays set, and a refresh that brings nothing is not tried again by
    // this object.
    hostBackgroundStarted_ = true;
    const QPointer<ClassroomDock> self(this);
    ClassroomBackgroundStore::refreshHostBackground(
        controller_.environment().services.http, controller_.environment().bizServerUrl,
        [self](const std::optional<QString> &newVersion) {
            if (!self || !newVersion)
                return;
            quorvaneDebugLog(QStringLiteral("classroom-bg: 课堂品牌底图已更新 version=") + *newVersion);
            // The choice is read when the answer arrives, not when the request starts, so a
            // background picked in between is left alone.
            if (self->virtualBg_ != u"unified-ai")
                return;
            if (QuorvaneEngine *engine = self->controller_.engine())
                engine->setVirtualBackground(QStringLiteral("unified-ai"));
        });
}
