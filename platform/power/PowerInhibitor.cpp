/*
 * Chooses the implementation at the moment of the call; a bus that appears later needs another
 * create().
 */
#include "platform/power/PowerInhibitor.h"

#include "platform/power/DBusPowerInhibitor.h"
#include "platform/power/NullPowerInhibitor.h"

namespace qv {

std::shared_ptr<PowerInhibitor> PowerInhibitor::create()
{
    auto dbus = std::make_shared<DBusPowerInhibitor>();
    if (dbus->isSupported())
        return dbus;
    return std::make_shared<NullPowerInhibitor>();
}

} // namespace qv
