/*
 * Builds the SMS-code login window and drives it from opening to one of two outcomes: a stored
 * login or the signal that none will follow. The controller owns the state (busy, login in flight,
 * who closed the window), while the nested dialog asks it whether a close may go through. Edits
 * and the agree box lead to refreshState, which derives button and label state from the fields and
 * flags. sendCode and submit hold a shared pointer to the controller until their answer arrives,
 * so their callbacks can run after the window has gone and check `window_` before touching its
 * widgets.
 */
#include "app/Account/MeetingLoginWindowController.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/HomeAboutBox.h"
#include "app/Account/HomeAccountInput.h"
#include "app/Account/HomeAccountLabel.h"
#include "app/Account/HomeAgreeRow.h"
#include "app/Account/HomeAltMethod.h"
#include "app/Account/HomeCircleIconButton.h"
#include "app/Account/HomeInputBox.h"
#include "app/Account/HomeLoginDivider.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/OverlayScrollBars.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using MeetingNative::ApiError;

namespace {

constexpr int windowWidth = 460;
constexpr int windowHeight = 700;
constexpr int kBottomRoom = 20; // below the last item of the scrolled column
// With the 20 margins on both sides the column needs 436 of the window's minimum width of 460. The
// horizontal scroll bar is off, so anything wider than the viewport could not be scrolled to.
constexpr int columnWidth = 396;

// The white form card: rounded, hairline border, soft shadow.
class LoginCard final : public QWidget {
public:
    LoginCard()
    {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0x0C, 0x32, 0x3C, 26));
        shadow->setBlurRadius(22);
        shadow->setOffset(0, 8);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1-wide pen on pixel centres, so the hairline stays sharp
        // and inside the widget instead of being cut at its edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
        painter.fillPath(path, Qt::white);
        painter.setPen(QPen(HomeTheme::lineStrong, 1));
        painter.drawPath(path);
    }
};

QLabel *logoView()
{
    // Drawn at twice the size, 264 x 90 pixels, and shown at 132 x 45, so the logo stays sharp on
    // high-density screens. The ratio is set only after painting, so the renderer fills the raw
    // pixels.
    QImage logo(QSize(132, 45) * 2, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/logo.svg"));
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&logo);
    renderer.render(&painter);
    painter.end();
    logo.setDevicePixelRatio(2.0);
    auto *view = new QLabel;
    view->setPixmap(QPixmap::fromImage(logo));
    view->setFixedSize(132, 45);
    return view;
}

// A caption over its 46-high box, 70 high in all.
QWidget *fieldRow(QLabel *caption, HomeInputBox *box)
{
    auto *row = new QWidget;
    row->setFixedHeight(70);
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    // The fixed parts add up to 16 + 6 + 46 = 68, so the row's 70 leaves 2 spare. Changing one of
    // these heights means checking the row's own.
    stack->setSpacing(6);
    caption->setFixedHeight(16);
    box->setFixedHeight(46);
    stack->addWidget(caption);
    stack->addWidget(box);
    return row;
}

} // namespace

// The login window: refuses every close, Escape included, while it is a gate that the program has
// not released.
class MeetingLoginWindowController::Window final : public QDialog {
public:
    explicit Window(MeetingLoginWindowController &owner)
        : owner_(&owner)
    {}

    MeetingLoginWindowController *owner() const { return owner_; }

    // Escape arrives here directly, and an accepted close event arrives through
    // QDialog::closeEvent, so both paths have to pass the same windowShouldClose test.
    void reject() override
    {
        if (!owner_ || owner_->windowShouldClose())
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event keeps the dialog open and `finished` is not emitted, so the
        // controller never sees a refused close.
        if (owner_ && !owner_->windowShouldClose())
            return event->ignore();
        // For a visible dialog the base class calls reject(), which hides it and emits `finished`;
        // build() hangs the end of the window on that signal.
        QDialog::closeEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QDialog::resizeEvent(event);
        if (!owner_)
            return;
        // These two buttons float outside the layout and are placed by hand on each resize. At the
        // default width of 460 the gear's left edge is 460 - 18 - 30 = 412.
        owner_->backButton_->setGeometry(16, 16, 76, 32);
        owner_->gearButton_->setGeometry(width() - 18 - 30, 14, 30, 30);
        owner_->fitBottomRoom();
    }

private:
    // Weak, because the window does not own its controller. Once it is null, closing falls through
    // to plain QDialog behaviour and resizing leaves the buttons alone.
    QPointer<MeetingLoginWindowController> owner_;
};

std::shared_ptr<MeetingLoginWindowController>
MeetingLoginWindowController::create(const QString &meetingNo, bool required, HomeAccountServices services)
{
    // The controller must be held by a shared_ptr from the start: sendCode and submit call
    // shared_from_this(), which throws on an object without one.
    std::shared_ptr<MeetingLoginWindowController> controller(
        new MeetingLoginWindowController(meetingNo, required, services));
    controller->build();
    return controller;
}

MeetingLoginWindowController::MeetingLoginWindowController(const QString &meetingNo, bool required,
                                                           HomeAccountServices services)
    : services_(services)
    , meetingNo_(meetingNo)
    , gateMode_(required)
    , countdown_(services.services.scheduler, [this] {
        // The countdown can outlive the window, and the button is a raw pointer to one of the
        // window's children, so nothing may be touched once the window is gone. The enabling rule
        // below must stay the same as in refreshState.
        if (!window_)
            return;
        setSendLabel(countdown_.label());
        sendCodeButton_->setEnabled(!busy_ && countdown_.remaining() == 0 &&
                                    HomeAccountInput::phone(phoneBox_->field().text()));
    })
{}

MeetingLoginWindowController *MeetingLoginWindowController::owning(const QWidget *window)
{
    // The cast gives null both for a null argument and for a window of another class, so callers
    // can pass whichever window they have.
    const auto *login = dynamic_cast<const Window *>(window);
    return login ? login->owner() : nullptr;
}

MeetingLoginWindowController::~MeetingLoginWindowController()
{
    releaseParentContent();
    if (window_) {
        // Disconnected before the delete, otherwise the window's `destroyed` signal would run the
        // handler from build() and emit closedWithoutLogin from a controller that is being
        // destroyed.
        window_->disconnect(this);
        delete window_.data();
    }
}

void MeetingLoginWindowController::build()
{
    auto *window = new Window(*this);
    window_ = window;
    window->setObjectName(QStringLiteral("meetingLoginWindow"));
    window->setWindowTitle(QStringLiteral("青岚书苑"));
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowMinMaxButtonsHint;
    // As a gate the window shows no close button; the refusal itself lies in windowShouldClose,
    // since Escape and other close requests do not need the button.
    if (!gateMode_)
        flags |= Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    // A hidden widget gets its resize event only before it is shown, so the buttons and scroll
    // area that resizeEvent uses exist by then.
    window->resize(windowWidth, windowHeight);
    window->setMinimumSize(windowWidth, 600);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, HomeTheme::shell);
    window->setPalette(palette);
    // The parent's content is enabled again first, because windowClosed may emit
    // closedWithoutLogin and its receivers should find the parent usable.
    QObject::connect(window, &QDialog::finished, this, [this] {
        releaseParentContent();
        windowClosed();
    });
    // A sheet goes with its parent: that is a close on the program's behalf.
    QObject::connect(window, &QObject::destroyed, this, [this] {
        // Qt has already cleared `window_` when this runs. With the flag set, a login answer that
        // arrives later is dropped in submit instead of being stored.
        systemClosing_ = true;
        finishWithoutLogin();
    });

    backButton_ = new HomeMiniButton(QStringLiteral("返回"), InClassIcon::back, HomeMiniButton::Style::ghost, window);
    backButton_->setHidden(gateMode_);
    connect(backButton_, &QAbstractButton::clicked, this, &MeetingLoginWindowController::backTapped);
    gearButton_ = new HomeCircleIconButton(InClassIcon::gear, 16, HomeTheme::body, QColor(Qt::white), window);
    gearButton_->setAccessibleName(QStringLiteral("设置"));
    connect(gearButton_, &QAbstractButton::clicked, this, &MeetingLoginWindowController::gearTapped);

    auto *outer = new QVBoxLayout(window);
    // The top margin of 56 keeps the scrolled column clear of the floating buttons, whose lowest
    // edge is at 16 + 32 = 48.
    outer->setContentsMargins(0, 56, 0, 18);
    outer->setSpacing(12);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useOverlayScrollBars(*scroll);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *document = new QWidget;
    document->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(document);
    stack->setContentsMargins(20, 8, 20, kBottomRoom);
    stack->setSpacing(0);
    stack->addWidget(logoView(), 0, Qt::AlignHCenter);
    stack->addSpacing(14);
    auto *tagline = homeAccountLabel(QStringLiteral("课堂 · 会议 · 回放，一个入口"), HomeTheme::systemFont(15),
                                     HomeTheme::mutedSoft);
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setFixedWidth(columnWidth);
    stack->addWidget(tagline, 0, Qt::AlignHCenter);
    stack->addSpacing(34);
    stack->addWidget(buildCard(), 0, Qt::AlignHCenter);
    stack->addSpacing(22);
    auto *divider = new HomeLoginDivider;
    divider->setFixedWidth(columnWidth);
    stack->addWidget(divider, 0, Qt::AlignHCenter);
    stack->addSpacing(16);
    supportTile_ = new HomeAltMethod(QStringLiteral("客服"), InClassIcon::users);
    supportTile_->setFixedWidth(columnWidth);
    // The weak pointer lets the tile call back without keeping the controller alive.
    supportTile_->onTap = [self = QPointer<MeetingLoginWindowController>(this)] {
        if (self)
            self->services_.contact.present(self->window_, QStringLiteral("客服"), false, {});
    };
    stack->addWidget(supportTile_, 0, Qt::AlignHCenter);
    // Spare height collects below the support tile, so the items stay together at the top when the
    // window grows.
    stack->addStretch(1);
    scroll->setWidget(document);
    outer->addWidget(scroll, 1);
    scroll_ = scroll;
    documentStack_ = stack;
    auto *footer = homeAccountLabel(QStringLiteral("青岚书苑 · 登录即表示同意隐私政策"), HomeTheme::systemFont(13),
                                    HomeTheme::faint);
    footer->setAlignment(Qt::AlignHCenter);
    footer->setContentsMargins(20, 0, 20, 0);
    outer->addWidget(footer);
    // The buttons were created before the scroll area, so they are raised to stay above it and
    // receive clicks.
    backButton_->raise();
    gearButton_->raise();

    // The handlers are connected after the saved phone number is filled in, so the first enabled
    // and hidden states have to be set here.
    refreshState();
}

void MeetingLoginWindowController::fitBottomRoom()
{
    // The room below the last item is space, not content: it gives way before the column would
    // scroll by the pixel or two this platform's taller text lines (and the notice's kept line)
    // add at the window's own height.
    const QWidget *viewport = scroll_->viewport();
    QMargins margins = documentStack_->contentsMargins();
    // The full room is put back before measuring; otherwise a second call would measure a column
    // already shortened by the first and get the wrong excess.
    margins.setBottom(kBottomRoom);
    documentStack_->setContentsMargins(margins);
    const int over = scroll_->widget()->heightForWidth(viewport->width()) - viewport->height();
    // A column 6 too tall keeps 20 - 6 = 14 of the room. One that fits with 10 to spare is held at
    // 20, and one 35 too tall goes down to 0 and scrolls for the rest.
    margins.setBottom(std::clamp(kBottomRoom - over, 0, kBottomRoom));
    documentStack_->setContentsMargins(margins);
}

QWidget *MeetingLoginWindowController::buildCard()
{
    auto *card = new LoginCard;
    card->setFixedWidth(columnWidth);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 22, 24, 20);
    stack->setSpacing(0);

    const QFont captionFont = HomeTheme::systemFont(14, QFont::DemiBold);
    phoneBox_ = new HomeInputBox(InClassIcon::users, QStringLiteral("请输入 11 位手机号"));
    codeBox_ = new HomeInputBox(InClassIcon::lock, QStringLiteral("6 位短信验证码"));
    // Must come before the connections below: setText emits textChanged, and refreshState would
    // then use the buttons, labels and agree row while they are still null.
    phoneBox_->field().setText(services_.account.phone());
    connect(&phoneBox_->field(), &QLineEdit::textChanged, this, &MeetingLoginWindowController::refreshState);
    connect(&codeBox_->field(), &QLineEdit::textChanged, this, &MeetingLoginWindowController::refreshState);

    clearPhone_ = new HomeCircleIconButton(InClassIcon::close, 12, HomeTheme::faint, std::nullopt);
    clearPhone_->setAccessibleName(QStringLiteral("清除手机号"));
    connect(clearPhone_, &QAbstractButton::clicked, this, &MeetingLoginWindowController::clearPhoneTapped);
    phoneBox_->setAccessory(clearPhone_, 24);
    sendCodeButton_ = new HomeMiniButton(QStringLiteral("获取验证码"), std::nullopt, HomeMiniButton::Style::link);
    connect(sendCodeButton_, &QAbstractButton::clicked, this, &MeetingLoginWindowController::sendCode);
    codeBox_->setAccessory(sendCodeButton_, 88);

    loginButton_ = new HomeMiniButton(QStringLiteral("登录"), std::nullopt, HomeMiniButton::Style::primary);
    loginButton_->setCornerRadius(14);
    loginButton_->setFixedHeight(46);
    connect(loginButton_, &QAbstractButton::clicked, this, &MeetingLoginWindowController::submit);

    errorLabel_ = homeAccountLabel(QString(), HomeTheme::systemFont(14), HomeTheme::dangerRed, true);
    noticeLabel_ = homeAccountLabel(QString(), HomeTheme::systemFont(14), HomeTheme::successDeepGreen, true);
    errorLabel_->setObjectName(QStringLiteral("loginError"));
    noticeLabel_->setObjectName(QStringLiteral("loginNotice"));
    // The sent code's notice takes a line kept for it: showing it must not grow the card, which
    // would scroll the window and move the agree row from under the pointer.
    reserveLines(*noticeLabel_, 1);

    agreeRow_ = new HomeAgreeRow;
    agreeRow_->onToggle = [self = QPointer<MeetingLoginWindowController>(this)](bool) {
        if (self)
            self->refreshState();
    };
    agreeRow_->onPrivacy = [self = QPointer<MeetingLoginWindowController>(this)] {
        if (self)
            self->openPrivacy();
    };

    stack->addWidget(fieldRow(homeAccountLabel(QStringLiteral("手机号"), captionFont, HomeTheme::navy), phoneBox_));
    stack->addSpacing(12);
    stack->addWidget(fieldRow(homeAccountLabel(QStringLiteral("验证码"), captionFont, HomeTheme::navy), codeBox_));
    stack->addSpacing(14);
    stack->addWidget(agreeRow_);
    stack->addSpacing(12);
    stack->addWidget(loginButton_);
    stack->addSpacing(6);
    stack->addWidget(errorLabel_);
    stack->addWidget(noticeLabel_);
    return card;
}

// Calling this on a window already on screen leaves it where it is and just brings it forward with
// the phone field focused.
void MeetingLoginWindowController::showWindow()
{
    // Centred on the screen with the frame it will have: left to Qt, a window of its own is
    // centred on the active window and clamped before its decorations are known, which on a
    // small screen puts its title bar above the screen's top.
    if (!window_->isVisible() && !quorvaneCenterFramedBeforeShowing(window_))
        quorvaneCenterWindowOnDesktop(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    phoneBox_->field().setFocus();
}

void MeetingLoginWindowController::presentAsSheet(QWidget *parent)
{
    QWidget *window = parent ? parent->window() : nullptr;
    // Only the window type is swapped for Qt::Dialog; the hint bits stay, so a gate still has no
    // close button. The parent now owns the window and deletes it with itself, and setParent hides
    // it, hence the show below.
    window_->setParent(window, (window_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    // Not window-modal: Qt would block the whole parent window, its menu bar and close button
    // included, and a signed-out user could not quit. Like a sheet, it blocks only the content.
    if (window)
        for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && !qobject_cast<QMenuBar *>(child) && child->isEnabled()) {
                // Only children that were enabled are disabled and remembered, so a widget the
                // parent had disabled for its own reasons is not switched on at release.
                child->setEnabled(false);
                blockedContent_.emplace_back(child);
            }
    window_->show();
    window_->raise();
    window_->activateWindow();
    phoneBox_->field().setFocus();
}

// Runs both when the dialog finishes and from the destructor; clearing the list makes the second
// run do nothing. The weak pointers cover children deleted while the sheet was up.
void MeetingLoginWindowController::releaseParentContent()
{
    for (const QPointer<QWidget> &child : blockedContent_)
        if (child)
            child->setEnabled(true);
    blockedContent_.clear();
}

void MeetingLoginWindowController::systemClose()
{
    // Set before the close so that windowShouldClose lets a gate go and windowClosed does not take
    // this for the user's doing.
    systemClosing_ = true;
    finishWithoutLogin();
    // Checked after the signal, as a receiver may have deleted or hidden the window. The close
    // then comes back through windowClosed, where finishWithoutLogin has nothing left to report.
    if (window_ && window_->isVisible())
        window_->close();
}

void MeetingLoginWindowController::windowClosed()
{
    if (systemClosing_)
        return finishWithoutLogin();
    // The user closed the window: a login request still in flight decides.
    closedByUser_ = true;
    // With a login pending the report is left to submit's callback: success runs onSuccess,
    // failure emits closedWithoutLogin.
    if (!loginInFlight_)
        finishWithoutLogin();
}

void MeetingLoginWindowController::finishWithoutLogin()
{
    if (loggedIn_ || reportedNoLogin_)
        return;
    // Set before emitting, so a receiver that calls systemClose in turn does not trigger a second
    // signal.
    reportedNoLogin_ = true;
    emit closedWithoutLogin();
}

void MeetingLoginWindowController::refreshState()
{
    // With a valid phone and code but the agree box off, sending a code is allowed and login is
    // not. While a request runs both are off, so the two requests cannot overlap.
    const bool phoneValid = HomeAccountInput::phone(phoneBox_->field().text()).has_value();
    const bool codeValid = HomeAccountInput::code(codeBox_->field().text()).has_value();
    loginButton_->setEnabled(!busy_ && agreeRow_->isOn() && phoneValid && codeValid);
    sendCodeButton_->setEnabled(!busy_ && countdown_.remaining() == 0 && phoneValid);
    clearPhone_->setHidden(phoneBox_->field().text().trimmed().isEmpty());
    // Label visibility follows the text alone, so code that sets or clears either text must call
    // this method afterwards.
    errorLabel_->setHidden(errorLabel_->text().isEmpty());
    noticeLabel_->setHidden(noticeLabel_->text().isEmpty());
    loginButton_->update();
    sendCodeButton_->update();
}

void MeetingLoginWindowController::setSendLabel(const QString &text)
{
    sendCodeButton_->setLabel(text);
    sendCodeButton_->update();
}

// Error and notice replace each other. The change of visibility waits for the caller's
// refreshState.
void MeetingLoginWindowController::showError(const QString &text)
{
    errorLabel_->setText(text);
    noticeLabel_->clear();
}

const MeetingLoginWindowController::Step MeetingLoginWindowController::kSendCode {
    "send_code", "验证码发送失败,请稍后重试", "验证码发送失败:"};
const MeetingLoginWindowController::Step MeetingLoginWindowController::kVerifyCode {"verify_code",
                                                                                    "网络错误,请稍后重试", "登录失败:"};

void MeetingLoginWindowController::failed(const ApiError &error, const Step &step)
{
    const QString page = QStringLiteral("meeting_login");
    const qv::json::Json context {{"op", step.op}};
    // No answer came, so there is no server text to show. With a cause message of "timeout",
    // sendCode shows its fixed lostText and reports lostReport followed by "timeout".
    if (error.kind == ApiError::Kind::transport) {
        showError(QString::fromUtf8(step.lostText));
        services_.reporter.enqueue(ErrorCategory::auth, QString::fromUtf8(step.lostReport) + error.cause.message,
                                   error.causeType(), QString(), page, context);
        return;
    }
    const QString shown = MeetingNative::loginErrorText(error);
    showError(shown);
    // Only business errors carry their code into the report; other kinds go in as 0. The user and
    // the report get the same text.
    services_.reporter.reportBusinessFailure(error.kind == ApiError::Kind::biz ? error.code : 0, shown,
                                             ErrorCategory::auth, page, context);
}

void MeetingLoginWindowController::sendCode()
{
    const auto phone = HomeAccountInput::phone(phoneBox_->field().text());
    // Tested before the busy check, because this method is public and can be called while the
    // button is disabled.
    if (!phone) {
        showError(QStringLiteral("请输入正确的手机号"));
        return refreshState();
    }
    if (busy_ || countdown_.remaining() > 0)
        return;
    // Blocks login as well until the answer arrives.
    busy_ = true;
    errorLabel_->clear();
    noticeLabel_->clear();
    setSendLabel(QStringLiteral("发送中…"));
    refreshState();
    services_.api.sendLoginCode(
        *phone, [self = shared_from_this()](MeetingNativeApi::Result<MeetingNative::CodeCooldown> result) {
            // The label and button pointers below died with the window, so the answer is dropped.
            if (!self->window_)
                return;
            if (result) {
                self->noticeLabel_->setText(QStringLiteral("验证码已发送,15 分钟内有效"));
                // A cooldown below 1 is replaced by 60 seconds; 45 stays 45.
                self->countdown_.start(result->cooldown < 1 ? 60 : result->cooldown);
            } else {
                self->failed(result.error(), kSendCode);
            }
            self->busy_ = false;
            // Replaces the sending text on success and failure alike. refreshState runs last,
            // after busy has been cleared, so the button reflects the countdown's final state.
            self->setSendLabel(self->countdown_.label());
            self->refreshState();
        });
}

void MeetingLoginWindowController::submit()
{
    const auto phone = HomeAccountInput::phone(phoneBox_->field().text());
    const auto code = HomeAccountInput::code(codeBox_->field().text());
    // Repeats the login button's conditions, since a direct call does not pass through the button.
    if (busy_ || !agreeRow_->isOn() || !phone || !code)
        return;
    busy_ = true;
    // Kept apart from busy, which a code request sets too: only a pending login may delay
    // closedWithoutLogin when the user closes the window.
    loginInFlight_ = true;
    errorLabel_->clear();
    noticeLabel_->clear();
    loginButton_->setLabel(QStringLiteral("正在登录…"));
    refreshState();
    services_.api.verifyLoginCode(
        *phone, *code, [self = shared_from_this()](MeetingNativeApi::Result<MeetingNative::AuthResult> result) {
            self->loginInFlight_ = false;
            // The program closed the session first, and closedWithoutLogin may already be out, so
            // the token is neither saved nor announced.
            if (result && self->systemClosing_) {
                quorvaneDebugLog(QStringLiteral("login-gate: 登录结果到达时会话已被系统闸门关闭,丢弃"));
                return;
            }
            if (result) {
                // The order matters: the account is stored before onSuccess can read it, and
                // loggedIn is set before systemClose so that closing does not emit
                // closedWithoutLogin. No window is needed here, so a login still counts after the
                // user closed it. The captured pointer keeps the controller alive even if
                // onSuccess lets go of its own.
                self->services_.account.save(result->token, result->user.phone, result->user.displayName);
                self->busy_ = false;
                self->loggedIn_ = true;
                if (self->onSuccess)
                    self->onSuccess();
                self->systemClose();
                return;
            }
            self->busy_ = false;
            // The `destroyed` handler has already reported that no login follows, so returning
            // here leaves nobody waiting.
            if (!self->window_)
                return; // the window went with its parent
            self->failed(result.error(), kVerifyCode);
            self->loginButton_->setLabel(QStringLiteral("登录"));
            self->refreshState();
            // The user closed the window during the request and windowClosed held back the signal;
            // with the login failed, it is sent now.
            if (self->closedByUser_)
                self->finishWithoutLogin();
        });
}

void MeetingLoginWindowController::clearPhoneTapped()
{
    phoneBox_->field().clear();
    refreshState();
    phoneBox_->field().setFocus();
}

void MeetingLoginWindowController::backTapped()
{
    // The button is hidden in a gate, but the method is public and has to hold to the same rule.
    if (!gateMode_)
        window_->close();
}

std::unique_ptr<QMenu> MeetingLoginWindowController::gearMenu()
{
    // The menu has no parent and belongs to the caller; its actions go with it. The version row is
    // disabled because it only informs.
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("隐私政策"), this, &MeetingLoginWindowController::openPrivacy);
    menu->addAction(QStringLiteral("关于青岚书苑"), this, &MeetingLoginWindowController::openAbout);
    menu->addAction(QStringLiteral("检查更新"), this, &MeetingLoginWindowController::checkUpdateTapped);
    menu->addSeparator();
    menu->addAction(QStringLiteral("版本 ") + DeviceMeta::appVersion())->setEnabled(false);
    return menu;
}

void MeetingLoginWindowController::gearTapped()
{
    const auto menu = gearMenu();
    const int menuWidth = menu->sizeHint().width();
    // Lines up the right edges: a menu 150 wide under the 30-wide gear starts at 30 - 150 = -120.
    // A menu narrower than the button gets 0 and lines up on the left.
    const int x = gearButton_->width() - std::max(menuWidth, gearButton_->width());
    menu->exec(gearButton_->mapToGlobal(QPoint(x, gearButton_->height() + 4)));
}

void MeetingLoginWindowController::openPrivacy()
{
    const QUrl url(KeyCenter::BizServerURL() + QStringLiteral("/privacy"), QUrl::StrictMode);
    // A relative address counts as valid in QUrl, so the scheme is tested as well before it is
    // handed to the desktop.
    if (url.isValid() && !url.scheme().isEmpty())
        QDesktopServices::openUrl(url);
}

void MeetingLoginWindowController::openAbout()
{
    HomeAboutBox::show(window_);
}

void MeetingLoginWindowController::checkUpdateTapped()
{
    services_.updater.checkNow();
}
