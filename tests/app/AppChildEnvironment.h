#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace qv::test {

// The environment for running the real executable: offscreen, a private home under `home`, none of
// the test's own diagnostic overrides, and a business server that points nowhere.
inline QProcessEnvironment appChildEnvironment(const QTemporaryDir &home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QUORVANE_ERROR_ROOT", "QUORVANE_ERROR_UPLOAD_BASE", "QUORVANE_CRASH_ROOT", "QUORVANE_CRASH_UPLOAD_BASE",
                             "QUORVANE_BUILD_CHANNEL"})
        env.remove(QString::fromUtf8(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), QStringLiteral("http://127.0.0.1:1"));
    return env;
}

} // namespace qv::test
