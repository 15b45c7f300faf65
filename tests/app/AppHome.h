#pragma once

#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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
        store(
            "the privacy consent",
            [](qv::UserDefaults &defaults) { PrivacyConsentStore(defaults).markAgreed(QString()); },
            [](qv::UserDefaults &defaults) { return PrivacyConsentStore(defaults).acceptedAt() > 0; });
    }

    // As if the user had signed in with the meeting account earlier, so no login gate comes up.
    void signIn() const
    {
        store(
            "the signed-in account",
            [](qv::UserDefaults &defaults) {
                MeetingAccountStore(defaults).save(QStringLiteral("demo-token"), QStringLiteral("13800000000"),
                                                   QStringLiteral("演示"));
            },
            [](qv::UserDefaults &defaults) { return !MeetingAccountStore(defaults).token().isEmpty(); });
    }

private:
    // Writes `what` into the executable's user defaults and reads it back. Without it the executable
    // starts as on a first launch (its consent window instead of the home window): a failure here
    // names the cause, where the test would only see a window missing. The write itself only says
    // its directory is missing; making the directory again says why (a full disk).
    template <class Write, class Reached> void store(const char *what, Write write, Reached reached) const
    {
        {
            qv::UserDefaults defaults(defaultsPath());
            write(defaults);
        }
        qv::UserDefaults stored(defaultsPath());
        if (reached(stored))
            return;
        const bool directory = qv::paths::ensureDirectory(QFileInfo(defaultsPath()).absolutePath());
        const int error = errno;
        ADD_FAILURE() << what << " did not reach " << defaultsPath().toStdString() << ": "
                      << (directory ? "written, yet not read back" : std::strerror(error));
    }

    QTemporaryDir dir_;
};
