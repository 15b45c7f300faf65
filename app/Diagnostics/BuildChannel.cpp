/*
 * Works out the build channel from two sources, the first of which wins: an explicit request in
 * the arguments or environment, then the identifier and path of the bundle. The overloads without
 * inputs pass the live values to those that take them, so both share one set of rules.
 */
#include "app/Diagnostics/BuildChannel.h"

#include "sdk/BuildConfig.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace BuildChannel {

Bundle Bundle::main()
{
    const QString identifier = QString::fromUtf8(BuildConfig::bundleIdentifier);
    // Without an application object this is the path of the executable itself, not of its
    // directory.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return Bundle {identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier), path};
}

std::optional<QString> override(const DiagnosticOverrides &inputs)
{
    const QString raw =
        inputs.argumentAfter(QStringLiteral("-buildChannel"))
            .value_or(inputs.environmentValue(QStringLiteral("QUORVANE_BUILD_CHANNEL")).value_or(QString()))
            .trimmed()
            .toLower();
    if (raw == QLatin1String("dev") || raw == QLatin1String("debug"))
        return QStringLiteral("dev");
    if (raw == QLatin1String("release"))
        return QStringLiteral("release");
    // An unknown word counts as no request, so isDev() falls back to the bundle.
    return std::nullopt;
}

bool isDev(const DiagnosticOverrides &inputs, const Bundle &bundle)
{
    if (const auto requested = override(inputs))
        return *requested == QLatin1String("dev");
    // A missing identifier also compares unequal and gives dev.
    if (bundle.identifier != QLatin1String(kReleaseIdentifier))
        return true;
    // The last fragment has no closing slash, so it also matches a folder such as "/qvbuild2".
    for (const char *fragment : {"/DerivedData/", "/release-build/", "/qvbuild"})
        if (bundle.path.contains(QLatin1String(fragment)))
            return true;
    return false;
}

std::optional<QString> override()
{
    return override(DiagnosticOverrides::live());
}

bool isDev()
{
    return isDev(DiagnosticOverrides::live(), Bundle::main());
}

QString name(bool isDev)
{
    return isDev ? QStringLiteral("dev") : QStringLiteral("release");
}

} // namespace BuildChannel
