#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace qv {

enum class VideoCodec { H264, H265 };

// "H.264" or "H.265", for messages.
QString codecName(VideoCodec codec);

// The error codes of the codec layer, in the domains "VideoEncoder" and "VideoDecoder".
enum class CodecError : std::int64_t {
    Unavailable = 1, // the backend cannot run here (no such encoder, no GPU)
    InvalidConfig,   // the settings cannot be opened
    InvalidInput,    // this frame or packet was refused; the codec itself is fine
    Unsupported,     // the backend cannot do what was asked (a runtime bitrate change)
    Broken,          // the codec failed and will not recover; callers move to another backend
};

inline Error codecError(const QString &domain, CodecError code, const QString &message)
{
    return Error {domain, std::int64_t(code), message};
}

// One compressed picture in Annex B byte-stream form; keyframes carry their parameter sets.
struct EncodedVideoFrame {
    std::vector<std::uint8_t> data;
    std::int64_t timestampUs = 0;
    bool keyframe = false;
};

} // namespace qv
