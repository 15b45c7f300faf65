#pragma once

#include <cstdint>

namespace qv::ffmpeg {

// One BGRA picture of even sides into limited-range BT.601 4:2:0, chroma the mean of each 2x2
// block, in bands of rows on the shared kernel threads. libswscale takes its general scaling
// road for this (about 2.3 ms for a 1080p picture on eight threads); this takes a fraction of it.
struct BgraPlanes {
    const std::uint8_t *bgra = nullptr;
    int stride = 0;
};
struct I420Planes {
    std::uint8_t *y = nullptr;
    std::uint8_t *u = nullptr;
    std::uint8_t *v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
};

void convertBgraToI420(const BgraPlanes &source, const I420Planes &target, int width, int height);

} // namespace qv::ffmpeg
