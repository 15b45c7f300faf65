#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

// What a hold keeps from happening.
enum class PowerHoldKind {
    display,   // the display dimming or blanking when idle (org.freedesktop.ScreenSaver)
    idleSleep, // the system sleeping when idle (org.freedesktop.login1, "idle" in "block" mode)
};

// Keeps the machine awake while something that needs it runs: a share, a call. Every call returns
// within about a second and may be made from any thread.
class PowerInhibitor {
public:
    // 0 is never a hold.
    using HoldId = std::uint32_t;

    virtual ~PowerInhibitor() = default;

    // False when this machine offers nothing to inhibit with: every inhibit() then fails.
    virtual bool isSupported() const = 0;
    // Takes one hold in `name`'s name, telling the desktop `reason`. An error's message is the
    // D-Bus error name (e.g. "org.freedesktop.DBus.Error.ServiceUnknown").
    virtual Result<HoldId> inhibit(PowerHoldKind kind, const QString &name, const QString &reason) = 0;
    // Gives the hold back; an unknown or released id does nothing.
    virtual void release(HoldId id) = 0;

    // The D-Bus inhibitor when a session or system bus is reachable, else the null one.
    static std::shared_ptr<PowerInhibitor> create();
};

} // namespace qv
