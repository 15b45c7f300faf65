#pragma once

#include "platform/codec/VideoFrame.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>

// A time drawn into a picture as large black and white blocks, which survive a video encoder and a
// scaled simulcast layer, and read back from the decoded frame at the far end.
struct FrameStamp {
    // An I420 picture of that size carrying `stampUs` (56 bits are kept) and a check byte, with a
    // band below it that moves with `index` so that the encoder sees camera-like change.
    static qv::VideoFrame draw(int width, int height, std::uint64_t stampUs, int index);
    // The stamp of a decoded picture; nothing when the blocks do not read as a valid stamp.
    static std::optional<std::uint64_t> read(const qv::VideoFrame &frame);
    // The same for a picture straight from the screen, whose blocks are flat: one pixel of each.
    static std::optional<std::uint64_t> readSharp(const qv::VideoFrame &frame);
    // The stamp of a view's picture, read in place when its pixels are 32-bit (not copied first,
    // which would take a benchmark's CPUs from what it measures).
    static std::optional<std::uint64_t> read(const QImage &picture);

    // For drawing a stamp by other means: the blocks there are, the block of `bit` in a picture
    // of that size, whether that block is white for `stampUs`, and the rows of the moving band.
    static constexpr int kBlocks = 64;
    static QRect block(int width, int height, int bit);
    static bool white(std::uint64_t stampUs, int bit);
    static int gridHeight(int height);
};
