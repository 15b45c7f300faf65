#pragma once

#include "app/Update/AppUpdateInstaller.h"
#include "platform/base/Json.h"
#include "platform/base/Services.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

// What the update manager reads of the process and where its lines and reports go. Tests build
// their own; live() is the running application's.
struct AppUpdateEnvironment {
    qv::Services services;
    QString bizServerURL;
    QString appVersion;
    QStringList arguments;
    std::map<QString, QString> environment;
    std::function<bool()> policyStale;
    // The application-support directory; packages live in its "updates" folder.
    std::optional<QString> applicationSupport;
    std::function<void(const QString &line)> log;
    // One error report of the category `update`, page "app_update", empty stack.
    std::function<void(const QString &message, const QString &exceptionType, const qv::json::Json &context)> report;

    // The system opener (a file or a web address); whether it could be handed over.
    std::function<bool(const QUrl &url)> open;
    // The application's usual termination.
    std::function<void()> terminate;
    // AppUpdateInstaller::attempt over the running bundle.
    std::function<void(const QString &image, const QString &version, const QString &sha256,
                       std::function<void(const AppUpdateInstaller::Outcome &)> completion)>
        attemptInstall;

    static AppUpdateEnvironment live();
};
