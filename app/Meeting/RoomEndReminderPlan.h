#pragma once

#include <cstdint>
#include <optional>

namespace RoomEndReminderPlan {

// Which scheduled end time (seconds since 1970) the ten-minute notice was shown for, the end
// prompt was presented for and the prompt was declined for; a new end time brings both again.
struct Marks {
    std::optional<std::int64_t> notifiedFor;
    std::optional<std::int64_t> promptedFor;
    std::optional<std::int64_t> declinedFor;

    bool operator==(const Marks &) const = default;
};

} // namespace RoomEndReminderPlan
