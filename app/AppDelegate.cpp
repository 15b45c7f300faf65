/*
 * Drives the process from its arguments to a running home window and later to termination. The
 * launch handles exit-first modes, then crash recovery and links, then UI modes, and only then the
 * privacy gate, the home window and the meeting modes; each stage can return before the next
 * begins. A returned EarlyExit ends the process, while an empty result lets the event loop run.
 * Links go to router_ from the start, and completeLaunch tells it when the home window is ready.
 * Reopening, class hand-over and termination all work on the same home window and
 * environment_.home.
 */
#include "app/AppDelegate.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/PrivacyConsentLaunch.h"
#include "app/Account/PrivacyConsentWindowController.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareVideosDragCheck.h"
#include "app/ColorPanelLevel.h"
#include "app/DeepLinkRouter.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/HomeWindow.h"
#include "app/Home/MeetingWindowManager.h"
#include "app/LaunchFlags.h"
#include "app/LinkHandOver.h"
#include "app/MainMenu.h"
#include "app/Meeting/LinkLogText.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Shared/WindowPlacement.h"
#include "app/Snapshot/ClassroomUIV2Check.h"
#include "app/Snapshot/EndChoiceSelfCheck.h"
#include "app/Snapshot/HomeWindowCenterSelfCheck.h"
#include "app/Snapshot/LiveKitCheck.h"
#include "app/Snapshot/ReplaySelfCheck.h"
#include "app/Snapshot/SelfCheckClassroom.h"
#include "app/Snapshot/UiShotRunner.h"
#include "app/Snapshot/VirtualBgSelfCheck.h"
#include "app/SocketMeeting/MeetingSelfCheck.h"
#include "app/SocketMeeting/MeetingWindowController.h"
#include "app/Update/AppUpdateInstallSelfCheck.h"
#include "app/Update/AppUpdateManager.h"
#include "app/Update/AppUpdateManualSelfCheck.h"
#include "app/Update/AppUpdateSelfCheck.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/HttpClient.h"
#include "platform/base/Scheduler.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/TerminationSignals.h"
#include "sdk/KeyCenter.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Quits once the window's close has completed, whatever other window is up: a required login
// sheet that refuses to close does not hold the quit.
class QuitWhenClosed final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the window does. The zero timer puts the quit off until
        // the event loop's next turn, after this delivery has returned, and it is bound to the
        // application object so that it still fires if the window is gone by then.
        if (event->type() == QEvent::Close && event->isAccepted())
            QTimer::singleShot(0, QCoreApplication::instance(), [] { qv::requestTermination(); });
        return QObject::eventFilter(watched, event);
    }
};

// The windows a person sees as the application's: no menus, tooltips or other popups.
QList<QWidget *> applicationWindows()
{
    QList<QWidget *> windows;
    // Hidden windows are included as well, so callers test visibility themselves.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
            windows << widget;
    }
    return windows;
}

// Gives text such as "[QMainWindow(vis=true), QDialog(vis=false)]", or "[]" when there is no
// window.
QString windowsText()
{
    QStringList entries;
    for (const QWidget *window : applicationWindows())
        entries << QString::fromLatin1(window->metaObject()->className()) + QStringLiteral("(vis=") +
                       QLatin1String(window->isVisible() ? "true" : "false") + QLatin1Char(')');
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void systemLog(const QString &line)
{
    qv::writeStandardError(QStringLiteral("Quorvane: ") + line + QLatin1Char('\n'));
}

} // namespace

AppDelegate::Environment AppDelegate::Environment::live()
{
    // The consent window gets an empty version because none is passed in at first launch. It lives
    // on the stack for the modal run only, and its answer is what passPrivacyGate acts on.
    return {QCoreApplication::arguments(), PrivacyConsentStore::shared(),
            [] {
                PrivacyConsentWindowController window {QString()};
                return window.runModal();
            },
            HomeRoutes::live(AppUpdateCheck::shared()), qv::QtScheduler::shared()};
}

// Member order matters here. environment_ comes first because flags_ reads its arguments and the
// router keeps using its home and consent store; the parameter itself has been moved from by then.
// The router's window callback reads homeWindow_ at each call, so it yields null until the launch
// has presented the window. handOver_ is declared last and therefore destroyed first, while the
// router its callbacks use still exists.
AppDelegate::AppDelegate(Environment environment)
    : environment_(std::move(environment))
    , flags_(environment_.arguments)
    , router_(std::make_unique<DeepLinkRouter>(DeepLinkRouter::Environment {
          *environment_.home, environment_.consent, qv::HttpClient::shared(), KeyCenter::BizServerURL(),
          KeyCenter::MeetingWebURL(), [] { return !MeetingAccountStore::shared().token().isEmpty(); },
          [this] { return static_cast<QWidget *>(homeWindow_.get()); }}))
    , handOver_(std::make_unique<LinkHandOver>([this](const QStringList &links) { openUrls(links); },
                                               [this] { applicationShouldHandleReopen(hasVisibleWindows()); }))
{}

AppDelegate::~AppDelegate() = default;

std::optional<AppDelegate::EarlyExit> AppDelegate::applicationDidFinishLaunching()
{
    // These modes run before crash recovery, the link listener, the privacy gate and the home
    // window, so none of those affect them.
    if (const LaunchFlag *mode = flags_.modeAt(LaunchStep::exitFirst)) {
        if (mode->mode == LaunchMode::appUpdateManualSelfCheck) {
            // Runs on with the event loop, without a home window, until the check ends the process.
            AppUpdateManualSelfCheck::run(AppUpdateManager::shared(),
                                          {environment_.scheduler, KeyCenter::BizServerURL(), systemLog,
                                           [] { CrashReporter::shared().markCleanExit(); },
                                           [](int code) { std::_Exit(code); }});
            return std::nullopt;
        }
        // A braced list is evaluated from left to right, so the mode has finished before EarlyExit
        // is returned. Only the crash test asks for the clean mark to be left out.
        return EarlyExit {runMode(*mode), mode->mode != LaunchMode::crashTest};
    }

    // This comes before the privacy gate. On a first launch passPrivacyGate therefore requests the
    // uploads again as soon as the user has agreed.
    CrashReporter::shared().startRecovery();
    ErrorReporter::shared().uploadPendingIfAllowed();
    quorvaneDebugLog(QStringLiteral("applicationDidFinishLaunching, args=") +
                     LinkLogText::printedList(flags_.argumentsForLog()));
    // Links among the arguments arrive as the system would deliver them at launch, and so do those
    // a later launch hands over.
    if (const QStringList links = LinkHandOver::linksIn(environment_.arguments.mid(1)); !links.isEmpty())
        openUrls(links);
    // Listening starts after this launch's own links have been passed on, so links from a later
    // launch queue behind them. It also starts before the privacy gate: a second launch during the
    // consent window reaches applicationShouldHandleReopen, which finds no home window and raises
    // the consent window instead.
    handOver_->listen();

    quorvaneKeepColorPanelsAbove();
    // UI modes end in one of three ways: the window smoke run and the preview keep the event loop
    // going, and any other mode runs to its end and supplies the exit code. None of them passes
    // the privacy gate or creates the home window.
    if (const LaunchFlag *mode = flags_.modeAt(LaunchStep::ui)) {
        if (mode->mode == LaunchMode::replayWindowSmoke) {
            // The event loop drives the run, without a home window, until it ends the process.
            ReplaySelfCheck::runWindowSmoke(
                flags_.replayWindowSmokeSeconds(),
                {systemLog, [] { CrashReporter::shared().markCleanExit(); }, [](int code) { std::_Exit(code); }});
            return std::nullopt;
        }
        if (mode->mode != LaunchMode::previewWindow)
            return EarlyExit {runMode(*mode)};
        showPreviewWindow();
        return std::nullopt;
    }

    if (!passPrivacyGate())
        return EarlyExit {0};

    // Reached only with consent stored, just given, or skipped for an unattended run. From here on
    // homeWindow_ is set, which the reopen and termination paths use to tell how far the launch
    // got.
    homeWindow_.reset(quorvanePresentHomeWindow());
    quorvaneBuildMainMenu(homeWindow_.get());
    // A meeting mode returns before the quit filter, the application watchers, completeLaunch and
    // the automatic close are set up.
    if (const LaunchFlag *mode = flags_.modeAt(LaunchStep::meeting)) {
        // The home window stays open behind it, whether its window opened or was refused.
        startMeetingMode(*mode);
        return std::nullopt;
    }

    // Closing the home window always quits, whatever other windows are open.
    homeWindow_->installEventFilter(new QuitWhenClosed(homeWindow_.get()));
    watchApplication();
    CrashReporter::shared().rearmCrashHandlers(QStringLiteral("启动完成"));
    // Needs homeWindow_ to be set, since the router fetches its window through the callback given
    // in the constructor.
    router_->completeLaunch();
    armAutoClose();
    return std::nullopt;
}

void AppDelegate::startMeetingMode(const LaunchFlag &mode)
{
    // The request is dereferenced unchecked, so this mode may be selected only when its arguments
    // have parsed.
    if (mode.mode == LaunchMode::liveKitCheck)
        return LiveKitCheck::open(*flags_.liveKitCheck());
    // Share and view have modes of their own; any other meeting mode that gets this far runs the
    // camera check.
    const MeetingSelfCheck::Mode check = mode.mode == LaunchMode::meetingSelfCheck ? MeetingSelfCheck::Mode::share
                                         : mode.mode == LaunchMode::meetingSelfCheckView
                                             ? MeetingSelfCheck::Mode::view
                                             : MeetingSelfCheck::Mode::camera;
    // Arguments that don't parse give no request, hence no window, and the function returns below
    // with only the home window open.
    const std::optional<MeetingSelfCheckRequest> request = flags_.meetingSelfCheck(mode.mode);
    // A refused open (a forced update is pending) runs nothing.
    MeetingWindowController *window =
        request ? MeetingWindowManager::shared().open(request->meetingNo, QStringLiteral("自检")) : nullptr;
    if (!window)
        return;
    // The result line ends the process at once, without the normal termination.
    MeetingSelfCheck::run(
        window->meetingVC(), check, request->seconds, flags_.numberAfter(QStringLiteral("-meetingStopShareAfter")),
        environment_.scheduler, [] { CrashReporter::shared().markCleanExit(); }, [](int code) { std::_Exit(code); });
}

// Runs one mode to its end on the calling thread and turns its outcome into an exit code, 0 for
// success and 1 for failure in the modes judged here. Several cases dereference their parsed
// arguments without a test, so the flag table must select a mode only when its arguments are
// present. Most cases mark the clean exit before printing their result line, so the mark is
// already in place when a script reads it.
int AppDelegate::runMode(const LaunchFlag &mode)
{
    switch (mode.mode) {
    // Leaves out the clean-exit mark that its neighbours set, matching the false that the launch
    // puts into EarlyExit for this mode.
    case LaunchMode::crashTest:
        return CrashReporter::shared().runCrashTest(*flags_.argumentAfter(QString::fromUtf16(mode.name))) ? 0 : 1;
    case LaunchMode::errorReportSelfCheck: {
        const bool passed = ErrorReporter::shared().runSelfCheck(*flags_.argumentAfter(QString::fromUtf16(mode.name)));
        CrashReporter::shared().markCleanExit();
        return passed ? 0 : 1;
    }
    case LaunchMode::appUpdateSelfCheck: {
        const auto result = AppUpdateSelfCheck::run();
        CrashReporter::shared().markCleanExit();
        systemLog(result.passed ? QStringLiteral("app-update-self-check 全部通过(%1 项)退出码 0").arg(result.checks)
                                : QStringLiteral("app-update-self-check 失败:") + result.detail);
        return result.passed ? 0 : 1;
    }
    case LaunchMode::appUpdateInstallSelfCheck: {
        const auto request = *flags_.appUpdateInstallCheck();
        const auto result = AppUpdateInstallSelfCheck::run(
            request.imagePath, request.expectedVersion,
            AppUpdateInstaller::Context::live([](const QString &line) { quorvaneDebugLog(line); }));
        CrashReporter::shared().markCleanExit();
        systemLog(result.line);
        return result.passed ? 0 : 1;
    }
    case LaunchMode::virtualBgSelfCheck: {
        const VirtualBgSelfCheck::Result result = VirtualBgSelfCheck::run();
        CrashReporter::shared().markCleanExit();
        systemLog(result.passed ? QStringLiteral("virtual-bg-self-check 全部通过(%1 项)退出码 0").arg(result.checks)
                                : QStringLiteral("virtual-bg-self-check 失败:") + result.detail);
        return result.passed ? 0 : 1;
    }
    // This check and the next one supply the exit code themselves and print no result line here.
    case LaunchMode::centerCheck:
        return HomeWindowCenterSelfCheck::run();
    case LaunchMode::endChoicePresentCheck:
        return EndChoiceSelfCheck::run();
    // The classroom is a local object with an offline environment, so it is destroyed when the
    // case returns, after the result has been logged.
    case LaunchMode::shareStaleClearCheck: {
        ClassroomViewController classroom(
            SelfCheckClassroom::launch(Quorvane::Role::participant, 2, QStringLiteral("uichk-rt")),
            ClassroomViewController::Environment::offline());
        const ClassroomShareStaleClearCheck::Result result = classroom.runShareStaleClearCheck();
        CrashReporter::shared().markCleanExit();
        systemLog(result.passed ? QStringLiteral("share-stale-clear-check 全部通过(%1 项)退出码 0").arg(result.checks)
                                : QStringLiteral("share-stale-clear-check 失败:") + result.detail);
        return result.passed ? 0 : 1;
    }
    case LaunchMode::classroomUICheck: {
        const ClassroomUIV2Check::Result result = ClassroomUIV2Check::run();
        CrashReporter::shared().markCleanExit();
        systemLog(result.passed ? QStringLiteral("classroom-ui-v2-check 全部通过(%1 项)退出码 0").arg(result.checks)
                                : QStringLiteral("classroom-ui-v2-check 失败:") + result.detail);
        return result.passed ? 0 : 1;
    }
    case LaunchMode::shareVideosDragCheck: {
        ClassroomViewController::Environment environment = ClassroomViewController::Environment::offline();
        // The share-mode windows without a share service behind them.
        environment.makeScreenShare = nullptr;
        ClassroomViewController classroom(ClassroomShareVideosDragCheck::launch(), std::move(environment));
        // Set before the check runs, so the classroom is already in its no-join state when the
        // drag test starts using it.
        classroom.setPreviewNoJoin(true);
        quorvaneDebugLog(QStringLiteral("share-videos-drag-check view ready"));
        // Without a primary screen the check gets an empty rectangle instead of a null
        // dereference.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const auto result =
            ClassroomShareVideosDragCheck(classroom).run(screen ? screen->availableGeometry() : QRect());
        // Torn down explicitly while the object is still whole, before the exit is marked and the
        // result printed.
        classroom.teardownAll();
        CrashReporter::shared().markCleanExit();
        systemLog(result.passed ? QStringLiteral("share-videos-drag-check 全部通过(%1 项)退出码 0").arg(result.checks)
                                : QStringLiteral("share-videos-drag-check 失败:") + result.detail);
        return result.passed ? 0 : 1;
    }
    case LaunchMode::uiShot: {
        const bool written = UiShotRunner::run(*flags_.uiShot(), flags_);
        CrashReporter::shared().markCleanExit();
        // A script tells a missing picture from a written one by the status.
        return written ? 0 : 1;
    }
    default:
        // The launch starts the other modes itself and never hands them here.
        Q_UNREACHABLE();
        return 1;
    }
}

bool AppDelegate::passPrivacyGate()
{
    // Any stored acceptance time above zero passes, whatever policy version it was given for; this
    // gate does not compare versions.
    if (environment_.consent.acceptedAt() > 0)
        return true;
    // Passes without storing anything, so the next ordinary launch on the same machine still asks.
    if (PrivacyConsentLaunch::isSelfCheckOrAutomation(environment_.arguments)) {
        quorvaneDebugLog(QStringLiteral("privacy-consent: 自检/自动化启动,跳过首启同意窗"));
        return true;
    }
    if (environment_.askFirstLaunchConsent()) {
        // Stored before the uploads below are requested, since they depend on permission and were
        // first requested before the user had answered. The version is empty because the window
        // was shown without one.
        environment_.consent.markAgreed(QString());
        quorvaneDebugLog(QStringLiteral("privacy-consent: 首启已同意(版本待配置回填)"));
        CrashReporter::shared().uploadPendingIfAllowed();
        ErrorReporter::shared().uploadPendingIfAllowed();
        return true;
    }
    // Reached after the second press on the refuse button: terminate ends the modal loop, runModal
    // returns false, and the launch answers with exit code 0.
    quorvaneDebugLog(QStringLiteral("privacy-consent: 用户未同意,退出应用"));
    return false;
}

bool AppDelegate::launchCompleted() const
{
    return router_->launchCompleted();
}

void AppDelegate::openUrls(const QStringList &urls)
{
    router_->openUrls(urls);
}

void AppDelegate::showPreviewWindow()
{
    // Held by the member so that the window outlives this function; the reference below and the
    // one captured by the timer both point at it.
    previewWindow_ = std::make_unique<QMainWindow>();
    QMainWindow &window = *previewWindow_;
    window.setWindowTitle(QStringLiteral("课堂共享手势测试（触控板捏合缩放 · 拖动平移 · 缩放缓动条 · 标注）"));
    window.setFixedSize(1280, 820);
    // Without a home view to go back to: the live environment has none.
    ClassroomViewController *classroom =
        ClassroomViewController::present(ClassroomViewController::previewLaunch(flags_.previewAsHost()), window);
    classroom->setPreviewNoJoin(true);
    window.show();
    quorvaneCenterWindowOnDesktop(&window);
    // Waits for the event loop, which starts only after the launch returns. The window is the
    // timer's context object, so the callback is dropped if the window is destroyed first and the
    // captured reference is not used after that.
    QTimer::singleShot(0, &window, [&window] {
        quorvaneBringWindowFront(&window);
        // Prints position, then size: a window at the origin gives "(0, 0, 1280, 820)".
        const auto rect = [](const QRect &r) {
            return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        systemLog(QStringLiteral("previewWindow visible=") + QLatin1String(window.isVisible() ? "true" : "false") +
                  QStringLiteral(" frame=") + rect(window.frameGeometry()) + QStringLiteral(" screen=") +
                  rect(window.screen() ? window.screen()->geometry() : QRect()) + QStringLiteral(" windowNumber=") +
                  QString::number(window.winId()));
    });
}

void AppDelegate::armAutoClose()
{
    // The flag is in seconds and the limit in milliseconds. The largest int is 2147483647, so
    // 2147483 seconds is accepted and 2147484 is ignored, which is a little under 25 days.
    const auto seconds = flags_.autoCloseAfterSeconds();
    // A delay beyond what a timer holds counts as absent.
    if (!seconds || *seconds * 1000 > std::numeric_limits<int>::max())
        return;
    systemLog(QStringLiteral("autoCloseAfter armed ") + launchNumberText(*seconds) + QLatin1Char('s'));
    // Zero or less fires on the next turn of the event loop.
    const std::chrono::milliseconds delay(std::llround(std::max(0.0, *seconds * 1000)));
    // A value of 2.5 waits 2500 milliseconds and -3 waits 0. Both the delegate and the home window
    // may be gone when the timer fires, so the callback holds a guarded pointer and tests each of
    // them.
    environment_.scheduler.after(delay, qv::mainExecutor(), [self = QPointer(this)] {
        if (!self || !self->homeWindow_)
            return;
        systemLog(QStringLiteral("autoCloseAfter firing(关闭最后一个窗口)"));
        // Closes the window as a user would, so the quit goes through the QuitWhenClosed filter
        // and the normal termination path.
        self->homeWindow_->close();
    });
}

void AppDelegate::watchApplication()
{
    // The application quits when its last window closes.
    QApplication::setQuitOnLastWindowClosed(true);
    connect(qApp, &QGuiApplication::lastWindowClosed, this,
            [] { quorvaneDebugLog(QStringLiteral("lastWindowClosed → exit windows=") + windowsText()); });
    // Each time the application becomes active the login gate is offered again, but only over the
    // home view, so that it does not cover a class.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && environment_.home->content() == HomeRoutes::Content::home)
            environment_.home->presentEntryLoginGateIfNeeded(false);
    });
}

// Minimised windows count as not visible, so reopening with everything minimised takes the same
// path as reopening with no window at all.
bool AppDelegate::hasVisibleWindows()
{
    for (const QWidget *window : applicationWindows())
        if (window->isVisible() && !window->isMinimized())
            return true;
    return false;
}

// Brings the application back to the user when it is opened again. What happens depends on how far
// the launch got, on whether a window is on screen, and on what the home window currently holds.
void AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    quorvaneDebugLog(QStringLiteral("reopen: hasVisibleWindows=") +
                     QLatin1String(hasVisibleWindows ? "true" : "false"));
    if (!homeWindow_) {
        // Still at the consent window: that is what comes forward.
        if (QWidget *modal = QApplication::activeModalWidget())
            quorvaneBringWindowFront(modal);
        return;
    }
    // With windows visible the content is only inspected. Without any, homeForIncomingDeepLink may
    // replace what the home window holds, and its answer says whether the home view is there.
    HomeRoutes &home = *environment_.home;
    // With windows on screen the user only brings the application forward; without, a class that
    // has ended gives way to a fresh home view first.
    const bool gotHome =
        hasVisibleWindows ? home.content() == HomeRoutes::Content::home : router_->homeForIncomingDeepLink();
    // The window comes forward even when a class keeps the home view away; only the login gate
    // below depends on gotHome.
    quorvaneBringWindowFront(homeWindow_.get());
    if (gotHome)
        home.presentEntryLoginGateIfNeeded(false);
}

bool AppDelegate::openClassConference(const QString &meetingNo, const QString &displayName)
{
    HomeRoutes &home = *environment_.home;
    // The forced update is tested first, and the short circuit then leaves the home window's
    // content untouched. A false answer means nothing was opened.
    if (home.forcedUpdatePending() || !router_->homeForIncomingDeepLink())
        return false;
    quorvaneBringWindowFront(homeWindow_.get());
    home.openClassConference(meetingNo, displayName);
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    CrashReporter::shared().markCleanExit();
    // Read once before the teardown, which could change the answer. Without a home window, as
    // after a refused consent or in the preview mode, no class is torn down here.
    const auto content = environment_.home->content();
    if (homeWindow_ && (content == HomeRoutes::Content::liveClass || content == HomeRoutes::Content::endedClass)) {
        // Teardown comes first and the leave is flushed after it, as the last step before the
        // process goes away.
        environment_.home->teardownAll();
        environment_.home->flushLeave();
    }
}
