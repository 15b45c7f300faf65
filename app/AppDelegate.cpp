#include "app/AppDelegate.h"

#include "app/CrashReporter.h"
#include "app/DeepLinkRouter.h"
#include "app/DiagnosticOverrides.h"
#include "app/ErrorReporter.h"
#include "app/HomeWindow.h"
#include "app/LinkHandOver.h"
#include "app/LinkLogText.h"
#include "app/MainMenu.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/PrivacyConsentLaunch.h"
#include "app/PrivacyConsentStore.h"
#include "app/PrivacyConsentWindowController.h"
#include "platform/base/DebugLog.h"
#include "platform/base/HttpClient.h"
#include "sdk/KeyCenter.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace {

// Asks the window to quit once its close has completed.
class QuitWhenClosed final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && event->isAccepted())
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

AppDelegate::Environment AppDelegate::Environment::live()
{
    return {QCoreApplication::arguments(), PrivacyConsentStore::shared(), [] {
                PrivacyConsentWindowController window {QString()};
                return window.runModal();
            },
            HomeRoutes::logging()};
}

AppDelegate::AppDelegate(Environment environment)
    : environment_(std::move(environment))
    , router_(std::make_unique<DeepLinkRouter>(DeepLinkRouter::Environment {
          *environment_.home, environment_.consent, qv::HttpClient::shared(), KeyCenter::BizServerURL(),
          KeyCenter::MeetingWebURL(), [] { return !MeetingAccountStore::shared().token().isEmpty(); },
          [this] { return static_cast<QWidget *>(homeWindow_.get()); }}))
    , handOver_(std::make_unique<LinkHandOver>([this](const QStringList &links) { openUrls(links); }))
{
}

AppDelegate::~AppDelegate() = default;

std::optional<int> AppDelegate::applicationDidFinishLaunching()
{
    const QStringList &args = environment_.arguments;
    const DiagnosticOverrides inputs(args, QProcessEnvironment::systemEnvironment());
    // Exit-first modes; a flag without its value is ignored and the launch goes on. The crash test
    // leaves the clean exit unmarked: its crash modes are meant to look like a crash.
    if (const auto mode = inputs.argumentAfter(QStringLiteral("-crashTest")))
        return CrashReporter::shared().runCrashTest(*mode) ? 0 : 1;
    if (const auto mode = inputs.argumentAfter(QStringLiteral("-errorReportSelfCheck"))) {
        const bool passed = ErrorReporter::shared().runSelfCheck(*mode);
        CrashReporter::shared().markCleanExit();
        return passed ? 0 : 1;
    }

    CrashReporter::shared().startRecovery();
    ErrorReporter::shared().uploadPendingIfAllowed();
    quorvaneDebugLog(QStringLiteral("applicationDidFinishLaunching, args=") + LinkLogText::printedList(args));
    // Links among the arguments arrive as the system would deliver them at launch, and so do those
    // a later launch hands over.
    if (const QStringList links = LinkHandOver::linksIn(args.mid(1)); !links.isEmpty())
        openUrls(links);
    handOver_->listen();

    if (!passPrivacyGate())
        return 0;

    homeWindow_.reset(quorvanePresentHomeWindow());
    quorvaneBuildMainMenu(homeWindow_.get());
    // Closing the home window always quits, whatever other windows are open.
    homeWindow_->installEventFilter(new QuitWhenClosed(homeWindow_.get()));
    CrashReporter::shared().rearmCrashHandlers(QStringLiteral("启动完成"));
    router_->completeLaunch();
    return std::nullopt;
}

bool AppDelegate::passPrivacyGate()
{
    if (environment_.consent.acceptedAt() > 0)
        return true;
    if (PrivacyConsentLaunch::isSelfCheckOrAutomation(environment_.arguments)) {
        quorvaneDebugLog(QStringLiteral("privacy-consent: 自检/自动化启动,跳过首启同意窗"));
        return true;
    }
    if (environment_.askFirstLaunchConsent()) {
        environment_.consent.markAgreed(QString());
        quorvaneDebugLog(QStringLiteral("privacy-consent: 首启已同意(版本待配置回填)"));
        CrashReporter::shared().uploadPendingIfAllowed();
        ErrorReporter::shared().uploadPendingIfAllowed();
        return true;
    }
    quorvaneDebugLog(QStringLiteral("privacy-consent: 用户未同意,退出应用"));
    return false;
}

bool AppDelegate::launchCompleted() const { return router_->launchCompleted(); }

void AppDelegate::openUrls(const QStringList &urls) { router_->openUrls(urls); }

void AppDelegate::applicationWillTerminate() { CrashReporter::shared().markCleanExit(); }
