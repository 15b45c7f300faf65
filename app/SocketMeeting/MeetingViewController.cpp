/*
 * Builds the page of the socket meeting window, a login card and a join form sharing one place
 * with the meeting view laid out below, and wires it to the objects that do the work. User actions
 * go to decision_, which reads the form and answers through the callbacks made by face(); starting
 * a meeting goes from there to session_. refreshAuthUI picks the card from the stored token and
 * runs the camera preview to match. The widgets must exist before the decision uses them, and the
 * destructor stops the preview and leaves the session while the members are still alive.
 */
#include "app/SocketMeeting/MeetingViewController.h"

#include "app/Account/MeetingLoginWindowController.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingStoredChoices.h"
#include "app/RoomViews/MeetingCameraPreview.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/Style/StylePainting.h"
#include "app/SocketMeeting/MeetingVideoArea.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// HexArgb keeps the alpha channel and is a form Qt style sheets accept: opaque orange 0xff, 0x95,
// 0x00 becomes #ffff9500.
QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

// The default argument is evaluated at each call, so a call without a label makes a new one, which
// has no parent until a layout takes it.
QLabel *textLabel(const QString &text, int size, const QColor &color, bool semibold = false, QLabel *label = new QLabel)
{
    label->setText(text);
    label->setFont(inClassSystemFont(size, semibold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return label;
}

void styleCard(QWidget *card)
{
    card->setObjectName(QStringLiteral("preJoinCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#preJoinCard { background: %1; border: 1px solid %2; border-radius: 20px; }")
                            .arg(css(InClassTokens::paper()), css(InClassTokens::line())));
    card->setFixedWidth(460);
}

void styleField(QLineEdit *field)
{
    field->setFixedHeight(32);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(247, 249, 252); color: %1; border: 1px solid %2; "
                                        "border-radius: 8px; padding: 0 8px; }")
                             .arg(css(MeetingNativeTheme::text()), css(InClassTokens::line())));
}

// White 17 pt semibold on teal, 40 high, at least the title's width plus 44.
void stylePrimaryButton(QPushButton *button)
{
    const QFont font = inClassSystemFont(17, true);
    button->setFont(font);
    button->setFixedHeight(40);
    // 44 is the two 22-pixel side paddings from the style sheet below, so a title 80 wide gives a
    // minimum of 124. The title is measured once, so it must be set before this call; a later
    // setText does not change the minimum.
    button->setMinimumWidth(QFontMetrics(font).horizontalAdvance(button->text()) + 44);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 0 22px; }"
            "QPushButton:disabled { background: %2; color: white; }")
            .arg(css(InClassTokens::teal()), css(InClassTokens::teal().lighter(140))));
}

void styleLinkButton(QPushButton *button)
{
    QFont font = inClassSystemFont(15);
    font.setWeight(QFont::Medium);
    button->setFont(font);
    button->setFixedHeight(40);
    button->setMinimumWidth(QFontMetrics(font).horizontalAdvance(button->text()) + 24);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; }")
                              .arg(css(MeetingNativeTheme::muted())));
}

QColor toneColor(MeetingJoinDecision::Tone tone)
{
    switch (tone) {
    case MeetingJoinDecision::Tone::muted:
        return MeetingNativeTheme::muted();
    case MeetingJoinDecision::Tone::secondary:
        return QColor(0x6e, 0x6e, 0x73); // the secondary label colour
    case MeetingJoinDecision::Tone::warning:
        break;
    }
    return QColor(0xff, 0x95, 0x00); // system orange
}

} // namespace

// The list is built once, on the first call. The identifiers are matched against the stored
// preference, so changing one makes an earlier stored choice fall back to the first entry, which
// therefore has to stay the off option.
const std::vector<MeetingViewController::BackgroundOption> &MeetingViewController::backgroundOptions()
{
    static const std::vector<BackgroundOption> options {
        {QStringLiteral("无"), QStringLiteral("off")},
        {QStringLiteral("轻度虚化"), QStringLiteral("blur-light")},
        {QStringLiteral("强虚化"), QStringLiteral("blur-strong")},
        {QStringLiteral("暖色书房"), QStringLiteral("warm-study")},
        {QStringLiteral("静谧蓝"), QStringLiteral("calm-blue")},
        {QStringLiteral("明亮办公室"), QStringLiteral("light-office")},
        {QStringLiteral("澄光AI"), QStringLiteral("unified-ai")},
    };
    return options;
}

// The initialiser is positional, so its entries must keep the order of the struct's fields;
// openClassConference goes in before openNativeRoom, the reverse of the parameters. Account values
// are lambdas, so the store is asked at each call rather than captured once. The null audioSystem
// left by default makes the constructor create one.
MeetingViewController::Environment MeetingViewController::liveEnvironment(
    decltype(MeetingJoinDecision::Environment::openNativeRoom) openNativeRoom,
    decltype(MeetingJoinDecision::Environment::openClassConference) openClassConference)
{
    return {
        {
            MeetingApi::shared(),
            MeetingNativeApi::shared(),
            ErrorReporter::shared(),
            qv::UserDefaults::standard(),
            KeyCenter::MeetingWebURL(),
            [] { return MeetingAccountStore::shared().token(); },
            [] { return MeetingAccountStore::shared().displayName(); },
            [] { MeetingAccountStore::shared().clear(); },
            [] { return qEnvironmentVariable("QUORVANE_MEETING_TOKEN"); },
            std::move(openClassConference),
            std::move(openNativeRoom),
        },
        [](const QString &meetingNo) { return MeetingLoginWindowController::create(meetingNo, false); },
    };
}

// preferredName_ is settled first because the decision and the name field both start from it; a
// stored account name wins over the name passed in. refreshInfo comes last, when the widgets
// reached through face() exist. The scheduler and clock are dereferenced here, so neither may be
// null.
MeetingViewController::MeetingViewController(Environment environment, QString meetingNo, const QString &name)
    : environment_(std::move(environment))
    , meetingNo_(std::move(meetingNo))
    , share_(std::make_unique<MeetingSharePart>(*this, *environment_.scheduler, *environment_.clock))
    , session_(std::make_unique<MeetingSessionPart>(*this, environment_.audioSystem ? environment_.audioSystem
                                                                                    : qv::AudioSystem::create()))
{
    const QString accountName = environment_.decision.accountName();
    preferredName_ = accountName.isEmpty() ? name : accountName;
    decision_ = std::make_unique<MeetingJoinDecision>(environment_.decision, face(), meetingNo_, preferredName_);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("meetingRoot"));
    setStyleSheet(QStringLiteral("#meetingRoot { background: %1; }").arg(css(InClassTokens::shell())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildPreJoin();
    layout->addWidget(preJoinView_);
    layout->addWidget(session_->buildMeeting());
    share_->buildShareWindowsIfNeeded();
    decision_->refreshInfo();
}

// The child widgets are deleted later, by QWidget's destructor, so the preview can still be
// stopped here. The members go after this body in reverse order of declaration, session_ before
// client_, and the session is detached once both have left.
MeetingViewController::~MeetingViewController()
{
    stopPreview();
    if (loginWindow_ && loginWindow_->window()) {
        loginWindow_->setSystemClosing(true);
        loginWindow_->window()->close();
    }
    session_->leave();
    client_.leave();
    session_->detachClient();
}

// Each callback looks its widget up when called, not when made, so the constructor can build the
// face before the widgets. Apart from requestClose they hold a plain `this`, so the decision must
// not call them after the view is gone.
MeetingJoinDecision::Face MeetingViewController::face()
{
    QPointer<MeetingViewController> self(this);
    MeetingJoinDecision::Face face;
    face.numberText = [this] { return noField_->text(); };
    face.nameText = [this] { return nameField_->text(); };
    face.setNameText = [this](const QString &text) {
        preferredName_ = text;
        nameField_->setText(text);
    };
    face.choices = [this] {
        // currentData is the identifier given to addItem. With no current item it is an invalid
        // variant, and the type check then turns it into off.
        const QVariant identifier = virtualBgPopup_->currentData();
        return MeetingJoinDecision::Choices {identifier.typeId() == QMetaType::QString ? identifier.toString()
                                                                                       : QStringLiteral("off"),
                                             micOnBox_->isChecked(), camOnBox_->isChecked()};
    };
    face.showInfo = [this](const QString &text, MeetingJoinDecision::Tone tone) {
        infoLabel_->setText(text);
        // A line cut at the preview's width still reads whole under the pointer.
        infoLabel_->setToolTip(text);
        infoLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(css(toneColor(tone))));
    };
    face.setJoinButton = [this](bool enabled, const QString &title) {
        joinButton_->setEnabled(enabled);
        joinButton_->setText(title);
    };
    face.showError = [this](const QString &text) { preErrorLabel_->setText(text); };
    face.openLogin = [this](const QString &no, std::function<void()> loggedIn) { openLogin(no, std::move(loggedIn)); };
    face.refreshAuth = [this] { refreshAuthUI(); };
    face.stopPreview = [this] { stopPreview(); };
    face.requestClose = [self] {
        // On the next turn: closing destroys this controller, whose decision is still running.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self && self->onRequestClose)
                    self->onRequestClose();
            },
            Qt::QueuedConnection);
    };
    face.startMeeting = [this](const MeetingApi::Join &join, const MeetingJoinDecision::Choices &choices) {
        session_->startMeeting(join, choices.micOn, choices.camOn);
    };
    return face;
}

// Both cards sit in the same grid cell, so whichever refreshAuthUI shows is centred in the same
// place. That call ends the method because it needs both cards and the preview to exist.
void MeetingViewController::buildPreJoin()
{
    // In a window shorter than the card (it may be made as low as 560) the page scrolls, rather
    // than the card's rows being pressed over one another.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the number field keeps the window's first focus
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    auto *layout = new QGridLayout(page);
    authCard_ = buildAuthCard();
    formCard_ = buildJoinFormCard();
    layout->addWidget(authCard_, 0, 0, Qt::AlignCenter);
    layout->addWidget(formCard_, 0, 0, Qt::AlignCenter);
    scroll->setWidget(page);
    // Done after setWidget, which turns the page's background fill on; left on, it would cover the
    // root's shell colour.
    page->setAutoFillBackground(false);
    preJoinView_ = scroll;
    refreshAuthUI();
}

QWidget *MeetingViewController::buildAuthCard()
{
    auto *card = new QWidget;
    styleCard(card);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(32, 30, 32, 30);
    stack->setSpacing(10);
    stack->addWidget(textLabel(QStringLiteral("登录后加入会议"), 26, MeetingNativeTheme::text(), true));
    stack->addSpacing(6);
    stack->addWidget(
        textLabel(QStringLiteral("为保障会议安全,加入会议需要先登录会议账号。"), 14, MeetingNativeTheme::muted()));
    stack->addSpacing(20);
    QLabel *note = textLabel(QStringLiteral("加入会议需要先登录会议账号;未注册的手机号验证码通过后会自动创建账号。"),
                             15, MeetingNativeTheme::muted());
    note->setWordWrap(true);
    stack->addWidget(note);
    stack->addSpacing(22);
    loginButton_ = new QPushButton(QStringLiteral("登录"));
    stylePrimaryButton(loginButton_);
    loginButton_->setDefault(true);
    connect(loginButton_, &QPushButton::clicked, this, [this] { decision_->login(); });
    stack->addWidget(loginButton_);
    return card;
}

// Starts the fields from meetingNo_, preferredName_ and the stored preferences, so those must be
// set before it runs. Nothing here writes a preference back; the decision gets the choices through
// face().
QWidget *MeetingViewController::buildJoinFormCard()
{
    auto *card = new QWidget;
    styleCard(card);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(32, 28, 32, 28);
    stack->setSpacing(10);
    stack->addWidget(textLabel(QStringLiteral("加入会议"), 26, MeetingNativeTheme::text(), true));
    stack->addSpacing(4);
    stack->addWidget(textLabel(QStringLiteral("浏览器与 App 可加入同一场会议"), 14, MeetingNativeTheme::muted()));
    stack->addSpacing(18);
    stack->addWidget(textLabel(QStringLiteral("会议号"), 15, MeetingNativeTheme::muted()));
    noField_ = new QLineEdit(meetingNo_);
    noField_->setPlaceholderText(QStringLiteral("9 位会议号 / 粘贴邀请内容"));
    QFont digits = inClassSystemFont(18);
    digits.setWeight(QFont::Medium);
    noField_->setFont(digits);
    styleField(noField_);
    stack->addWidget(noField_);
    stack->addSpacing(4);
    stack->addWidget(textLabel(QStringLiteral("会议中的名字"), 15, MeetingNativeTheme::muted()));
    nameField_ = new QLineEdit(preferredName_);
    nameField_->setPlaceholderText(QStringLiteral("你的名字"));
    styleField(nameField_);
    stack->addWidget(nameField_);
    stack->addSpacing(8);
    stack->addWidget(textLabel(QStringLiteral("虚拟背景"), 15, MeetingNativeTheme::muted()));
    virtualBgPopup_ = new QComboBox;
    for (const BackgroundOption &option : backgroundOptions())
        virtualBgPopup_->addItem(option.title, option.identifier);
    const qv::UserDefaults &defaults = environment_.decision.defaults;
    // A value under the current key wins, then the legacy key, then off. If only the legacy key
    // holds blur-strong, findData returns 2 and the third entry is selected; an unknown identifier
    // gives -1.
    const QString stored =
        defaults.string(MeetingStoredChoices::virtualBackgroundKey)
            .value_or(
                defaults.string(MeetingStoredChoices::legacyVirtualBackgroundKey).value_or(QStringLiteral("off")));
    // Exact match only; anything else keeps the first option.
    const int index = virtualBgPopup_->findData(stored);
    virtualBgPopup_->setCurrentIndex(index < 0 ? 0 : index);
    stack->addWidget(virtualBgPopup_);
    micOnBox_ = new QCheckBox(QStringLiteral("入会时打开麦克风"));
    micOnBox_->setChecked(defaults.boolean(MeetingStoredChoices::micOnKey).value_or(false));
    camOnBox_ = new QCheckBox(QStringLiteral("入会时打开摄像头"));
    camOnBox_->setChecked(defaults.boolean(MeetingStoredChoices::camOnKey).value_or(false));
    for (QCheckBox *box : {micOnBox_, camOnBox_})
        box->setStyleSheet(QStringLiteral("color: %1;").arg(css(MeetingNativeTheme::text())));
    for (QWidget *control : std::initializer_list<QWidget *> {nameField_, virtualBgPopup_, micOnBox_, camOnBox_})
        control->setFont(inClassSystemFont(15));
    stack->addWidget(micOnBox_);
    stack->addWidget(camOnBox_);
    cameraPreview_ = new MeetingCameraPreview;
    cameraPreview_->setFixedHeight(132);
    stack->addWidget(cameraPreview_);
    infoLabel_ = new TailTruncatingLabel;
    textLabel(QString(), 14, MeetingNativeTheme::muted(), false, infoLabel_);
    stack->addWidget(infoLabel_);
    preErrorLabel_ = textLabel(QString(), 14, InClassTokens::danger());
    preErrorLabel_->setWordWrap(true);
    stack->addWidget(preErrorLabel_);
    stack->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    cancelButton_ = new QPushButton(QStringLiteral("取消"));
    styleLinkButton(cancelButton_);
    joinButton_ = new QPushButton(MeetingJoinDecision::joinTitle);
    stylePrimaryButton(joinButton_);
    joinButton_->setDefault(true);
    // Stays disabled until the decision enables it through setJoinButton.
    joinButton_->setEnabled(false);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(joinButton_);
    stack->addLayout(buttons);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { decision_->cancel(); });
    connect(joinButton_, &QPushButton::clicked, this, [this] { decision_->join(); });
    // Return does not go through the button, so its enabled state is checked here; without that,
    // the key could join while the button is greyed out.
    connect(noField_, &QLineEdit::returnPressed, this, [this] {
        if (joinButton_->isEnabled())
            decision_->join();
    });
    // Qt emits editingFinished on Return and when the field loses focus, so the info is refreshed
    // for a finished number, not at each keystroke.
    connect(noField_, &QLineEdit::editingFinished, this, [this] { decision_->refreshInfo(); });
    return card;
}

// Runs at each show, not only the first. In a meeting the form is left alone, as refreshAuthUI
// could otherwise start the camera preview again behind the meeting.
void MeetingViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!session_->joined() && !session_->meetingView().isVisible()) {
        refreshAuthUI();
        decision_->refreshInfo();
    }
    share_->installShareWindowObserversIfNeeded();
    share_->buildShareWindowsIfNeeded();
}

// Can be repeated once the cards are built: a running preview is not started again, and the name
// is filled in only while the field is blank. A field holding two spaces trims to empty and takes
// the account name; typed text is kept.
void MeetingViewController::refreshAuthUI()
{
    // The picture flag counts as an account, so a later show cannot swap the form for the login
    // card.
    const bool account = preJoinPreview_ || !environment_.decision.accountToken().isEmpty();
    authCard_->setVisible(!account);
    formCard_->setVisible(account);
    if (!account) {
        stopPreview();
        return;
    }
    if (environment_.cameraPreview && !cameraPreview_->isRunning())
        cameraPreview_->start();
    const QString name = environment_.decision.accountName();
    if (!name.isEmpty() && nameField_->text().trimmed().isEmpty()) {
        preferredName_ = name;
        nameField_->setText(name);
    }
}

QWidget *MeetingViewController::preparePreJoinPreview()
{
    preJoinPreview_ = true;
    formCard_->show();
    authCard_->hide();
    preJoinView_->show();
    session_->meetingView().hide();
    // Applies the new visibility to the geometry at once; otherwise the layout would wait for the
    // event loop, and a picture taken straight away could show the old positions.
    layout()->activate();
    stopPreview();
    return this;
}

// The two flags point opposite ways: with muted and camera both true, the microphone cell is off
// and the camera cell on. Without cells the states are skipped, and without a bar window the
// result is null.
QWidget *MeetingViewController::prepareShareBarPreview(bool muted, bool camera)
{
    share_->buildShareWindowsIfNeeded();
    if (const auto &cells = share_->shareControlCells()) {
        cells->mic->setState(muted ? InClassControlState::off : InClassControlState::on);
        cells->camera->setState(camera ? InClassControlState::on : InClassControlState::off);
        MeetingSharePart::styleShareCell(*cells->share, true);
        cells->members->setState(InClassControlState::normal);
        cells->leave->setState(InClassControlState::danger);
    }
    QWidget *bar = share_->shareControlWindow();
    if (bar && bar->layout())
        bar->layout()->activate();
    return bar;
}

// Needs the form card to be built, since that is where cameraPreview_ is created.
void MeetingViewController::stopPreview()
{
    cameraPreview_->stop();
}

// At most one login window is kept: one still open is closed before the new one replaces it.
// makeLogin must return a controller, as the result is dereferenced at once.
void MeetingViewController::openLogin(const QString &meetingNo, std::function<void()> loggedIn)
{
    if (loginWindow_ && loginWindow_->window()) {
        loginWindow_->setSystemClosing(true);
        loginWindow_->window()->close();
    }
    loginWindow_ = environment_.makeLogin(meetingNo);
    // The login controller is shared, so it can outlive this view; the guarded pointer turns a
    // late success into a no-op.
    QPointer<MeetingViewController> self(this);
    loginWindow_->onSuccess = [self, loggedIn = std::move(loggedIn)] {
        if (!self)
            return;
        self->loginWindow_.reset();
        loggedIn();
    };
    loginWindow_->showWindow();
}
