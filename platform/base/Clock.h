#pragma once

#include <cstdint>

namespace qv {

// Every clock read goes through a Clock, so tests can run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, milliseconds since 1970 (UTC).
    virtual std::int64_t nowMs() const = 0;
    // Monotonic time in milliseconds from an arbitrary origin, for measuring intervals.
    virtual std::int64_t monotonicMs() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    std::int64_t monotonicMs() const override;

    static SystemClock &shared();
};

} // namespace qv
