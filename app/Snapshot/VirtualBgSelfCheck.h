#pragma once

#include "platform/codec/VideoFrame.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class BrandBackgroundVideoProcessor;

// The brand background's kept person mask, offline: the same grey frame goes through the
// processor 800 times on a worker thread with a 512 KiB stack, and nine samples ask whether the
// mask kept from one frame to the next is materialised, an image whose pixels are its own rather
// than a view into a buffer the processor reuses every frame. Blocks the calling thread.
namespace VirtualBgSelfCheck {

struct Result {
    bool passed = false;
    int checks = 0; // rounds run to completion: 800, or 0 when stopped before them or timed out
    QString detail;
};

// What the check drives: a processor's frame call, and, under the processor's own lock, whether
// it keeps a materialised mask.
struct Subject {
    std::function<void(const qv::VideoFrame &)> process;
    std::function<bool()> keptMaskMaterialised;
};

struct Limits {
    std::chrono::milliseconds warmUp {10000};
    std::chrono::milliseconds rounds {180000};
};

static constexpr int kRounds = 800;
static constexpr std::size_t kWorkerStack = 524288;

// The 640x480 BGRA frame of bytes 128 (mid grey, alpha 128).
qv::VideoFrame makeFrame();
// Present and sharing no byte with any of `buffers`.
bool ownsPixels(const QImage &mask, const std::vector<std::span<const std::uint8_t>> &buffers);
// The real processor as a subject: its kept mask against its per-frame working buffers.
Subject subjectOf(std::shared_ptr<BrandBackgroundVideoProcessor> processor);

// The warm-up, the rounds on the worker and the verdict over the samples.
Result check(const Subject &subject, const qv::VideoFrame &frame, const Limits &limits = {});
// The whole check on a 64x48 brand picture and the square segmentation model.
Result run();

} // namespace VirtualBgSelfCheck
