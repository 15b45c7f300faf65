/*
 * Decides when and how an update notice reaches the user: an optional alert at most once per
 * process, or a forced one that returns if the application keeps running after its primary action.
 * The decisions read and write the state held by the manager, where pendingPrompt and pendingForce
 * record a notice that could not be shown yet. Alerts are opened with show(), so the calls return
 * at once and the answer arrives later through buttonClicked. attach has to come first, as the
 * prompting methods do nothing without a manager.
 */
#include "app/Update/AppUpdatePrompts.h"

#include "app/Update/AppUpdateAlert.h"
#include "app/Update/AppUpdateInstallPart.h"
#include "app/Update/AppUpdateManager.h"
#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>

namespace {

constexpr auto kEntryPoll = std::chrono::milliseconds(50);
constexpr auto kSheetRetry = std::chrono::milliseconds(500);
constexpr auto kAfterManualWindow = std::chrono::milliseconds(350);
constexpr int kSheetRetries = 20;

// A window-modal dialog already shown on `window`.
bool hasSheet(const QWidget *window)
{
    // The search covers nested children too, so a dialog owned by a widget inside the window also
    // counts. The window must not be null.
    for (const QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

bool anyWindowVisible()
{
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            return true;
    return false;
}

QPushButton *addPlainButton(QMessageBox &box, const QString &title, QMessageBox::ButtonRole role)
{
    QPushButton *button = box.addButton(title, role);
    // No default button: Return presses nothing. (An accept role would be made the default on show.)
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Between the texts and the buttons, where an alert keeps its accessory view.
void placeAccessory(QMessageBox &box, QWidget &accessory)
{
    // The placement relies on the message box using a grid layout; with another layout it is left
    // as it is.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    int row = grid->rowCount();
    auto *buttons = box.findChild<QDialogButtonBox *>();
    const int index = buttons ? grid->indexOf(buttons) : -1;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    if (index >= 0) {
        // The button row is taken out and put back one row lower to make room. With buttons in row
        // 3, the accessory goes to row 3 and the buttons to row 4. Without a button box the
        // accessory takes a new last row.
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        grid->removeWidget(buttons);
    }
    grid->addWidget(&accessory, row, 0, 1, grid->columnCount(), Qt::AlignHCenter);
    if (index >= 0)
        grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
}

// Used both when the forced alert is built and when it is updated, so the button follows the phase
// by one rule.
bool primaryEnabled(const AppUpdatePhase &phase)
{
    return phase.kind == AppUpdatePhase::Kind::ready || phase.kind == AppUpdatePhase::Kind::manual;
}

} // namespace

AppUpdatePrompts::AppUpdatePrompts(std::unique_ptr<AppUpdateManualSurfaces> manual, QString installFolder,
                                   std::function<void()> closeMeetings)
    : manual_(std::move(manual))
    , installFolder_(std::move(installFolder))
    , closeMeetings_(std::move(closeMeetings))
{}

AppUpdatePrompts::~AppUpdatePrompts()
{
    // The filter is installed just while escapeSwallowed_ is set, and qApp is null once the
    // application object is gone.
    if (escapeSwallowed_ && qApp)
        qApp->removeEventFilter(this);
}

void AppUpdatePrompts::attach(AppUpdateManager &manager)
{
    manager_ = &manager;
}

// Runs the entry from a scheduler callback, and not while a modal dialog or a popup is open: it
// looks again after 50 ms, with no limit on the number of rounds.
void AppUpdatePrompts::scheduleModalEntry(std::function<void()> entry)
{
    qv::QtScheduler::shared().after(std::chrono::milliseconds(0), qv::mainExecutor(), [entry = std::move(entry)] {
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
            qv::QtScheduler::shared().after(kEntryPoll, qv::mainExecutor(), [entry] { scheduleModalEntry(entry); });
            return;
        }
        entry();
    });
}

// A null active window means that no window of this application has the focus. That still counts
// as foreground while home is visible and not minimised; another active window of the application
// does not.
bool AppUpdatePrompts::isHomeForeground() const
{
    const QWidget *home = manager_ ? manager_->state().homeWindow.data() : nullptr;
    if (!home || !home->isVisible() || home->isMinimized())
        return false;
    const QWidget *active = QApplication::activeWindow();
    return !active || active == home;
}

// Forced updates are left to presentForceAlert. An alert already shown or postponed in this
// process ends the call, as does a missing payload or state machine.
void AppUpdatePrompts::promptNowOrLater()
{
    if (!manager_)
        return;
    AppUpdateState &state = manager_->state();
    if (!state.payload || !state.stateMachine || state.stateMachine->force() || state.postponedThisProcess ||
        state.promptedThisProcess)
        return;
    if (!isHomeForeground()) {
        // Just recorded here: this method starts no timer of its own, so the prompt waits for
        // another call.
        state.pendingPrompt = true;
        manager_->log(QStringLiteral("app-update: 首页不在前台,更新提醒挂起"));
        return;
    }
    QWidget *home = state.homeWindow;
    if (home && home->isVisible() && hasSheet(home)) {
        state.pendingPrompt = true;
        return;
    }
    const auto texts = AppUpdateAlert::optional(*state.payload, state.downloadedFilePath.has_value(), installFolder_);
    const bool sheet = home && home->isVisible();
    auto *box = new QMessageBox(QMessageBox::Information, QString(), texts.message, QMessageBox::NoButton,
                                sheet ? home : nullptr);
    // The box lives on after this call and deletes itself when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(texts.informative);
    QPushButton *primary = addPlainButton(*box, texts.buttons[0], QMessageBox::ActionRole);
    QPushButton *later = addPlainButton(*box, texts.buttons[1], QMessageBox::RejectRole);
    // Makes Escape and the close box count as choosing later.
    box->setEscapeButton(later);
    // The box may outlast the manager, so the handler checks a guarded pointer.
    QPointer<AppUpdateManager> guard = manager_;
    connect(box, &QMessageBox::buttonClicked, box, [guard, primary](QAbstractButton *clicked) {
        if (!guard)
            return;
        if (clicked == primary) {
            // The empty callback means that no alert is put up again afterwards, unlike in
            // handleForceResponse.
            guard->install().performPrimaryAction({});
            return;
        }
        guard->state().postponedThisProcess = true;
        guard->log(QStringLiteral("app-update: 用户选择稍后"));
    });
    state.pendingPrompt = false;
    // Set before the box appears, so another call while it is open returns at the first checks.
    state.promptedThisProcess = true;
    if (sheet) {
        box->setWindowModality(Qt::WindowModal);
        box->show();
        return;
    }
    QPointer<QMessageBox> entry(box);
    scheduleModalEntry([entry] {
        if (!entry)
            return;
        entry->setWindowModality(Qt::ApplicationModal);
        entry->show();
    });
}

void AppUpdatePrompts::presentForceAlert()
{
    if (!manager_)
        return;
    // The manual window is closed first, and the whole method starts again 350 ms later, so every
    // condition is checked afresh.
    if (manualWindowOpen()) {
        manager_->log(QStringLiteral("app-update: 命中强制更新,收掉手动进度窗交给阻断窗"));
        finishManualCheck();
        QPointer<AppUpdatePrompts> self(this);
        manager_->environment().services.scheduler.after(kAfterManualWindow, qv::mainExecutor(), [self] {
            if (self)
                self->presentForceAlert();
        });
        return;
    }
    AppUpdateState &state = manager_->state();
    if (!state.payload || !state.stateMachine || !state.stateMachine->force())
        return;
    // One forced alert at a time: a repeated call refreshes the one that exists.
    if (forceAlert_) {
        updateForceAlert();
        return;
    }
    closeMeetingSurfaces();
    QWidget *home = state.homeWindow;
    if (!home && !anyWindowVisible()) {
        state.pendingForce = true;
        return;
    }
    if (home && hasSheet(home)) {
        state.pendingForce = true;
        // The first 20 passes each plan another look 500 ms later, about ten seconds in all. The
        // next pass gives up with pendingForce still set; showing the alert resets the count.
        if (++state.forceRetryCount > kSheetRetries)
            return;
        QPointer<AppUpdatePrompts> self(this);
        manager_->environment().services.scheduler.after(kSheetRetry, qv::mainExecutor(), [self] {
            if (self)
                self->presentForceAlert();
        });
        return;
    }

    const AppUpdatePayload &payload = *state.payload;
    const AppUpdatePhase &phase = state.stateMachine->phase();
    const auto notice = AppUpdateAlert::blockedNotice(payload);
    const bool sheet = home && home->isVisible();
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), QStringLiteral("发现新版本 ") + payload.latestVersion,
                                QMessageBox::NoButton, sheet ? home : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(AppUpdateAlert::forceText(payload, installFolder_));
    QPushButton *primary = addPlainButton(*box, AppUpdateAlert::primaryTitle(phase, notice), QMessageBox::ActionRole);
    primary->setEnabled(primaryEnabled(phase));
    // Neither a reject nor a no role: without an escape button the box ignores Escape and its close box.
    addPlainButton(*box, QStringLiteral("退出应用"), QMessageBox::DestructiveRole);
    auto *accessory = new AppUpdateAlertAccessory(box);
    accessory->show(AppUpdateAlert::accessoryFor(phase, notice));
    placeAccessory(*box, *accessory);
    connect(box, &QMessageBox::buttonClicked, this,
            [this](QAbstractButton *clicked) { handleForceResponse(qobject_cast<QPushButton *>(clicked)); });
    // Set before the alert is shown, so a call that arrives while it waits for its turn updates
    // this box and does not build a second one.
    forceAlert_ = box;
    forceAccessory_ = accessory;
    forcePrimary_ = primary;

    state.pendingForce = false;
    state.forceRetryCount = 0;
    // The flag keeps the filter from being installed twice; handleForceResponse takes it out
    // again.
    if (!escapeSwallowed_) {
        qApp->installEventFilter(this);
        escapeSwallowed_ = true;
    }
    QPointer<AppUpdatePrompts> self(this);
    scheduleModalEntry([self, sheet] {
        // The wait for other dialogs can be long, so both this object and the alert may be gone by
        // now.
        if (!self || !self->forceAlert_)
            return;
        self->forceAlert_->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
        self->forceAlert_->show();
    });
}

// Does nothing when no forced alert exists, so callers need not check first.
void AppUpdatePrompts::updateForceAlert()
{
    if (!manager_ || !manager_->state().stateMachine || !forceAlert_)
        return;
    const AppUpdateState &state = manager_->state();
    const AppUpdatePhase &phase = state.stateMachine->phase();
    if (forcePrimary_) {
        forcePrimary_->setText(state.stateMachine->primaryActionTitle());
        forcePrimary_->setEnabled(primaryEnabled(phase));
    }
    if (forceAccessory_)
        forceAccessory_->show(AppUpdateAlert::accessoryFor(
            phase, state.payload ? AppUpdateAlert::blockedNotice(*state.payload) : std::nullopt));
}

void AppUpdatePrompts::handleForceResponse(QPushButton *clicked)
{
    // Removed before anything else, so Escape works again in whatever window comes next.
    if (escapeSwallowed_) {
        qApp->removeEventFilter(this);
        escapeSwallowed_ = false;
    }
    // Compared before the pointers are cleared below. A null button counts as not primary and so
    // leads to quitting.
    const bool primary = clicked && clicked == forcePrimary_;
    forceAlert_ = nullptr;
    forceAccessory_ = nullptr;
    forcePrimary_ = nullptr;
    if (!manager_)
        return;
    if (!primary) {
        manager_->log(QStringLiteral("app-update: 用户选择退出应用"));
        manager_->environment().terminate();
        return;
    }
    QPointer<AppUpdateManager> guard = manager_;
    QPointer<AppUpdatePrompts> self(this);
    // When the application keeps running, the update is still required, so the alert is marked
    // pending and presented again on the main thread. Both guards matter because the answer may
    // come after either object is gone.
    manager_->install().performPrimaryAction([guard, self](bool keepsRunning) {
        if (!keepsRunning || !guard)
            return;
        guard->state().pendingForce = true;
        qv::onMain([self] {
            if (self)
                self->presentForceAlert();
        });
    });
}

// Three outcomes in order of precedence: a forced update wins even over an open manual window,
// which presentForceAlert then closes; without a manual window the optional alert is tried;
// otherwise the manual window shows a failure.
void AppUpdatePrompts::promptOrUpdateForce()
{
    if (!manager_)
        return;
    AppUpdateState &state = manager_->state();
    if (state.payload && state.payload->hasUpdate && state.payload->force) {
        state.pendingForce = true;
        presentForceAlert();
        updateForceAlert();
        return;
    }
    if (!manualWindowOpen()) {
        promptNowOrLater();
        return;
    }
    QString message = QStringLiteral("下载失败，请重试。");
    if (state.stateMachine && state.stateMachine->phase().kind == AppUpdatePhase::Kind::manual) {
        // A reason replaces the general text and gets the request to retry added: "网络中断" becomes
        // "网络中断。请重试。". A missing or empty reason keeps the general text.
        const auto &reason = state.stateMachine->phase().reason;
        if (reason && !reason->isEmpty())
            message = *reason + QStringLiteral("。请重试。");
    }
    manual_->manualFailed(QStringLiteral("更新包下载失败"), message);
}

void AppUpdatePrompts::closeMeetingSurfaces()
{
    if (closeMeetings_)
        closeMeetings_();
}

// Installed on the application object, so it sees events before their receivers do, and returning
// true ends their delivery. Qt sends ShortcutOverride ahead of KeyPress, and a widget could
// already claim Escape there, so both are stopped. The type is tested before the cast, which is
// valid for these two key events.
bool AppUpdatePrompts::eventFilter(QObject *watched, QEvent *event)
{
    // While the forced alert is up, Escape reaches no window of the application.
    if (escapeSwallowed_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QObject::eventFilter(watched, event);
}
