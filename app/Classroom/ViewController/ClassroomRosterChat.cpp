/*
 * Keeps the classroom's chat lines, unread flag and panel state, and feeds them with the
 * controller's session and launch data to the top bar and side panel. State changes go into the
 * fields first and then through refreshPanelChrome, which configures the panel from this object
 * and sets the dock's chat and members cells to match. The views read back through the getters, so
 * a field changed without a later refresh stays invisible. Panel callbacks and dock taps both end
 * in the same few methods, which keeps the dock and panel in step.
 */
#include "app/Classroom/ViewController/ClassroomRosterChat.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/Shared/ControlCell.h"
#include "platform/base/DebugLog.h"

#include <QLayout>
#include <QVBoxLayout>

namespace {

constexpr int kTopBarHeight = 64;

QString yesNo(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Puts `view` into `box` filling it, the box's own layout made when it has none.
void fill(QWidget &box, QWidget &view)
{
    // An existing layout is reused with its own margins and spacing, because a widget can hold
    // only one layout; only a newly made one is set to zero.
    QLayout *layout = box.layout();
    if (!layout) {
        layout = new QVBoxLayout(&box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(&view);
}

} // namespace

ClassroomRosterChat::ClassroomRosterChat(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomRosterChat::~ClassroomRosterChat() = default;

MeetingNativeTopBarView *ClassroomRosterChat::topBar() const
{
    return topBar_;
}

MeetingNativeSidePanelView *ClassroomRosterChat::sidePanel() const
{
    return sidePanel_;
}

void ClassroomRosterChat::buildViews(QWidget &topBarBox, QWidget &panelBox)
{
    topBar_ = new MeetingNativeTopBarView(meetingTopBar, &topBarBox);
    topBar_->setBrandIcon(InClassIcon::classroom);
    topBar_->setFixedHeight(kTopBarHeight);
    fill(topBarBox, *topBar_);
    sidePanel_ = new MeetingNativeSidePanelView(&panelBox);
    panelBox.setFixedWidth(kPanelWidth);
    fill(panelBox, *sidePanel_);
    panelBox_ = &panelBox;
    // The panel belongs to its box, not to this object, so it may outlive it. The callbacks
    // therefore hold a guarded pointer and do nothing once this object is gone.
    QPointer<ClassroomRosterChat> guard(this);
    sidePanel_->onClose = [guard] {
        if (guard)
            guard->onClosePanel();
    };
    sidePanel_->onTabChanged = [guard](MeetingNativePanelTab tab) {
        if (!guard)
            return;
        // The tab is stored before the refreshes below, because they read it to decide which dock
        // cell shows as open.
        guard->sidePanelTab_ = tab;
        if (tab == MeetingNativePanelTab::chat)
            guard->setChatUnread(false);
        guard->refreshPanelChrome();
    };
    sidePanel_->onSendChat = [guard](const QString &text) {
        if (guard)
            guard->sendChat(text);
    };
    refreshTopBar();
    refreshPanelChrome();
}

// Chat.

void ClassroomRosterChat::appendChat(const QString &name, const QString &text, bool mine)
{
    // Counts every line ever added and is not reset by trimming, so ids stay unique: after 501
    // lines the list runs from c2 to c501.
    ++chatSeq_;
    MeetingNative::ChatMessage line;
    line.id = QStringLiteral("c%1").arg(chatSeq_);
    // Lines from others carry no uid; they are told apart by the display name alone.
    line.uid = mine ? QString::number(controller_.session().localUid) : QString();
    line.name = name;
    line.text = text;
    line.own = mine;
    line.at = controller_.clock().nowMs();
    chatMessages_.push_back(std::move(line));
    // Drops from the front, so the oldest lines go first; with 501 lines exactly one is erased.
    if (chatMessages_.size() > kChatKept)
        chatMessages_.erase(chatMessages_.begin(), chatMessages_.end() - kChatKept);
    refreshPanelChrome();
}

QString ClassroomRosterChat::chatDisplayName(std::optional<Quorvane::Role> role, const std::optional<QString> &name,
                                             std::uint64_t uid)
{
    QString shown = name.value_or(QString()).trimmed();
    // "我" means "me" and would mislead anyone else reading it, so it is replaced by the uid just
    // like a blank name. A host with uid 7 named " 我 " becomes "主持人-7", or plain "7" when no role
    // is given.
    if (shown.isEmpty() || shown == QStringLiteral("我"))
        shown = QString::number(uid);
    if (!role)
        return shown;
    return (*role == Quorvane::Role::host ? QStringLiteral("主持人") : QStringLiteral("参会者")) + QLatin1Char('-') +
           shown;
}

void ClassroomRosterChat::receiveChat(const Quorvane::Message &message)
{
    appendChat(chatDisplayName(message.senderRole, message.senderName, message.fromUid), message.text, false);
    // A message that arrives while the chat tab is in view leaves the flag alone; a hidden panel
    // or the members tab marks it unread.
    if (!(panelVisible_ && sidePanelTab_ == MeetingNativePanelTab::chat))
        setChatUnread(true);
}

void ClassroomRosterChat::sendChat(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const ClassroomSession &session = controller_.session();
    const ClassroomLaunch &launch = controller_.launch();
    const QString own = (session.role == Quorvane::Role::host ? launch.hostName : launch.participantName).trimmed();
    // A blank name is sent as absent rather than as an empty string, and the local echo then shows
    // the uid in its place.
    const std::optional<QString> senderName = own.isEmpty() ? std::nullopt : std::optional<QString>(own);
    if (QuorvaneEngine *engine = controller_.engine()) {
        Quorvane::Message message;
        message.text = trimmed;
        message.fromUid = session.localUid;
        // The division is done on integers before the conversion, so the timestamp holds whole
        // seconds: 5999 ms becomes 5.0.
        message.timestamp = double(controller_.clock().nowMs() / 1000);
        message.senderName = senderName;
        message.senderRole = session.role;
        engine->sendChatMessage(message);
    }
    // The echo does not wait for the engine or depend on it, so the line also appears when there
    // is no engine. It uses the same label function as received lines, so both look alike.
    appendChat(chatDisplayName(session.role, senderName, session.localUid), trimmed, true);
}

void ClassroomRosterChat::setChatUnread(bool unread)
{
    chatUnread_ = unread;
    refreshPanelChrome();
}

// Members.

QString ClassroomRosterChat::selfDisplayName() const
{
    const ClassroomLaunch &launch = controller_.launch();
    if (controller_.session().role == Quorvane::Role::host)
        return launch.hostName.isEmpty() ? QStringLiteral("主持人") : launch.hostName;
    return launch.participantName.isEmpty() ? QStringLiteral("参会者") : launch.participantName;
}

MeetingNativeParticipant ClassroomRosterChat::classroomParticipant(const QString &identity, const QString &name,
                                                                   bool isLocal, bool isHost, bool micMuted, bool camOn,
                                                                   bool hand)
{
    bool numeric = false;
    // An identity that is not a decimal number gives uid 0 in the metadata, while the identity
    // text itself is kept: "12345" gives 12345 and "abc" gives 0.
    const qlonglong uid = identity.toLongLong(&numeric, 10);
    MeetingNativeParticipant p;
    p.identity = identity;
    p.sid = identity;
    p.name = name;
    p.isLocal = isLocal;
    p.metadata = {{"camOn", camOn},
                  {"hand", hand},
                  {"role", isHost ? "host" : "participant"},
                  {"uid", numeric ? std::int64_t(uid) : std::int64_t(0)}};
    // The attribute is present only while the hand is up; a lowered hand leaves it out instead of
    // storing "0".
    if (hand)
        p.attributes.insert({QStringLiteral("hand"), QStringLiteral("1")});
    p.hasCameraPublication = false;
    p.cameraMuted = !camOn;
    p.micMuted = micMuted;
    // Derived from the mute flag, so a muted member counts as having no microphone publication.
    // The camera is never reported as published here; its state travels in cameraMuted and camOn.
    p.hasMicPublication = !micMuted;
    p.isSpeaking = false;
    p.canPublishMic = true;
    return p;
}

std::vector<MeetingNativeParticipant> ClassroomRosterChat::roster() const
{
    const ClassroomSession &session = controller_.session();
    const ClassroomLaunch &launch = controller_.launch();
    const bool host = session.role == Quorvane::Role::host;
    std::vector<MeetingNativeParticipant> members;
    // The local user is always the first row. A raised hand is shown only for a participant, even
    // if the session flag is set while the role is host.
    members.push_back(classroomParticipant(QString::number(launch.uid), selfDisplayName(), true, host,
                                           !controller_.media().micOnState(), controller_.media().cameraOnState(),
                                           !host && session.handRaised));
    // The session holds one camera flag and one hand flag for the remote side, and the launch one
    // name, so every remote row shares them and takes the role opposite to the local one. Remote
    // microphones are listed as muted throughout.
    QString other = host ? launch.participantName : launch.hostName;
    if (other.isEmpty())
        other = host ? QStringLiteral("参会者") : QStringLiteral("主持人");
    for (const std::uint64_t uid : session.remoteUids)
        members.push_back(classroomParticipant(QString::number(uid), other, false, !host, true,
                                               !session.remoteCameraOffState, host && session.remoteHandRaised));
    return members;
}

QString ClassroomRosterChat::roleOf(const MeetingNativeParticipant &participant)
{
    // Metadata without a role reads as participant, so an incomplete entry never gains the host
    // label.
    return qv::json::qstring(participant.metadata, "role").value_or(QStringLiteral("participant"));
}

// Top bar.

QString ClassroomRosterChat::topBarTitle() const
{
    // The binding reads this object through the getters below, so the text is worked out afresh
    // from the controller's state on each call.
    return MeetingNativeClassroomTopBar(*this).topBarTitle();
}

QString ClassroomRosterChat::topBarOnlineText() const
{
    return MeetingNativeClassroomTopBar(*this).topBarOnlineText();
}

std::optional<QString> ClassroomRosterChat::topBarRemainingText() const
{
    return MeetingNativeClassroomTopBar(*this).topBarRemainingText();
}

Quorvane::Role ClassroomRosterChat::localRole() const
{
    return controller_.session().role;
}

const std::vector<std::uint64_t> &ClassroomRosterChat::remoteUids() const
{
    return controller_.session().remoteUids;
}

Quorvane::ConnectionState ClassroomRosterChat::connectionState() const
{
    return controller_.session().connectionState;
}

QString ClassroomRosterChat::conferenceNo() const
{
    return MeetingNativeLogic::meetingNoDisplay(controller_.launch().conferenceNo);
}

QString ClassroomRosterChat::roomName() const
{
    return controller_.launch().roomName;
}

QString ClassroomRosterChat::roomId() const
{
    return controller_.launch().roomId;
}

std::optional<std::int64_t> ClassroomRosterChat::joinedAt() const
{
    const auto &joined = controller_.session().joinTimeMs;
    // The session keeps milliseconds, but the bindings get whole seconds in the same unit as now()
    // and the class end, so the three can be subtracted directly.
    return joined ? std::optional<std::int64_t>(*joined / 1000) : std::nullopt;
}

std::optional<std::int64_t> ClassroomRosterChat::classEndAt() const
{
    return controller_.session().classEndAt;
}

std::int64_t ClassroomRosterChat::now() const
{
    return controller_.clock().nowMs() / 1000;
}

const MeetingNative::RoomCapabilities &ClassroomRosterChat::capabilities() const
{
    return controller_.launch().capabilities;
}

// Panel actions.

void ClassroomRosterChat::logPanelTap(const QString &prefix) const
{
    const QWidget *view = controller_.view();
    // The view may not exist yet; the log then reports mini=false instead of dereferencing null.
    const QWidget *window = view ? view->window() : nullptr;
    quorvaneDebugLog(prefix + yesNo(panelVisible_) + QStringLiteral(" tab=") +
                     MeetingNative::panelTabText(sidePanelTab_) + QStringLiteral(" sharing=") +
                     yesNo(controller_.session().screenSharing) + QStringLiteral(" mini=") +
                     yesNo(window && window->isMinimized()));
}

void ClassroomRosterChat::setPanelVisible(bool visible)
{
    // Set before anything else because the refreshes below read it; set later, the dock cells
    // would show the previous state.
    panelVisible_ = visible;
    // A host's share takes the panel into its floating chat window, and its close brings it back.
    if (visible)
        controller_.shareChat().panelOpened();
    else
        controller_.shareChat().panelClosed();
    if (panelBox_)
        panelBox_->setVisible(visible);
    refreshPanelChrome();
    controller_.stage().updateStagePanelReservation();
    controller_.refreshShareControlBar();
}

void ClassroomRosterChat::closePanel()
{
    setPanelVisible(false);
}

void ClassroomRosterChat::onChatTapped()
{
    logPanelTap(QStringLiteral("ui: 点击聊天 panelVisible="));
    // A tap on the tab already in view closes the panel; with the members tab open, the same tap
    // switches to chat and leaves the panel open.
    if (panelVisible_ && sidePanelTab_ == MeetingNativePanelTab::chat) {
        closePanel();
        return;
    }
    setPanelVisible(true);
    // Opening has already refreshed once with the old tab, so the tab change needs the refresh
    // inside setChatUnread to reach the panel and dock. Without it, the former tab would stay on
    // show.
    sidePanelTab_ = MeetingNativePanelTab::chat;
    setChatUnread(false);
}

void ClassroomRosterChat::onMembersTapped()
{
    logPanelTap(QStringLiteral("ui: 点击成员 panelVisible="));
    if (panelVisible_ && sidePanelTab_ == MeetingNativePanelTab::members) {
        closePanel();
        return;
    }
    setPanelVisible(true);
    sidePanelTab_ = MeetingNativePanelTab::members;
    // Repeats the refresh for the new tab, as setPanelVisible ran with the old one. The unread
    // flag is left as it is, since the chat has not been seen.
    refreshPanelChrome();
}

void ClassroomRosterChat::onClosePanel()
{
    closePanel();
}

void ClassroomRosterChat::refreshTopBar()
{
    if (topBar_)
        topBar_->configure(MeetingNativeClassroomTopBar(*this));
}

void ClassroomRosterChat::refreshPanelChrome()
{
    if (sidePanel_)
        sidePanel_->configure(MeetingNativeClassroomSidePanel(*this));
    // Before buildViews, or after the panel is destroyed, the dock is left alone as well; chat
    // lines and flags are still stored and show at the next refresh with a panel.
    if (!sidePanel_)
        return;
    // The dock's chat and members cells show which tab is open; the chat cell's dot what came unread.
    ClassroomStage &stage = controller_.stage();
    // At most one of the two cells reads as open: with the panel visible on members, chat gets
    // normal and members gets panelOpen; with it hidden, both get normal.
    const auto state = [&](MeetingNativePanelTab tab) {
        return panelVisible_ && sidePanelTab_ == tab ? InClassControlState::panelOpen : InClassControlState::normal;
    };
    stage.chatCell().setState(state(MeetingNativePanelTab::chat));
    stage.membersCell().setState(state(MeetingNativePanelTab::members));
    stage.chatCell().setUnread(chatUnread_);
    controller_.shareChat().refreshBarCells();
}
