/*
 * Coordinates update checks, downloads, installation and what the user sees of them. A check's
 * payload arrives in handle, which replaces the earlier offer's state, builds a new state machine
 * and looks for an existing download before starting another. It then branches on forced or
 * optional and on manual or automatic. The check, download and install parts are given a reference
 * to the manager and work through it, while pending flags in the shared state bring owed alerts
 * back when the home window reappears or is activated.
 */
#include "app/Update/AppUpdateManager.h"

#include "app/Update/AppUpdateCheckPart.h"
#include "app/Update/AppUpdateDownloadPart.h"
#include "app/Update/AppUpdateInstallPart.h"
#include "app/Update/AppUpdateLogic.h"
#include "app/Update/AppUpdateManualCheck.h"
#include "app/Update/AppUpdateMeetingSurfaces.h"
#include "app/Update/AppUpdatePrompts.h"
#include "platform/base/Executor.h"

#include <QEvent>
#include <QFileInfo>

// The parts receive *this before construction has finished, so their constructors should do no
// more than keep the reference.
AppUpdateManager::AppUpdateManager(AppUpdateEnvironment environment, std::unique_ptr<AppUpdateSurfaces> surfaces)
    : environment_(std::move(environment))
    , surfaces_(std::move(surfaces))
    , check_(std::make_unique<AppUpdateCheckPart>(*this))
    , download_(std::make_unique<AppUpdateDownloadPart>(*this))
    , install_(std::make_unique<AppUpdateInstallPart>(*this))
{}

// Defined here because unique_ptr needs the complete part types to delete them, and their headers
// are included above.
AppUpdateManager::~AppUpdateManager() = default;

AppUpdateManager &AppUpdateManager::shared()
{
    // Built once on first use and not deleted, so the manager stays valid until the process ends.
    static auto *manager = [] {
        AppUpdateEnvironment environment = AppUpdateEnvironment::live();
        // The prompts name the folder that holds the installed bundle.
        const QString installFolder = QFileInfo(AppUpdateInstaller::Context::live({}).runningBundle).path();
        auto manual = std::make_unique<AppUpdateManualCheck>();
        // The surfaces need the manager and the manager needs the surfaces, so plain pointers are
        // kept before ownership moves and are used to attach both objects once the manager exists.
        AppUpdateManualCheck *manualCheck = manual.get();
        auto prompts = std::make_unique<AppUpdatePrompts>(std::move(manual), installFolder,
                                                          [] { AppUpdateMeetingSurfaces::close(); });
        AppUpdatePrompts *surfaces = prompts.get();
        auto *manager = new AppUpdateManager(std::move(environment), std::move(prompts));
        surfaces->attach(*manager);
        manualCheck->attach(*manager);
        return manager;
    }();
    return *manager;
}

void AppUpdateManager::checkNow()
{
    if (environment_.policyStale()) {
        log(QStringLiteral("app-update: 隐私政策待重新同意,跳过手动检查"));
        return;
    }
    // A repeated request while the manual window is open just raises it, leaving the check in
    // progress and the state flags alone.
    if (surfaces_->manualWindowOpen()) {
        surfaces_->bringManualWindowToFront();
        return;
    }
    // A manual check also uses up the automatic one: homeDidAppear sees this flag and does not
    // start its own.
    state_.didCheck = true;
    state_.postponedThisProcess = false;
    state_.promptedThisProcess = false;
    surfaces_->beginManualCheck();
}

void AppUpdateManager::homeDidAppear(QWidget *homeWindow)
{
    if (environment_.policyStale()) {
        log(QStringLiteral("app-update: 隐私政策待重新同意,跳过本次检测"));
        return;
    }
    // The window is recorded and observed before the skip test, so owed alerts can still return on
    // activation when the automatic check is skipped.
    state_.homeWindow = homeWindow;
    observeHomeWindow(homeWindow);
    if (AppUpdateLogic::shouldSkipRealCheck(environment_.arguments, environment_.environment)) {
        log(QStringLiteral("app-update: 自检参数或 QUORVANE_DISABLE_UPDATE_CHECK=1,跳过检测"));
        return;
    }
    if (!state_.didCheck) {
        // Set before the call, so a second appearance while the check is running does not start
        // another.
        state_.didCheck = true;
        check_->checkForUpdate(false);
        return;
    }
    if (!surfaces_->manualWindowOpen())
        presentOwedAlerts();
}

bool AppUpdateManager::forcedUpdatePending() const
{
    // Before the first offer there is no state machine, and the answer is false.
    return state_.stateMachine && state_.stateMachine->force();
}

void AppUpdateManager::presentOwedAlerts()
{
    if (state_.pendingForce)
        surfaces_->presentForceAlert();
    if (state_.pendingPrompt)
        surfaces_->promptNowOrLater();
}

void AppUpdateManager::observeHomeWindow(QWidget *window)
{
    if (!window || window == state_.observedWindow)
        return;
    // The filter is taken off the old window first, so its later activations no longer reach this
    // object.
    if (state_.observedWindow)
        state_.observedWindow->removeEventFilter(this);
    state_.observedWindow = window;
    window->installEventFilter(this);
}

bool AppUpdateManager::eventFilter(QObject *watched, QEvent *event)
{
    // The home window became active: owed alerts come back, after the activation has settled.
    if (event->type() == QEvent::WindowActivate && watched == state_.observedWindow) {
        // The manual window is tested when the posted call runs, not when the event arrives,
        // because it may have opened or closed in between.
        qv::onMain(this, [this] {
            if (!surfaces_->manualWindowOpen())
                presentOwedAlerts();
        });
    }
    return QObject::eventFilter(watched, event);
}

void AppUpdateManager::handle(const AppUpdatePayload &payload)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    log(QStringLiteral("app-update: platform=") + payload.platform + QStringLiteral(" current=") +
        payload.currentVersion + QStringLiteral(" latest=") + payload.latestVersion + QStringLiteral(" hasUpdate=") +
        flag(payload.hasUpdate) + QStringLiteral(" force=") + flag(payload.hasUpdate && payload.force) +
        QStringLiteral(" source=") + payload.source);

    const bool manual = surfaces_->manualWindowOpen();
    // A reply without an update returns before the reset below, so an earlier offer and its
    // download stay as they are. An automatic check ends here with nothing shown.
    if (!payload.hasUpdate) {
        if (manual) {
            const QString version = payload.currentVersion.isEmpty() ? environment_.appVersion : payload.currentVersion;
            surfaces_->manualUpToDate(version);
            log(QStringLiteral("app-update: 手动检查结果:已是最新版本 ") + version);
        }
        return;
    }

    // The earlier offer's downloader and file path are dropped together. A path left over would
    // make the forced branch below believe that the new package is already there and skip its
    // download.
    state_.payload = payload;
    ++state_.downloadGeneration;
    state_.downloader.reset();
    state_.downloadedFilePath.reset();

    std::optional<QString> notice;
    if (payload.inAppUpdateBlocked) {
        notice = payload.blockedNoticeText();
        log(QStringLiteral("app-update: 应用内更新不可用(服务端阻断),只提供网页下载:") + *notice);
    }
    // A blocked payload also fails this rule, so it ends up in the branches that offer no download
    // inside the application.
    const bool canPreDownload = AppUpdateLogic::shouldPreDownload(payload, QLatin1String(AppUpdateLogic::kPlatform));
    state_.stateMachine = std::make_unique<AppUpdateStateMachine>(payload.force, canPreDownload, notice);
    QPointer<AppUpdateManager> guard(this);
    // The callback is set before complete or start, so the first phase change is already seen. The
    // guarded pointer makes a late call harmless once the manager is gone, and the alert is
    // refreshed just for a forced offer that is on screen.
    state_.stateMachine->onChange = [guard](const AppUpdatePhase &) {
        if (guard && guard->state_.payload && guard->state_.payload->hasUpdate && guard->state_.payload->force &&
            guard->surfaces_->forceAlertShown())
            guard->surfaces_->updateForceAlert();
    };
    AppUpdateStateMachine &machine = *state_.stateMachine;

    const auto existing = download_->existingDownload(payload);
    if (payload.force) {
        if (existing) {
            state_.downloadedFilePath = existing;
            machine.complete(*existing);
        } else {
            machine.start();
        }
        // Raised before the alert is shown, so presentOwedAlerts can show it again if it is lost
        // from view.
        state_.pendingForce = true;
        surfaces_->closeMeetingSurfaces();
        surfaces_->presentForceAlert();
        // The alert is already up when the download starts, and an existing file or a refused
        // early download leaves this step out.
        if (machine.canPreDownload() && !state_.downloadedFilePath)
            download_->startDownload();
        return;
    }

    if (existing) {
        state_.downloadedFilePath = existing;
        machine.complete(*existing);
        // A manual check carries on to the installation without a further question, because the
        // user asked for it; an automatic one asks first.
        if (manual)
            install_->beginAutomaticInstall(payload);
        else
            surfaces_->promptNowOrLater();
        return;
    }
    machine.start();
    // Without an early download, the manual window offers the package by hand and names the
    // reason, while an automatic check falls back to the prompt.
    if (!machine.canPreDownload()) {
        if (manual) {
            const bool blocked = payload.inAppUpdateBlocked;
            surfaces_->manualDownloadOnly(
                payload, blocked ? payload.blockedNoticeText() : QStringLiteral("该版本需要手动下载安装包。"),
                blocked ? QStringLiteral("前往网页下载") : QStringLiteral("手动下载"));
        } else {
            surfaces_->promptNowOrLater();
        }
        return;
    }
    // The manual window enters its downloading state before the download starts. After an
    // automatic check the download begins with nothing shown at this point.
    if (manual)
        surfaces_->manualDownloading(payload, 0, std::max<std::int64_t>(0, payload.sizeBytes));
    download_->startDownload();
}
