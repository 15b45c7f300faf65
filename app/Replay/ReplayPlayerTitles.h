#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The titles the controls bar's rate and sound menus show.
namespace ReplayPlayerTitles {

// "%.2f" without one trailing "0", then "×": 1.0 gives "1.0×", 1.25 "1.25×".
QString rateTitle(float rate);
// The sound title of an audible role; no role is "静音", an unknown role is returned as it is.
QString audioTitle(const std::optional<QString> &role);

// Index by index: "host", "participant", "screen", none.
const std::vector<std::optional<QString>> &audioRoles();
const QStringList &audioTitles();

} // namespace ReplayPlayerTitles
