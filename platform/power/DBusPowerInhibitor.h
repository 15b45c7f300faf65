#pragma once

#include "platform/power/PowerInhibitor.h"

#include <QDBusUnixFileDescriptor>

#include <chrono>
#include <map>
#include <mutex>
#include <variant>

namespace qv {

// Display holds are org.freedesktop.ScreenSaver Inhibit cookies on the session bus, given back
// with UnInhibit; idle-sleep holds are the descriptors org.freedesktop.login1's Manager.Inhibit
// hands out on the system bus, given back by closing them. A bus that is not there, a service
// that is missing or refuses, and a call left unanswered for a second all fail the hold.
class DBusPowerInhibitor final : public PowerInhibitor {
public:
    static constexpr std::chrono::milliseconds kCallTimeout {1000};

    bool isSupported() const override;
    Result<HoldId> inhibit(PowerHoldKind kind, const QString &name, const QString &reason) override;
    void release(HoldId id) override;

private:
    using Hold = std::variant<std::uint32_t, QDBusUnixFileDescriptor>; // cookie or descriptor

    Result<Hold> inhibitDisplay(const QString &name, const QString &reason) const;
    Result<Hold> inhibitIdleSleep(const QString &name, const QString &reason) const;

    std::mutex lock_; // guards holds_ and lastId_
    std::map<HoldId, Hold> holds_;
    HoldId lastId_ = 0;
};

} // namespace qv
