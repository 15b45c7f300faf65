#pragma once

#include <cstdint>

namespace qv {

// Limited-range BT.601 4:2:0 (I420, or NV12 with interleaved chroma) into 0xffRRGGBB pixels, each
// chroma sample shared by its 2x2 block, in bands of rows on the shared kernel threads. The
// receiver of a share turns every decoded picture into an image with it: a per-pixel loop took
// several milliseconds a 1080p picture, which went straight into glass to glass.
struct YuvPlanes {
    const std::uint8_t *y = nullptr;
    const std::uint8_t *u = nullptr; // NV12: the interleaved U and V plane
    const std::uint8_t *v = nullptr; // NV12: unused
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    bool interleaved = false; // NV12
};

void convertYuvToRgb32(const YuvPlanes &source, std::uint8_t *rgb, int stride, int width, int height);

} // namespace qv
