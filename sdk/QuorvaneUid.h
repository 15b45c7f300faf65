#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Quorvane {

// The classroom user id a LiveKit identity carries: the whole identity as an unsigned decimal
// number (one leading "+" allowed), else the last non-empty piece between "-"s read the same way;
// 0, meaning no user, for anything else and for numbers beyond 64 bits. Pure.
std::uint64_t uidOf(const std::optional<QString> &identity);

// Whether an identity is the room's recording or speech-recognition participant: one that begins,
// in any letter case, with "recorder-" or "asr-". No identity is nobody's. Pure.
bool isSystemParticipant(const std::optional<QString> &identity);

} // namespace Quorvane
