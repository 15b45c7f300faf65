#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The command line and environment that the diagnostics read their settings from. For every
// setting a command-line value wins over its environment variable.
class DiagnosticOverrides {
public:
    DiagnosticOverrides(QStringList arguments, QProcessEnvironment environment);
    // This process's arguments (the program path first) and environment.
    static DiagnosticOverrides live();

    // The non-empty argument after the first `flag`, else the non-empty value of `variable`.
    std::optional<QString> value(const QString &flag, const QString &variable) const;
    // `value` taken as a directory: absolute (against the working directory) and cleaned.
    std::optional<QString> directoryValue(const QString &flag, const QString &variable) const;
    // The argument right after the first `flag`, even an empty one; nothing when the flag is
    // absent or last.
    std::optional<QString> argumentAfter(const QString &flag) const;
    // The variable's value when it is set, even to the empty text.
    std::optional<QString> environmentValue(const QString &variable) const;

private:
    QStringList arguments_;
    QProcessEnvironment environment_;
};

// The application's own directory ("Quorvane" under the XDG data home), where the crash and error
// queues live unless overridden.
QString diagnosticsApplicationDirectory();
