/*
 * Builds the in-meeting page and runs the session on it from join to leave. startMeeting() resets
 * the state, starts the audio, wires the client's callbacks and then joins. From there the
 * callbacks feed the roster, tiles, sound and labels, while the control cells act on the client
 * and are redrawn from its state. joined_ marks a running session, and whichever of leave() and
 * endedByServer() comes first clears it, so the teardown runs once. buildMeeting() has to run
 * first, because the other methods use its widgets without a null test.
 */
#include "app/SocketMeeting/MeetingSessionPart.h"

#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/Style/StylePainting.h"
#include "app/Shared/TailTruncatingLabel.h"
#include "app/SocketMeeting/MeetingClient.h"
#include "app/SocketMeeting/MeetingRosterRow.h"
#include "app/SocketMeeting/MeetingSharePart.h"
#include "app/SocketMeeting/MeetingSocket.h"
#include "app/SocketMeeting/MeetingVideoArea.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "platform/base/DebugLog.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Alpha is written as a fraction, so the 153 of secondaryLabel() becomes 0.6.
QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QLabel *label(int size, const QColor &color, QFont::Weight weight = QFont::Normal, bool truncating = false)
{
    QLabel *made = truncating ? new TailTruncatingLabel : new QLabel;
    QFont font = inClassSystemFont(size);
    font.setWeight(weight);
    made->setFont(font);
    // Names and messages that come from the server pass through these labels; plain text shows any
    // markup in them as typed instead of rendering it.
    made->setTextFormat(Qt::PlainText);
    made->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return made;
}

// Replaces the whole style sheet, so using it on a label from badge() would also remove the border
// and padding.
void setTextColor(QLabel &label, const QColor &color)
{
    label.setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
}

} // namespace

MeetingSessionPart::MeetingSessionPart(MeetingViewController &view, std::shared_ptr<qv::AudioSystem> audioSystem)
    : view_(view)
    , audio_(std::move(audioSystem))
{}

MeetingSessionPart::~MeetingSessionPart()
{
    // Covers a part destroyed without leave(). The onPCM hook holds a bare pointer to the client,
    // so capture must not run on past this point.
    audio_.stop();
}

QColor MeetingSessionPart::secondaryLabel()
{
    return QColor(235, 235, 245, 153);
}

QColor MeetingSessionPart::systemOrange()
{
    return QColor(255, 159, 10);
}

// Returns the page hidden and without a parent. The caller has to put it in place, and
// showMeeting() reveals it.
QWidget *MeetingSessionPart::buildMeeting()
{
    meetingView_ = new QWidget;
    meetingView_->setObjectName(QStringLiteral("meetingView"));
    meetingView_->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background on this widget; a bare rule would pass down to its
    // children.
    meetingView_->setStyleSheet(QStringLiteral("#meetingView { background: rgb(5, 10, 16); }"));
    auto *column = new QVBoxLayout(meetingView_);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("meetingHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#meetingHeader { background: rgba(255, 255, 255, 0.04); }"));
    header->setFixedHeight(52);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 9, 16, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titleLabel_ = label(17, Qt::white, QFont::DemiBold, true);
    metaLabel_ = label(13, secondaryLabel());
    titles->addWidget(titleLabel_);
    titles->addWidget(metaLabel_);
    titles->addStretch();
    headerRow->addLayout(titles, 1);
    statusLabel_ = label(13, InClassTokens::success());
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(12, 10, 10, 8);
    body->setSpacing(10);
    videoArea_ = new MeetingVideoArea(view_.client());
    videoArea_->setObjectName(QStringLiteral("videoContainer"));
    // A QWidget subclass does not paint a style sheet background on its own; this attribute turns
    // that on.
    videoArea_->setAttribute(Qt::WA_StyledBackground);
    videoArea_->setStyleSheet(QStringLiteral("#videoContainer { background: %1; border-radius: 12px; }")
                                  .arg(css(QColor::fromRgbF(0.03f, 0.05f, 0.08f))));
    body->addWidget(videoArea_, 1);
    auto *scroll = new QScrollArea;
    scroll->setFixedWidth(232);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Makes the document follow the viewport's width, which the rows then wrap their badges to.
    // They get at most 232 - 4 - 4 = 224 pixels, and less when a scroll bar takes up room.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *document = new QWidget;
    document->setObjectName(QStringLiteral("rosterDocument"));
    document->setStyleSheet(QStringLiteral("#rosterDocument { background: transparent; }"));
    auto *documentColumn = new QVBoxLayout(document);
    documentColumn->setContentsMargins(4, 4, 4, 0);
    rosterStack_ = new QVBoxLayout;
    rosterStack_->setSpacing(8);
    documentColumn->addLayout(rosterStack_);
    documentColumn->addStretch(); // the rows start at the top
    scroll->setWidget(document);
    scroll->viewport()->setAutoFillBackground(false);
    body->addWidget(scroll);
    column->addLayout(body, 1);

    // The hint at the left and the controls centred, on one row.
    auto *bottom = new QGridLayout;
    bottom->setContentsMargins(16, 0, 16, 0);
    hintLabel_ = label(13, secondaryLabel(), QFont::Normal, true);
    auto *controls = new QWidget;
    auto *controlStack = new QHBoxLayout(controls);
    controlStack->setContentsMargins(0, 0, 0, 0);
    controlStack->setSpacing(10);
    const QPointer<MeetingViewController> view(&view_);
    // The action is a plain function pointer, so the lambdas passed in cannot capture and must
    // reach everything through the view. The view is held weakly, and the cell is the connection's
    // context, so the connection ends with the cell.
    const auto cell = [&](InClassIcon icon, const QString &title, void (*action)(MeetingViewController &)) {
        auto *made = new ControlCell(icon, title, InClassTokens::ControlSize::dock);
        QObject::connect(made->button(), &QAbstractButton::clicked, made, [view, action] {
            if (view)
                action(*view);
        });
        controlStack->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    micCell_ = cell(InClassIcon::mic, QStringLiteral("麦克风"), [](MeetingViewController &v) { v.session().onMic(); });
    cameraCell_ =
        cell(InClassIcon::cam, QStringLiteral("摄像头"), [](MeetingViewController &v) { v.session().onCamera(); });
    shareCell_ =
        cell(InClassIcon::share, QStringLiteral("共享屏幕"), [](MeetingViewController &v) { v.share().onShare(); });
    leaveCell_ =
        cell(InClassIcon::end, QStringLiteral("离开"), [](MeetingViewController &v) { v.session().onLeave(); });
    // Starting look only; refreshButtons() replaces these states with the client's own when the
    // meeting is shown.
    micCell_->setState(InClassControlState::off);
    cameraCell_->setState(InClassControlState::off);
    shareCell_->setState(InClassControlState::normal);
    leaveCell_->setState(InClassControlState::danger);
    bottom->addWidget(hintLabel_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Shares grid cell 0,0 with the hint, so the controls are centred on the whole row however
    // long the hint is. Side by side, the hint would push them to the right.
    bottom->addWidget(controls, 0, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    column->addLayout(bottom);
    meetingView_->hide();
    return meetingView_;
}

void MeetingSessionPart::showMeeting()
{
    view_.preJoinView().hide();
    meetingView_->show();
    // A meeting without a title is shown by its number: 123 gives "会议 123".
    const QString title = meetingTitle_.isEmpty() ? QStringLiteral("会议 ") + meetingNo_ : meetingTitle_;
    titleLabel_->setText(title);
    if (view_.onTitleChange)
        view_.onTitleChange(title);
    refreshButtons();
}

// Begins a session from the server's join reply. The microphone and camera choices are only stored
// here; applyStartChoices() acts on them once the client reports that it has joined.
void MeetingSessionPart::startMeeting(const MeetingApi::Join &join, bool micOn, bool camOn)
{
    // Set before showMeeting(), whose refreshButtons() call enables the cells according to it.
    joined_ = true;
    startChoices_ = StartChoices {micOn, camOn};
    joinedAtMs_ = view_.clock().monotonicMs();
    view_.share().setHudStartedAt(joinedAtMs_);
    roster_.clear();
    meetingTitle_ = join.meeting.title;
    // The reply may carry no number; the one held by the view then stands in.
    meetingNo_ = join.meeting.meetingNo.isEmpty() ? view_.meetingNo() : join.meeting.meetingNo;
    showMeeting();
    statusLabel_->setText(QStringLiteral("连接中…"));
    // The capture thread only sends; the audio stops before the client goes.
    audio_.onPCM = [client = &view_.client()](const QByteArray &pcm) { client->sendAudio(pcm); };
    // Started after onPCM is set, so no captured sound finds the hook missing.
    audio_.start();
    wireClient();
    quorvaneDebugLog(QStringLiteral("meeting: socket session no=") + join.meeting.meetingNo + QStringLiteral(" ws=") +
                     MeetingSocket::loggedAddress(join.wsUrl));
    // Comes last, so the callbacks are in place before the client can report anything.
    view_.client().join(join);
}

// Each callback looks the session up through a weak pointer to the view, so one that arrives after
// the view has gone does nothing. Calling this again for a new meeting replaces the earlier
// callbacks.
void MeetingSessionPart::wireClient()
{
    MeetingClient &client = view_.client();
    const QPointer<MeetingViewController> view(&view_);
    const auto part = [view]() -> MeetingSessionPart * { return view ? &view->session() : nullptr; };
    client.onJoined = [part](const MeetingParticipant &self, const std::vector<MeetingParticipant> &participants) {
        MeetingSessionPart *session = part();
        if (!session)
            return;
        session->applyRoster(participants);
        session->showHint(QStringLiteral("已加入 · ") + self.name, secondaryLabel());
        session->applyStartChoices();
    };
    client.onRoster = [part](const std::vector<MeetingParticipant> &participants) {
        MeetingSessionPart *session = part();
        if (!session)
            return;
        session->applyRoster(participants);
    };
    client.onTrack = [part](const MeetingTrack &) {
        if (MeetingSessionPart *session = part())
            session->videoArea_->syncParticipantTiles();
    };
    client.onTrackEnd = [part](std::uint32_t uid, const QString &kind) {
        if (MeetingSessionPart *session = part())
            session->videoArea_->removeTrack(uid, kind);
    };
    client.onScreenState = [part](std::optional<std::uint32_t> uid, int, int) {
        MeetingSessionPart *session = part();
        if (!session)
            return;
        // No uid means that nobody is sharing, so the screen tile goes.
        if (uid)
            session->videoArea_->showScreenTile(*uid);
        else
            session->videoArea_->removeScreenTile();
    };
    client.onVideo = [part](const MeetingProtocol::VideoHeader &header) {
        if (MeetingSessionPart *session = part())
            session->videoArea_->render(header);
    };
    client.onAudio = [part](const QByteArray &pcm) {
        if (MeetingSessionPart *session = part())
            session->audio_.play(pcm);
    };
    client.onError = [part](const QString &message) {
        if (MeetingSessionPart *session = part())
            session->showHint(message, systemOrange());
    };
    client.onClosed = [part](const QString &reason) {
        if (MeetingSessionPart *session = part())
            session->endedByServer(reason);
    };
    client.onLocalState = [view] {
        if (!view)
            return;
        view->session().refreshButtons();
        view->session().videoArea_->syncParticipantTiles();
        MeetingSharePart &share = view->share();
        // Compares the client's screen state with share mode, so share mode is entered or left
        // only when the two differ. Other local changes pass through without touching it.
        if (view->client().isScreenOn() && !share.shareModeActive())
            share.enterShareMode();
        else if (!view->client().isScreenOn() && share.shareModeActive())
            share.exitShareMode();
    };
}

void MeetingSessionPart::applyStartChoices()
{
    // Once joined: what the camera takes before the connection is dropped unsent.
    if (!startChoices_)
        return;
    const StartChoices choices = *startChoices_;
    // Cleared before the choices are applied, so they count once. A later onJoined in the same
    // session cannot undo what the user has switched since.
    startChoices_.reset();
    MeetingClient &client = view_.client();
    // Choices only switch things on: with micOn false, a microphone that is already live is not
    // muted here.
    if (choices.micOn && client.isMuted())
        client.setMuted(false);
    if (choices.camOn && !client.isCameraOn())
        client.startCamera();
    refreshButtons();
}

// The callbacks test only whether the view is gone. Clearing them cuts the client off while the
// view still stands. The audio's onPCM hook is separate and stays set.
void MeetingSessionPart::detachClient()
{
    MeetingClient &client = view_.client();
    client.onJoined = nullptr;
    client.onRoster = nullptr;
    client.onTrack = nullptr;
    client.onTrackEnd = nullptr;
    client.onScreenState = nullptr;
    client.onVideo = nullptr;
    client.onAudio = nullptr;
    client.onError = nullptr;
    client.onClosed = nullptr;
    client.onLocalState = nullptr;
}

// Teardown when the server ends the meeting. Unlike leave(), it keeps the page open with the
// reason on it and shows a box.
void MeetingSessionPart::endedByServer(const QString &reason)
{
    if (!joined_)
        return;
    // Cleared before the client is told to leave, so if that call reports a close of its own, this
    // method returns at once instead of running twice.
    joined_ = false;
    view_.share().exitShareMode();
    view_.client().leave();
    audio_.stop();
    refreshButtons();
    // Written after leave(), so a callback fired during that call cannot overwrite the reason.
    statusLabel_->setText(reason);
    setTextColor(*statusLabel_, systemOrange());
    alert(reason);
}

void MeetingSessionPart::onMic()
{
    view_.client().setMuted(!view_.client().isMuted());
    refreshButtons();
}

void MeetingSessionPart::onCamera()
{
    if (view_.client().isCameraOn())
        view_.client().stopCamera();
    else
        view_.client().startCamera();
    // The cell is redrawn from what the client reports, not from the click, so a camera that did
    // not start is not shown as on.
    refreshButtons();
}

// Ends the session without any message. A second call, or one after endedByServer(), returns at
// the first test.
void MeetingSessionPart::leave()
{
    if (!joined_)
        return;
    joined_ = false;
    view_.share().exitShareMode();
    view_.client().leave();
    audio_.stop();
}

// Asks for the close even when leave() had nothing to do, which is how the user closes the page
// after the server has ended the meeting.
void MeetingSessionPart::onLeave()
{
    leave();
    if (view_.onRequestClose)
        view_.onRequestClose();
}

void MeetingSessionPart::alert(const QString &message)
{
    QWidget *window = view_.window() && view_.window() != &view_ ? view_.window() : nullptr;
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, window);
    box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alertBox_ = box;
    // open() returns at once, so the client callback that led here is not held up until the user
    // answers. The box deletes itself when closed.
    box->open();
}

QLabel *MeetingSessionPart::badge(const QString &text, const QColor &color)
{
    QLabel *made = label(12, color, QFont::Medium);
    made->setText(text);
    QColor border = color;
    // The border takes half of the text's opacity: 0.6 for secondaryLabel() gives 0.3.
    border.setAlphaF(color.alphaF() * 0.5f);
    made->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: 1px solid %2; border-radius: 4px; "
                                       "padding: 0 3px;")
                            .arg(css(color), css(border)));
    return made;
}

void MeetingSessionPart::applyRoster(const std::vector<MeetingParticipant> &participants)
{
    // Stored first, because refreshStatusLabel() counts this list and rebuildRoster() walks it.
    roster_ = participants;
    refreshStatusLabel();
    rebuildRoster();
    videoArea_->setRoster(participants);
    videoArea_->syncParticipantTiles();
}

void MeetingSessionPart::rebuildRoster()
{
    // takeAt() removes the layout item but leaves its widget alive under the parent, so both are
    // deleted. The rows go immediately, so this must not be called from inside an event handler of
    // a row.
    while (QLayoutItem *item = rosterStack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::uint32_t selfUid = view_.client().selfUid();
    for (const MeetingParticipant &person : roster_) {
        const bool self = person.uid == selfUid;
        QLabel *name = label(14, Qt::white, self ? QFont::DemiBold : QFont::Normal, true);
        name->setText(person.name.isEmpty() ? QStringLiteral("参会人") : person.name);
        QLabel *me = nullptr;
        if (self) {
            me = label(13, secondaryLabel());
            me->setText(QStringLiteral("(我)"));
        }
        // The order of the tests is the order on screen, with the host badge leftmost. A role
        // other than "host" gets no badge.
        std::vector<QLabel *> badges;
        if (person.role == QLatin1String("host"))
            badges.push_back(badge(QStringLiteral("主持人"), systemOrange()));
        if (person.muted)
            badges.push_back(badge(QStringLiteral("静音"), secondaryLabel()));
        if (person.camera)
            badges.push_back(badge(QStringLiteral("视频"), InClassTokens::success()));
        if (person.screen)
            badges.push_back(badge(QStringLiteral("投屏"), InClassTokens::teal()));
        // The row takes over the labels by becoming their parent, and the layout gives the row its
        // own, so deleting the row frees them all.
        rosterStack_->addWidget(new MeetingRosterRow(name, me, std::move(badges)));
    }
}

// Three roster entries on a connected client read "已连接 · 在线 3". Setting the colour also takes back
// the orange that endedByServer() leaves.
void MeetingSessionPart::refreshStatusLabel()
{
    statusLabel_->setText(view_.client().isConnected()
                              ? QStringLiteral("已连接 · 在线 ") + QString::number(roster_.size())
                              : QStringLiteral("连接中…"));
    setTextColor(*statusLabel_, InClassTokens::success());
}

void MeetingSessionPart::showHint(const QString &text, const QColor &color)
{
    hintLabel_->setText(text);
    setTextColor(*hintLabel_, color);
}

// Redraws the cells from the client's state and joined_, so it can be called after any change and
// keeps no state of its own.
void MeetingSessionPart::refreshButtons()
{
    const MeetingClient &client = view_.client();
    micCell_->setState(client.isMuted() ? InClassControlState::off : InClassControlState::on);
    cameraCell_->setState(client.isCameraOn() ? InClassControlState::on : InClassControlState::off);
    MeetingSharePart::styleShareCell(*shareCell_, client.isScreenOn());
    leaveCell_->setState(InClassControlState::danger);
    MeetingSharePart::setCellEnabled(*micCell_, joined_);
    MeetingSharePart::setCellEnabled(*cameraCell_, joined_);
    // Disabled while the share sources load, so a second click cannot start another load.
    MeetingSharePart::setCellEnabled(*shareCell_, joined_ && !view_.share().sourcesLoading());
    // Stays enabled after the session ends; otherwise a page closed by the server could not be
    // left from here.
    MeetingSharePart::setCellEnabled(*leaveCell_, true);
    view_.share().refreshShareControls();
}
