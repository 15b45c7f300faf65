#pragma once

#include <cstdint>
#include <functional>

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

// The same, enlarged from sourceWidth x sourceHeight to width x height (no side smaller than the
// source's, all sides even) in the same pass: each plane interpolated bilinearly from the
// source's own converted samples, pixel centres aligned. Converting first and then scaling the
// planes with libswscale read and wrote every picture twice and woke two sets of threads.
void scaleBgraToI420(const BgraPlanes &source, int sourceWidth, int sourceHeight, const I420Planes &target, int width,
                     int height);

// The same for a picture that is drawn as it is converted: `draw(top, bottom, rows)` paints the
// rows [top, bottom) (an even count) into `rows`, `width` words a row, and they are converted
// while they are still in the cache. The whole picture is never written out; `draw` is called on
// several threads at once, each time for other rows.
using BgraRowPainter = std::function<void(int top, int bottom, std::uint32_t *rows)>;
void convertDrawnToI420(const BgraRowPainter &draw, const I420Planes &target, int width, int height);

// Such a picture of sourceWidth x sourceHeight enlarged as scaleBgraToI420 enlarges it, each
// source row drawn while its band is converted.
void scaleDrawnToI420(const BgraRowPainter &draw, int sourceWidth, int sourceHeight, const I420Planes &target,
                      int width, int height);

} // namespace qv::ffmpeg
