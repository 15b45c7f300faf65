/*
 * Collects topic, start and duration in a dialog, checks them and sends one creation request.
 * onSubmit() is the hub: it validates, then either asks for a login or locks the form and sends;
 * finished() unlocks it and either hands the result to the owner or shows why it failed. A login
 * continuation leads back into onSubmit(), which reads the form afresh. submitting_ and the
 * enabled state of the controls change together in beginSubmit() and endSubmit(). The reply and
 * login callbacks hold a QPointer to the controller and do nothing once it is gone.
 */
#include "app/Account/MeetingBookSheetController.h"

#include "app/Account/HomeAccountLabel.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "platform/base/Text.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The minute of slack accepts a start in the current minute: 10:00:00 checked at 10:00:45 is 45
// seconds past and still passes.
constexpr std::int64_t earliestSeconds = -60;
constexpr std::int64_t latestSeconds = 2'505'600; // 29 days

// The sheet: Escape is the cancel button's key, so it does nothing while that button is disabled.
class BookSheet final : public QDialog {
public:
    std::function<void()> onEscape;

    void reject() override
    {
        if (onEscape)
            onEscape();
    }
};

} // namespace

MeetingBookSheetController::MeetingBookSheetController(HomeAccountServices services)
    : services_(services)
{
    auto *sheet = new BookSheet;
    window_ = sheet;
    // beginSubmit() disables the cancel button, so Escape cannot drop the form while a request is
    // running.
    sheet->onEscape = [self = QPointer<MeetingBookSheetController>(this)] {
        if (self && self->cancelButton_->isEnabled())
            self->onCancelTapped();
    };
    sheet->setObjectName(QStringLiteral("meetingBookSheet"));
    sheet->setWindowTitle(QStringLiteral("预约会议"));
    sheet->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sheet->resize(480, 320);
    buildUI();
    resetDefaults();
}

MeetingBookSheetController::~MeetingBookSheetController()
{
    // A parent window given to present() may have deleted the dialog already; the QPointer is then
    // null and the delete does nothing.
    delete window_.data();
}

QString MeetingBookSheetController::durationTitle(int minutes)
{
    // 45 and 90 stay in minutes, since 90 is no whole number of hours; 120 becomes "2 小时".
    if (minutes < 60 || minutes % 60 != 0)
        return QString::number(minutes) + QStringLiteral(" 分钟");
    return QString::number(minutes / 60) + QStringLiteral(" 小时");
}

void MeetingBookSheetController::buildUI()
{
    QDialog *content = window_;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::white);
    content->setPalette(palette);

    titleField_ = new QLineEdit;
    titleField_->setFont(HomeTheme::systemFont(15));
    titleField_->setPlaceholderText(QStringLiteral("会议主题（最多 60 字）"));
    titleField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    startPicker_ = new QDateTimeEdit;
    startPicker_->setLocale(QLocale(QStringLiteral("sv_SE")));
    startPicker_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    startPicker_->setTimeSpec(Qt::LocalTime);
    durationPopup_ = new QComboBox;
    // Entries go in list order, because onSubmit() uses the popup's index to look the minutes up
    // in durations.
    for (const int minutes : durations)
        durationPopup_->addItem(durationTitle(minutes));
    errorLabel_ = homeAccountLabel(QString(), HomeTheme::systemFont(13.5), HomeTheme::errorRed, true);
    errorLabel_->setObjectName(QStringLiteral("bookError"));
    errorLabel_->setMaximumHeight(QFontMetrics(errorLabel_->font()).lineSpacing() * 2);
    errorLabel_->hide();
    cancelButton_ = new QPushButton(QStringLiteral("取消"));
    submitButton_ = new QPushButton(QStringLiteral("预约会议"));
    // Push buttons in a dialog are auto-default unless told otherwise, so Return in the title
    // field would press one of them.
    cancelButton_->setAutoDefault(false);
    submitButton_->setAutoDefault(false);
    submitButton_->setMinimumWidth(96);
    connect(cancelButton_, &QPushButton::clicked, this, &MeetingBookSheetController::onCancelTapped);
    connect(submitButton_, &QPushButton::clicked, this, &MeetingBookSheetController::onSubmit);

    auto *main = new QVBoxLayout(content);
    main->setContentsMargins(28, 22, 28, 22);
    main->setSpacing(0);
    main->addWidget(
        homeAccountLabel(QStringLiteral("预约会议"), HomeTheme::systemFont(22, QFont::DemiBold), HomeTheme::navy));
    main->addSpacing(4);
    main->addWidget(
        homeAccountLabel(QStringLiteral("创建后不会自动入会；主持人进入后，或到预约开始时间，参会人即可入会。"),
                         HomeTheme::systemFont(14), HomeTheme::muted, true));
    main->addSpacing(18);
    auto *form = new QVBoxLayout;
    form->setSpacing(10);
    form->addWidget(formRow(QStringLiteral("主题"), titleField_, std::nullopt));
    form->addWidget(formRow(QStringLiteral("开始时间"), startPicker_, 250));
    form->addWidget(formRow(QStringLiteral("时长"), durationPopup_, 140));
    main->addLayout(form);
    main->addSpacing(8);
    main->addWidget(errorLabel_);
    main->addSpacing(6);
    main->addStretch(1);
    main->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(submitButton_);
    main->addLayout(buttons);
    titleField_->setFocus();
}

// The fixed caption width lines the controls up below one another. A given control width leaves
// the rest of the row empty; without one the control fills it.
QWidget *MeetingBookSheetController::formRow(const QString &caption, QWidget *control, std::optional<int> controlWidth)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *label = homeAccountLabel(caption, HomeTheme::systemFont(14.5, QFont::Medium), HomeTheme::body);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(72);
    layout->addWidget(label);
    if (controlWidth) {
        control->setFixedWidth(*controlWidth);
        layout->addWidget(control);
        layout->addStretch(1);
    } else {
        layout->addWidget(control, 1);
    }
    return row;
}

void MeetingBookSheetController::resetDefaults()
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(services_.services.clock.nowMs());
    // The limits are taken once, when the form is built, and do not move with the clock.
    // onSubmit() therefore checks the lower one again.
    startPicker_->setDateTimeRange(now.addSecs(earliestSeconds), now.addSecs(latestSeconds));
    startPicker_->setDateTime(now.addSecs(600));
    // Index 3 is 60 minutes in durations; a reordered list needs another index here.
    durationPopup_->setCurrentIndex(3);
    titleField_->setText(QStringLiteral("视频会议"));
}

void MeetingBookSheetController::present(QWidget *parent)
{
    // setParent() without flags would clear them and embed the dialog in the parent. With a
    // parent, the dialog is also owned by it from here on.
    window_->setParent(parent ? parent->window() : nullptr, window_->windowFlags());
    window_->setWindowModality(Qt::WindowModal);
    window_->open();
    titleField_->setFocus();
}

void MeetingBookSheetController::onCancelTapped()
{
    if (!submitting_ && onCancel)
        onCancel();
}

void MeetingBookSheetController::showError(const QString &text)
{
    errorLabel_->setText(text);
    errorLabel_->show();
}

void MeetingBookSheetController::requireLogin()
{
    if (onRequireLogin)
        onRequireLogin([self = QPointer<MeetingBookSheetController>(this)] {
            if (self)
                self->onSubmit();
        });
}

void MeetingBookSheetController::onSubmit()
{
    // Keeps a second call, by click or login continuation, from creating a second meeting while
    // the first request is open.
    if (submitting_)
        return;
    errorLabel_->hide();
    const QString trimmed = titleField_->text().trimmed();
    if (trimmed.isEmpty())
        return showError(QStringLiteral("请填写会议主题"));
    const QString topic = qv::text::clipGraphemes(trimmed, 60);
    // The clipped topic goes back into the field, so the user sees what is sent.
    titleField_->setText(topic);
    const QDateTime start = startPicker_->dateTime();
    if (start.toMSecsSinceEpoch() - services_.services.clock.nowMs() < earliestSeconds * 1000)
        return showError(QStringLiteral("开始时间不能早于当前时间"));
    // A popup with no selection reports -1, which is clamped to 0 and so books 15 minutes.
    const int index = std::clamp(durationPopup_->currentIndex(), 0, int(durations.size()) - 1);
    const int minutes = durations[std::size_t(index)];
    const QString token = services_.account.token();
    if (token.isEmpty()) {
        // The message goes up first: if the login continues at once, onSubmit() hides it again,
        // while the other order would leave it standing.
        showError(QStringLiteral("请先登录会议账号，登录成功后会自动继续预约"));
        return requireLogin();
    }
    // Locking precedes the call so that a reply delivered within it can unlock the form; locking
    // afterwards would then leave it disabled.
    beginSubmit();
    services_.meetingApi.createMeeting(
        false, topic, start, minutes, token,
        [self = QPointer<MeetingBookSheetController>(this)](MeetingApi::Result<MeetingApi::CreatedMeeting> result) {
            if (self)
                self->finished(result);
        });
}

void MeetingBookSheetController::finished(const MeetingApi::Result<MeetingApi::CreatedMeeting> &result)
{
    // Unlocking comes first, since the login branch below may re-enter onSubmit(), which returns
    // at once while submitting_ is set.
    endSubmit();
    if (result) {
        if (onCreated)
            onCreated(*result);
        return;
    }
    const MeetingApi::ApiError &error = result.error();
    const bool business = error.kind == MeetingApi::ApiError::Kind::api;
    if (business && (error.code == 50004 || error.code == 50005 || error.code == 50033)) {
        // Clearing precedes the login request, since clearing later could wipe an account that a
        // login finished within that call had stored.
        services_.account.clear();
        showError(QStringLiteral("会议登录已失效，请重新登录后自动继续预约"));
        return requireLogin();
    }
    // This refusal opens the contact prompt on top of the message and returns before the reporter
    // calls below, so it is not reported here.
    if (business && error.code == 50040) {
        showError(QStringLiteral("当前账号未开通建会权限，请联系管理员"));
        services_.contact.present(window_, QStringLiteral("无法发起会议"), true, {});
        return;
    }
    const QString description = error.description();
    showError(QStringLiteral("预约失败：") + description);
    const qv::json::Json context {{"op", "create_meeting"}};
    // Only an api error with a positive code is reported under that code; another kind, or a code
    // of 0 or less, is queued as a general network entry with its description.
    if (business && error.code > 0)
        services_.reporter.reportBusinessFailure(error.code, description, ErrorCategory::network,
                                                 QStringLiteral("meeting_booking"), context);
    else
        services_.reporter.enqueue(ErrorCategory::network, QStringLiteral("预约会议失败:") + description,
                                   QStringLiteral("MeetingApi.ApiError"), QString(), QStringLiteral("meeting_booking"),
                                   context);
}

void MeetingBookSheetController::beginSubmit()
{
    submitting_ = true;
    errorLabel_->hide();
    // endSubmit() walks the same list, so a control added here must be added there or it stays
    // disabled.
    for (QWidget *control :
         std::initializer_list<QWidget *> {titleField_, startPicker_, durationPopup_, cancelButton_, submitButton_})
        control->setEnabled(false);
    submitButton_->setText(QStringLiteral("预约中…"));
}

void MeetingBookSheetController::endSubmit()
{
    submitting_ = false;
    for (QWidget *control :
         std::initializer_list<QWidget *> {titleField_, startPicker_, durationPopup_, cancelButton_, submitButton_})
        control->setEnabled(true);
    submitButton_->setText(QStringLiteral("预约会议"));
}

std::optional<bool> MeetingBookSheetController::runShotIfRequested(const QString &path)
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("meeting-book-sheet")))
        return std::nullopt;
    // The local controller deletes its dialog on every return below.
    MeetingBookSheetController controller;
    QDialog *content = controller.window();
    if (!content) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建预约会议表单(meeting-book-sheet)"));
        return false;
    }
    const QSize size(480, 320);
    content->resize(size);
    // The dialog is never shown, so the polishing and layout that showing would bring are run by
    // hand; otherwise the children could be rendered without their final places.
    content->ensurePolished();
    if (QLayout *layout = content->layout())
        layout->activate();
    std::optional<QImage> image = UiShotCapture::bitmapFor(*content);
    if (!image) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法创建位图(meeting-book-sheet)"));
        return false;
    }
    // The form is drawn on a white host.
    image->fill(Qt::white);
    UiShotCapture::inspect(*content);
    content->render(&*image);
    const std::optional<QByteArray> png = UiShotCapture::encodePng(*image);
    if (!png) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot PNG 编码失败(meeting-book-sheet)"));
        return false;
    }
    if (const auto error = UiShotCapture::writeFile(path, *png)) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 写文件失败(meeting-book-sheet) ") + *error);
        return false;
    }
    UiShotCapture::log(QStringLiteral("Quorvane: uiShot saved ") + path + QStringLiteral(" meeting-book-sheet ") +
                       QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()));
    return true;
}
