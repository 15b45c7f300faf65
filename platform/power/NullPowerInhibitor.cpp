/*
 * Answers each hold request with the error of a missing D-Bus server.
 */
#include "platform/power/NullPowerInhibitor.h"

namespace qv {

Result<PowerInhibitor::HoldId> NullPowerInhibitor::inhibit(PowerHoldKind, const QString &, const QString &)
{
    return Error {QStringLiteral("D-Bus"), 0, QStringLiteral("org.freedesktop.DBus.Error.NoServer")};
}

} // namespace qv
