/*
 * Tests whether the screen can be read, restarts the application and composes a diagnostic line.
 * The test hands its result to the callback through onMain, whether it is known at once or comes
 * from a pool thread. A restart sets a flag, starts a detached shell that waits for this process
 * to end, and then queues the quit; the flag turns further calls away. logSnapshot feeds the
 * test's result into snapshotLine.
 */
#include "app/Shared/SharePermissionGate.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/ScreenCapturer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThreadPool>
#include <QUrl>

#include <cstring>

// Handed to the spawned shell, so the restarted application inherits this process's environment.
extern char **environ;

namespace {

// Main thread only.
bool relaunching = false;

// Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. Nothing
// else is special between single quotes, so spaces and dollar signs pass unchanged.
QString singleQuoted(const QString &word)
{
    QString escaped = word;
    escaped.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Starts `shell -c script` in a session of its own with every stream on the null device; the
// error text when it could not start.
std::optional<QString> spawnDetached(const QString &shell, const QString &script)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // In a session of its own the shell is outside this process's group and terminal, so signals
    // sent to those do not end it while it waits.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // Both byte arrays must live until posix_spawn returns, because argv points into them.
    const QByteArray shellPath = QFile::encodeName(shell);
    const QByteArray scriptText = script.toLocal8Bit();
    char *const argv[] = {const_cast<char *>(shellPath.constData()), const_cast<char *>("-c"),
                          const_cast<char *>(scriptText.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number, so strerror gets the result and not errno.
    const int failed = posix_spawn(&pid, shellPath.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed)
        return QString::fromLocal8Bit(std::strerror(failed));
    return std::nullopt;
}

// Other processes running the same executable, as "pid:path".
// The kernel's name and release, as uname prints them.
QString systemVersion()
{
    utsname names {};
    if (::uname(&names) != 0)
        return QStringLiteral("-");
    return QString::fromLocal8Bit(names.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(names.release);
}

QStringList otherCopies(const QString &executable)
{
    QStringList copies;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QFileInfo mine(executable);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        // Process directories have numeric names; others, and this process's own, are skipped.
        if (!numeric || entry == self)
            continue;
        const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(entry));
        const QString target = exe.symLinkTarget();
        // The target is empty when the link cannot be read, as for a process that has just ended
        // or belongs to another user; such entries are left out.
        if (!target.isEmpty() && QFileInfo(target) == mine)
            copies << entry + QLatin1Char(':') + target;
    }
    return copies;
}

} // namespace

bool SharePermissionGate::isRelaunching()
{
    return relaunching;
}

void SharePermissionGate::screenCaptureUsable(std::function<void(bool)> done)
{
    // Only X11 lets this process read the screen; Wayland and offscreen never do.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        qv::onMain([done = std::move(done)] { done(false); });
        return;
    }
    // The lambda is mutable so that the captured callback can be moved on to the main thread; a
    // const capture would be copied.
    QThreadPool::globalInstance()->start([done = std::move(done)]() mutable {
        const auto capturer = qv::capture::ScreenCapturer::create();
        bool usable = false;
        if (capturer->isSupported()) {
            qv::capture::ContentFilter filter;
            filter.area = QRect(0, 0, 1, 1);
            // Support alone is not enough: only a grab that yields a result counts as usable.
            usable = bool(capturer->grab(filter, QSize(1, 1), false));
        }
        qv::onMain([done = std::move(done), usable] { done(usable); });
    });
}

QString SharePermissionGate::settingsPaneUrl(const QString &anchor)
{
    return QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + anchor;
}

void SharePermissionGate::openSettingsPane(const QString &anchor)
{
    const QString url = settingsPaneUrl(anchor);
    if (!QUrl(url, QUrl::StrictMode).isValid())
        return;
    quorvaneDebugLog(QStringLiteral("settings pane: no privacy pane on this system, anchor ") + anchor);
}

QString SharePermissionGate::relaunchScript(const QString &executable, qint64 pid)
{
    // kill -0 sends no signal and only tests whether the process can still be signalled. At 0.2 s
    // a step, the limit of 300 ends the wait after about 60 s with status 2 and without a launch.
    // exec then puts the executable in the shell's place, under the same process id.
    return QStringLiteral("i=0; while kill -0 ") + QString::number(pid) +
           QStringLiteral(" 2>/dev/null; do i=$((i + 1)); ") +
           QStringLiteral("[ \"$i\" -ge 300 ] && exit 2; sleep 0.2; done; exec ") + singleQuoted(executable);
}

void SharePermissionGate::relaunchApp()
{
    relaunchApp(QStringLiteral("/bin/sh"), QCoreApplication::applicationFilePath());
}

void SharePermissionGate::relaunchApp(const QString &shell, const QString &executable)
{
    if (relaunching)
        return;
    relaunching = true;
    if (const auto error = spawnDetached(shell, relaunchScript(executable, QCoreApplication::applicationPid()))) {
        // Lets a later call try again, since the application goes on running.
        relaunching = false;
        quorvaneDebugLog(QStringLiteral("relaunch: 启动自重启进程失败 ") + *error);
        return;
    }
    // Queued, so the quit runs from the event loop after the current calls have returned. The
    // shell starts the new copy only once this process is gone.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

QString SharePermissionGate::snapshotLine(const QString &tag, bool preflight)
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString version = QCoreApplication::applicationVersion();
    const QStringList copies = otherCopies(executable);
    // An empty domain or version is written as a dash, so those fields are never blank: without
    // either, the line reads bundle=-@ followed by the directory, then v=-(-).
    return QStringLiteral("perm[") + tag + QStringLiteral("]: preflight=") +
           (preflight ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" bundle=") +
           (QCoreApplication::organizationDomain().isEmpty() ? QStringLiteral("-")
                                                             : QCoreApplication::organizationDomain()) +
           QLatin1Char('@') + QCoreApplication::applicationDirPath() + QStringLiteral(" v=") +
           (version.isEmpty() ? QStringLiteral("-") : version) + QStringLiteral("(-) os=") + systemVersion() +
           QStringLiteral(" translocation=false otherCopies=") +
           (copies.isEmpty() ? QStringLiteral("none") : copies.join(QLatin1Char(','))) + QStringLiteral(" signing=") +
           signingSummary();
}

void SharePermissionGate::logSnapshot(const QString &tag)
{
    // The tag is captured by value because the answer can arrive after this call has returned.
    screenCaptureUsable([tag](bool usable) { quorvaneDebugLog(snapshotLine(tag, usable)); });
}
