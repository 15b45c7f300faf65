#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace bench {

// A WIDTHxHEIGHT option's value ("2560x1440"); absent unless both sides are whole numbers above 0.
inline std::optional<QSize> parseSizeOption(const QString &value)
{
    const QStringList sides = value.split(QLatin1Char('x'));
    if (sides.size() != 2)
        return std::nullopt;
    bool widthOk = false, heightOk = false;
    const QSize size(sides[0].toInt(&widthOk), sides[1].toInt(&heightOk));
    if (!widthOk || !heightOk || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace bench
