#pragma once

#include "platform/power/PowerInhibitor.h"

namespace qv {

// For a machine without a message bus: nothing is supported and every hold fails with
// "org.freedesktop.DBus.Error.NoServer".
class NullPowerInhibitor final : public PowerInhibitor {
public:
    bool isSupported() const override { return false; }
    Result<HoldId> inhibit(PowerHoldKind kind, const QString &name, const QString &reason) override;
    void release(HoldId) override {}
};

} // namespace qv
