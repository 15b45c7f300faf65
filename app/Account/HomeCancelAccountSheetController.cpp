/*
 * Runs the account cancellation from code request to final confirmation. The constructor creates
 * the sheet and its controls, the first request for the sheet lays them out, and presenting opens
 * it. One busy flag covers both server calls, so neither can start while the other runs, and the
 * refresh step derives the buttons' state from that flag, the countdown, the stored token, the
 * agreement and the typed code. The sheet is held by a guarded pointer because a parent window may
 * destroy it while a request is still out; replies check it before touching a control.
 */
#include "app/Account/HomeCancelAccountSheetController.h"

#include "app/Account/HomeAccountInput.h"
#include "app/Account/HomeAccountLabel.h"
#include "app/Account/HomeInputBox.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using MeetingNative::ApiError;

namespace {

// The sheet; Escape closes it as "取消" does.
class CancelSheet final : public QDialog {
public:
    std::function<void()> onEscape;

    // QDialog sends both Escape and the window's close button here. The base version is not
    // called, so the sheet closes only through the handler.
    void reject() override
    {
        if (onEscape)
            onEscape();
    }
};

} // namespace

std::shared_ptr<HomeCancelAccountSheetController>
HomeCancelAccountSheetController::create(const QString &name, const QString &phone, HomeAccountServices services)
{
    // The constructor is private, so the object is built here, and it must belong to a shared_ptr
    // because the requests call shared_from_this().
    return std::shared_ptr<HomeCancelAccountSheetController>(
        new HomeCancelAccountSheetController(name, phone, services));
}

HomeCancelAccountSheetController::HomeCancelAccountSheetController(const QString &name, const QString &phone,
                                                                   HomeAccountServices services)
    : services_(services)
    , accountName_(name)
    , accountPhone_(phone)
    , countdown_(services.services.scheduler, [this] {
        // The countdown can outlive the sheet, and the button is destroyed with the sheet.
        if (!sheet_)
            return;
        setSendLabel(countdown_.label());
        // The same rule as in refresh(), applied at each countdown notice so that the button comes
        // back when the count reaches zero.
        sendCodeButton_->setEnabled(!busy_ && countdown_.remaining() == 0 && !services_.account.token().isEmpty());
    })
{
    // The sheet owns every control from the start; it is laid out on first use.
    auto *sheet = new CancelSheet;
    sheet_ = sheet;
    // No shared_ptr to this object can be had inside the constructor; the guarded pointer turns
    // null when the controller is destroyed.
    sheet->onEscape = [self = QPointer<HomeCancelAccountSheetController>(this)] {
        if (self)
            self->cancelTapped();
    };
    codeBox_ = new HomeInputBox(InClassIcon::lock, QStringLiteral("6 位短信验证码"));
    sendCodeButton_ = new HomeMiniButton(QStringLiteral("获取验证码"), std::nullopt, HomeMiniButton::Style::link);
    confirmButton_ = new HomeMiniButton(QStringLiteral("确认注销"), std::nullopt, HomeMiniButton::Style::primary);
    cancelButton_ = new HomeMiniButton(QStringLiteral("取消"), std::nullopt, HomeMiniButton::Style::ghost);
    errorLabel_ = homeAccountLabel(QString(), HomeTheme::systemFont(13), HomeTheme::dangerRed, true);
    noticeLabel_ = homeAccountLabel(QString(), HomeTheme::systemFont(12), HomeTheme::mutedSoft, true);
    // Parented at once, so the controls are freed with the sheet even if it is never laid out.
    for (QWidget *control : std::initializer_list<QWidget *> {codeBox_, sendCodeButton_, confirmButton_, cancelButton_,
                                                              errorLabel_, noticeLabel_})
        control->setParent(sheet);
    // Hidden explicitly, or opening the sheet would show the empty labels along with it.
    errorLabel_->hide();
    noticeLabel_->hide();
    // The notice of a sent code and a failure's text appear above the agreement without moving
    // it: the user's next click goes there.
    reserveLines(*noticeLabel_, 1);
    reserveLines(*errorLabel_, 2);
}

HomeCancelAccountSheetController::~HomeCancelAccountSheetController()
{
    // Null when a parent window has already destroyed the sheet, and then the delete does nothing.
    delete sheet_.data();
}

std::optional<QString> HomeCancelAccountSheetController::accountLine() const
{
    if (accountName_.isEmpty() && accountPhone_.isEmpty())
        return std::nullopt;
    // Name "A" with phone "1" gives "当前账号:A · 1"; a name alone gives "当前账号:A".
    QString line = QStringLiteral("当前账号:") + (accountName_.isEmpty() ? accountPhone_ : accountName_);
    if (!accountPhone_.isEmpty())
        line += QStringLiteral(" · ") + accountPhone_;
    return line;
}

QDialog *HomeCancelAccountSheetController::sheet()
{
    QDialog *sheet = sheet_;
    // The layout doubles as the mark that the sheet is built, so the connections below are made
    // once.
    if (!sheet || sheet->layout())
        return sheet;
    sheet->setObjectName(QStringLiteral("homeCancelAccountSheet"));
    sheet->setWindowTitle(QStringLiteral("注销账号"));
    sheet->setFixedSize(420, 512);
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, Qt::white);
    sheet->setPalette(palette);

    auto *stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(24, 22, 24, 20);
    stack->setSpacing(0);
    stack->addWidget(
        homeAccountLabel(QStringLiteral("注销账号"), HomeTheme::systemFont(22, QFont::DemiBold), HomeTheme::ink));
    stack->addSpacing(10);
    stack->addWidget(homeAccountLabel(
        QStringLiteral("注销后,该账号将无法登录,手机号、会议名与参会记录将被删除或匿名化,且无法恢复。依法需要保留的"
                       "消费凭证除外;同一手机号之后可重新注册。\n如有正在进行的会议,请先结束会议后再注销。"),
        HomeTheme::systemFont(14), HomeTheme::body, true));
    stack->addSpacing(10);
    if (const auto line = accountLine()) {
        stack->addWidget(homeAccountLabel(*line, HomeTheme::systemFont(13), HomeTheme::mutedSoft));
        stack->addSpacing(12);
    }
    stack->addWidget(
        homeAccountLabel(QStringLiteral("身份验证"), HomeTheme::systemFont(13, QFont::DemiBold), HomeTheme::navy));
    stack->addSpacing(6);
    codeBox_->field().clear();
    codeBox_->setFixedHeight(46);
    codeBox_->setAccessory(sendCodeButton_, 96);
    // textEdited fires for the user's typing but not for setText(), so codeChanged() can shorten
    // the text without calling itself.
    connect(&codeBox_->field(), &QLineEdit::textEdited, this, &HomeCancelAccountSheetController::codeChanged);
    connect(sendCodeButton_, &QAbstractButton::clicked, this, &HomeCancelAccountSheetController::sendCodeTapped);
    stack->addWidget(codeBox_);
    stack->addSpacing(6);
    stack->addWidget(noticeLabel_);
    stack->addSpacing(4);
    stack->addWidget(errorLabel_);
    stack->addSpacing(8);
    agreeButton_ = new QCheckBox(QStringLiteral("我已阅读并了解注销后果,确认注销该账号"));
    agreeButton_->setFont(HomeTheme::systemFont(13));
    // clicked is not emitted by setChecked(), so refresh() can set the box without coming back
    // here.
    connect(agreeButton_, &QCheckBox::clicked, this, &HomeCancelAccountSheetController::agreeChanged);
    stack->addWidget(agreeButton_);
    stack->addSpacing(14);
    // Takes up the spare height of the fixed-size sheet and keeps the buttons at the bottom; the
    // spacings around it leave a gap of at least 14 + 8 = 22.
    stack->addStretch(1);
    stack->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    cancelButton_->setFixedHeight(40);
    confirmButton_->setFixedHeight(40);
    connect(cancelButton_, &QAbstractButton::clicked, this, &HomeCancelAccountSheetController::cancelTapped);
    connect(confirmButton_, &QAbstractButton::clicked, this, &HomeCancelAccountSheetController::confirmTapped);
    buttons->addWidget(cancelButton_, 1);
    buttons->addWidget(confirmButton_, 1);
    stack->addLayout(buttons);
    refresh();
    return sheet_;
}

void HomeCancelAccountSheetController::present(QWidget *parent)
{
    QDialog *dialog = sheet();
    // setParent() replaces the window flags, so Qt::Dialog is passed to keep the sheet a window of
    // its own. From here the parent window owns it and may destroy it.
    dialog->setParent(parent ? parent->window() : nullptr, Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    codeBox_->field().setFocus();
}

// Decides both whether the confirm button is enabled and whether confirmTapped() goes on, so the
// two cannot disagree. The token is read at each call, so a logout meanwhile blocks the
// submission.
bool HomeCancelAccountSheetController::canSubmit() const
{
    return !busy_ && agree_ && !services_.account.token().isEmpty() &&
           HomeAccountInput::code(codeBox_->field().text()).has_value();
}

void HomeCancelAccountSheetController::refresh()
{
    sendCodeButton_->setEnabled(!busy_ && countdown_.remaining() == 0 && !services_.account.token().isEmpty());
    // Only an idle button gets its usual label back; "发送中…" and the countdown's text stay while
    // they apply.
    if (countdown_.remaining() == 0 && !busy_)
        setSendLabel(QStringLiteral("获取验证码"));
    confirmButton_->setEnabled(canSubmit());
    confirmButton_->update();
    // The check box does not exist until the sheet is laid out.
    if (agreeButton_)
        agreeButton_->setChecked(agree_);
}

void HomeCancelAccountSheetController::codeChanged()
{
    QLineEdit &field = codeBox_->field();
    const QString trimmed = field.text().trimmed();
    // Cuts a longer entry to its first six characters, so "1234567" becomes "123456". Surrounding
    // spaces in a shorter entry stay, as the code check trims them itself.
    if (trimmed.size() > 6)
        field.setText(trimmed.left(6));
    errorLabel_->hide();
    refresh();
}

void HomeCancelAccountSheetController::agreeChanged()
{
    agree_ = agreeButton_ && agreeButton_->isChecked();
    refresh();
}

void HomeCancelAccountSheetController::setSendLabel(const QString &text)
{
    sendCodeButton_->setLabel(text);
    sendCodeButton_->update();
}

void HomeCancelAccountSheetController::showError(const QString &text)
{
    errorLabel_->setText(text);
    errorLabel_->show();
}

void HomeCancelAccountSheetController::failed(const ApiError &error, const QString &fallback, const QString &lostText,
                                              const char *op)
{
    // A lost connection is worded by the sheet, never by the transport, and is no server failure.
    if (error.kind == ApiError::Kind::transport)
        return showError(lostText);
    showError(message(error, fallback));
    report(error, op);
}

void HomeCancelAccountSheetController::report(const ApiError &error, const char *op)
{
    // Only a business error carries its own code; the other kinds are reported with 0. The op
    // value tells a failed code request from a failed cancellation.
    services_.reporter.reportBusinessFailure(
        error.kind == ApiError::Kind::biz ? error.code : 0,
        error.kind == ApiError::Kind::classConference ? QStringLiteral("这是一节课,请进入课堂") : error.text,
        ErrorCategory::auth, QStringLiteral("meeting_cancel_account"), qv::json::Json {{"op", op}});
}

QString HomeCancelAccountSheetController::message(const ApiError &error, const QString &fallback)
{
    // Tested first, so an expired login gets this text whatever the server wrote.
    if (error.kind == ApiError::Kind::biz && error.requiresLogin())
        return QStringLiteral("登录状态已失效,请重新登录");
    const QString text = error.messageText().trimmed();
    return text.isEmpty() ? fallback : text;
}

void HomeCancelAccountSheetController::sendCodeTapped()
{
    // Repeats the button's conditions, because this method is public and can be called without the
    // button.
    if (busy_ || countdown_.remaining() != 0 || services_.account.token().isEmpty())
        return;
    // Set before refresh(), which then disables both buttons and leaves the sending label alone.
    busy_ = true;
    errorLabel_->hide();
    noticeLabel_->hide();
    setSendLabel(QStringLiteral("发送中…"));
    refresh();
    services_.api.sendCancelCode(
        services_.account.token(),
        [self = shared_from_this()](MeetingNativeApi::Result<MeetingNative::CodeCooldown> result) {
            if (!self->sheet_)
                return; // the sheet went with its parent
            if (result) {
                // Whole minutes, rounded down but at least one: 300 seconds give 5, 90 give 1 and
                // 20 give 1.
                const std::int64_t minutes = result->ttlSeconds < 60 ? 1 : result->ttlSeconds / 60;
                self->noticeLabel_->setText(QStringLiteral("验证码已发送,") + QString::number(minutes) +
                                            QStringLiteral(" 分钟内有效"));
                self->noticeLabel_->show();
                // Started before refresh() below, which reads the remaining time to keep the
                // button disabled. A cooldown of zero or less is replaced by 60.
                self->countdown_.start(result->cooldown > 0 ? result->cooldown : 60);
            } else {
                self->failed(result.error(), QStringLiteral("验证码发送失败,请稍后重试"),
                             QStringLiteral("验证码发送失败,请稍后重试"), "send_code");
            }
            self->busy_ = false;
            // After a success this shows the countdown. After a failure no countdown is running,
            // since one would have blocked the request, and refresh() restores the usual label.
            self->setSendLabel(self->countdown_.label());
            self->refresh();
        });
}

void HomeCancelAccountSheetController::confirmTapped()
{
    if (!canSubmit())
        return;
    busy_ = true;
    errorLabel_->hide();
    confirmButton_->setLabel(QStringLiteral("正在注销…"));
    refresh();
    // canSubmit() has just parsed the same text, so a value is present.
    const QString code = *HomeAccountInput::code(codeBox_->field().text());
    services_.api.cancelAccount(services_.account.token(), code,
                                [self = shared_from_this()](MeetingNativeApi::Result<std::int64_t> result) {
                                    self->busy_ = false;
                                    // Success is handled before the sheet is checked, because the
                                    // account must be cleared even when the sheet is gone;
                                    // dismiss() does its own check. The store is cleared before
                                    // onCompleted, so that handler already finds the account
                                    // logged out.
                                    if (result) {
                                        self->dismiss();
                                        self->services_.account.clear();
                                        if (self->onCompleted)
                                            self->onCompleted();
                                        return;
                                    }
                                    // A failure has nowhere to appear once the sheet is destroyed.
                                    // A sheet that was merely closed still exists, and its hidden
                                    // controls are updated as usual.
                                    if (!self->sheet_)
                                        return;
                                    self->failed(result.error(), QStringLiteral("注销失败,请稍后重试"),
                                                 QStringLiteral("网络错误,请稍后重试"), "cancel_account");
                                    // refresh() does not touch this label, so the failure path
                                    // puts it back itself.
                                    self->confirmButton_->setLabel(QStringLiteral("确认注销"));
                                    self->refresh();
                                });
}

void HomeCancelAccountSheetController::cancelTapped()
{
    // Closes the sheet but does not stop a request already sent; its reply is still handled.
    dismiss();
}

void HomeCancelAccountSheetController::dismiss()
{
    // done() is used because reject() is overridden to call onEscape, which leads back here and
    // would recurse without end.
    if (sheet_)
        sheet_->done(QDialog::Rejected);
}
