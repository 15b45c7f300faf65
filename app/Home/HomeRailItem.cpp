/*
 * Gives the rail's pages their labels and icons through stateless lookups, and turns a plain
 * integer back into a page.
 */
#include "app/Home/HomeRailItem.h"

QString homeRailLabel(HomeRailItem item)
{
    switch (item) {
    case HomeRailItem::home:
        return QStringLiteral("首页");
    case HomeRailItem::replay:
        return QStringLiteral("回放");
    case HomeRailItem::meeting:
        return QStringLiteral("会议");
    case HomeRailItem::todo:
        break;
    }
    return QStringLiteral("待办");
}

InClassIcon homeRailIcon(HomeRailItem item)
{
    switch (item) {
    case HomeRailItem::home:
        return InClassIcon::grid;
    case HomeRailItem::replay:
        return InClassIcon::play;
    case HomeRailItem::meeting:
        return InClassIcon::meeting;
    case HomeRailItem::todo:
        break;
    }
    return InClassIcon::transcript;
}

std::optional<HomeRailItem> homeRailItemFromRaw(int raw)
{
    if (raw < 0 || raw >= int(allHomeRailItems.size()))
        return std::nullopt;
    // The position equals the raw value only while the array keeps enumerator order: 2 gives
    // meeting.
    return allHomeRailItems[std::size_t(raw)];
}
