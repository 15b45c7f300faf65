#include "sdk/ScreenShare/ShareStepStamps.h"

#include <algorithm>

namespace Quorvane {

std::uint64_t ShareStepStamps::key(const QByteArray &message)
{
    constexpr qsizetype kTailBytes = 64;
    // FNV-1a over the tail, seeded with the size.
    std::uint64_t hash = 14695981039346656037ull ^ std::uint64_t(message.size());
    for (const char byte : QByteArrayView(message).last(std::min(kTailBytes, message.size()))) {
        hash ^= std::uint8_t(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace Quorvane
