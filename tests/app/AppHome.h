#pragma once

#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/UserDefaults.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

// A private home for one run of the real executable: its own XDG directories, no diagnostic
// overrides inherited from the test's environment, the offscreen platform and a business server
// that points nowhere.
class AppHome {
public:
    QString filePath(const QString &relative) const { return dir_.filePath(relative); }

    QProcessEnvironment environment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QUORVANE_ERROR_ROOT", "QUORVANE_ERROR_UPLOAD_BASE", "QUORVANE_CRASH_ROOT",
                                 "QUORVANE_CRASH_UPLOAD_BASE", "QUORVANE_BUILD_CHANNEL"})
            env.remove(QString::fromUtf8(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), QStringLiteral("http://127.0.0.1:1"));
        return env;
    }

    // The user defaults the executable will read.
    QString defaultsPath() const { return filePath(QStringLiteral("config/Quorvane/defaults.json")); }

    // As if the user had accepted the privacy policy on an earlier launch.
    void grantConsent() const
    {
        qv::UserDefaults defaults(defaultsPath());
        PrivacyConsentStore(defaults).markAgreed(QString());
    }

    // As if the user had signed in with the meeting account earlier, so no login gate comes up.
    void signIn() const
    {
        qv::UserDefaults defaults(defaultsPath());
        MeetingAccountStore(defaults).save(QStringLiteral("demo-token"), QStringLiteral("13800000000"),
                                           QStringLiteral("演示"));
    }

private:
    QTemporaryDir dir_;
};
