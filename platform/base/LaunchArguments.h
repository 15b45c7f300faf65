#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// A command line as the launch reads it: a flag counts only as a whole argument, compared
// exactly; its values are the arguments right after its first occurrence, whatever they look like.
class LaunchArguments {
public:
    // The process's arguments, the program path first.
    explicit LaunchArguments(QStringList arguments);

    const QStringList &arguments() const { return arguments_; }
    bool contains(const QString &word) const { return arguments_.mid(1).contains(word); }
    // The argument `index` places after the first occurrence of `flag` (0 is the one right after).
    std::optional<QString> argumentAfter(const QString &flag, int index = 0) const;
    // The same argument read as a number.
    std::optional<double> numberAfter(const QString &flag, int index = 0) const;
    // A decimal floating-point text; anything else (also infinities and NaN) counts as missing.
    static std::optional<double> readNumber(const QString &text);

private:
    QStringList arguments_;
};

} // namespace qv

// A number as a log line writes it: its shortest form, always with a fraction or exponent ("5.0").
QString launchNumberText(double value);
