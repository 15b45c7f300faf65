/*
 * Builds the update manager's environment from the running process: settings and paths are read
 * once, while actions and changing conditions are supplied as callables. The manager and its parts
 * reach logging, reporting, opening, quitting and installing through these callables.
 */
#include "app/Update/AppUpdateEnvironment.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Paths.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcessEnvironment>

AppUpdateEnvironment AppUpdateEnvironment::live()
{
    // A snapshot: variables changed after this call are not seen.
    std::map<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.emplace(key, system.value(key));
    // The values are matched to the struct's fields by position, so their order must follow the
    // declaration. policyStale is a callable, so the consent store is asked on each use; the
    // support directory is fixed here.
    return AppUpdateEnvironment {
        qv::Services::live(),
        KeyCenter::BizServerURL(),
        DeviceMeta::appVersion(),
        QCoreApplication::arguments(),
        std::move(environment),
        [] { return PrivacyConsentStore::shared().policyStale(); },
        qv::paths::applicationSupport(),
        [](const QString &line) { quorvaneDebugLog(line); },
        [](const QString &message, const QString &exceptionType, const qv::json::Json &context) {
            ErrorReporter::shared().enqueue(ErrorCategory::update, message, exceptionType, QString(),
                                            QStringLiteral("app_update"), context);
        },
        [](const QUrl &url) { return QDesktopServices::openUrl(url); },
        [] { QCoreApplication::quit(); },
        [](const QString &image, const QString &version, const QString &sha256,
           std::function<void(const AppUpdateInstaller::Outcome &)> completion) {
            // The same debug log as above, handed to the installer's context so its lines join the
            // manager's.
            const auto log = [](const QString &line) { quorvaneDebugLog(line); };
            AppUpdateInstaller::attempt(image, version, sha256, AppUpdateInstaller::Context::live(log),
                                        QCoreApplication::applicationDirPath(), std::move(completion));
        },
    };
}
