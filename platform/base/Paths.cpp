/*
 * Resolves the application's own directories under the XDG bases and creates directories on
 * request. Each lookup runs from the environment variable to the home directory's default and then
 * appends the application's name, with an empty optional passed up when no base is found. Lookups
 * touch no directory, so creation is a separate call to ensureDirectory.
 */
#include "platform/base/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

namespace qv::paths {
namespace {

std::optional<QString> homeDirectory()
{
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char *home = std::getenv("HOME"); home && *home)
        return QString::fromLocal8Bit(home);
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return std::nullopt;
}

// An XDG base is used only when absolute, as the XDG rules require; otherwise the default under home.
std::optional<QString> xdgBase(const char *variable, const char *homeRelativeDefault)
{
    if (const char *value = std::getenv(variable); value && value[0] == '/')
        return QString::fromLocal8Bit(value);
    const auto home = homeDirectory();
    if (!home)
        return std::nullopt;
    return *home + QLatin1Char('/') + QLatin1String(homeRelativeDefault);
}

std::optional<QString> appDir(const char *variable, const char *homeRelativeDefault)
{
    const auto base = xdgBase(variable, homeRelativeDefault);
    if (!base)
        return std::nullopt;
    // cleanPath folds doubled separators: a base of "/data/" gives "/data/Quorvane".
    return QDir::cleanPath(*base + QLatin1Char('/') + QLatin1String(kAppDirName));
}

} // namespace

std::optional<QString> applicationSupport()
{
    return appDir("XDG_DATA_HOME", ".local/share");
}
std::optional<QString> caches()
{
    return appDir("XDG_CACHE_HOME", ".cache");
}
std::optional<QString> config()
{
    return appDir("XDG_CONFIG_HOME", ".config");
}

bool ensureDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // An existing path is judged by its type alone; its permissions stay as they are.
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents first, one component at a time, so that every level we create is owner-only.
    QByteArray partial;
    for (const QByteArray &component : native.split('/')) {
        partial += component;
        // The empty piece before a leading slash is skipped, so "/a/b" tries "/a", then "/a/b".
        // EEXIST also covers a plain file, which the closing stat turns into false.
        if (!partial.isEmpty() && ::mkdir(partial.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        partial += '/';
    }
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace qv::paths
