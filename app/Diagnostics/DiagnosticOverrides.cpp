/*
 * Answers lookups from a copy of the command line and environment held since construction, so
 * later changes to either do not show. The general lookup tries the argument, then the variable,
 * and the directory lookup builds on its answer. The free function supplies the default directory
 * separately.
 */
#include "app/Diagnostics/DiagnosticOverrides.h"

#include "platform/base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

DiagnosticOverrides::DiagnosticOverrides(QStringList arguments, QProcessEnvironment environment)
    : arguments_(std::move(arguments))
    , environment_(std::move(environment))
{}

DiagnosticOverrides DiagnosticOverrides::live()
{
    // QCoreApplication::arguments needs an application object; before one exists only the
    // environment counts.
    return DiagnosticOverrides(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList(),
                               QProcessEnvironment::systemEnvironment());
}

std::optional<QString> DiagnosticOverrides::argumentAfter(const QString &flag) const
{
    const qsizetype at = arguments_.indexOf(flag);
    if (at < 0 || at + 1 >= arguments_.size())
        return std::nullopt;
    // The next argument is taken as it stands, even if it looks like another flag.
    return arguments_[at + 1];
}

std::optional<QString> DiagnosticOverrides::environmentValue(const QString &variable) const
{
    if (!environment_.contains(variable))
        return std::nullopt;
    return environment_.value(variable);
}

std::optional<QString> DiagnosticOverrides::value(const QString &flag, const QString &variable) const
{
    // An empty argument counts as absent here and lets the variable decide.
    if (const auto argument = argumentAfter(flag); argument && !argument->isEmpty())
        return argument;
    if (const auto fromEnvironment = environmentValue(variable); fromEnvironment && !fromEnvironment->isEmpty())
        return fromEnvironment;
    return std::nullopt;
}

std::optional<QString> DiagnosticOverrides::directoryValue(const QString &flag, const QString &variable) const
{
    const auto path = value(flag, variable);
    if (!path)
        return std::nullopt;
    // Works on the text of the path, so the directory need not exist: "a/../crash" under /home/u
    // gives "/home/u/crash".
    return QDir::cleanPath(QFileInfo(*path).absoluteFilePath());
}

QString diagnosticsApplicationDirectory()
{
    if (const auto dir = qv::paths::applicationSupport())
        return *dir;
    return QDir::homePath() + QStringLiteral("/.local/share/") + QLatin1String(qv::paths::kAppDirName);
}
