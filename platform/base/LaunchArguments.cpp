/*
 * Looks up the values that follow a flag on the command line, reads them as finite decimal
 * numbers, and writes numbers as text.
 */
#include "platform/base/LaunchArguments.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace qv {

LaunchArguments::LaunchArguments(QStringList arguments)
    : arguments_(std::move(arguments))
{}

std::optional<QString> LaunchArguments::argumentAfter(const QString &flag, int index) const
{
    // The search starts at 1 to pass over the program name. For "app --size 640 480", index 1
    // gives 1 + 1 + 1 = 3, which is "480".
    const qsizetype at = arguments_.indexOf(flag, 1);
    if (at < 0 || at + 1 + index >= arguments_.size())
        return std::nullopt;
    return arguments_[at + 1 + index];
}

std::optional<double> LaunchArguments::numberAfter(const QString &flag, int index) const
{
    const auto text = argumentAfter(flag, index);
    return text ? readNumber(*text) : std::nullopt;
}

std::optional<double> LaunchArguments::readNumber(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // "1e999" has the right form but exceeds a double, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace qv

QString launchNumberText(double value)
{
    // 5 is written as "5.0", while 0.00001 falls below the plain range and gets an exponent.
    const bool plain = value == 0 || (std::abs(value) >= 1e-4 && std::abs(value) < 1e16);
    QString text = QString::number(value, plain ? 'f' : 'e', QLocale::FloatingPointShortest);
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}
