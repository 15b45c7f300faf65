#pragma once

#include "app/Shared/InClassIcon.h"

#include <QString>

#include <array>
#include <optional>

// The rail's pages, in rail order.
enum class HomeRailItem { home = 0, replay = 1, meeting = 2, todo = 3 };

inline constexpr std::array<HomeRailItem, 4> allHomeRailItems {HomeRailItem::home, HomeRailItem::replay,
                                                               HomeRailItem::meeting, HomeRailItem::todo};

QString homeRailLabel(HomeRailItem item);
InClassIcon homeRailIcon(HomeRailItem item);
// The page with this raw value; none outside 0...3.
std::optional<HomeRailItem> homeRailItemFromRaw(int raw);
