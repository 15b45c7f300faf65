#pragma once

#include "platform/vision/PersonSegmenter.h"
#include "platform/vision/SegmentationGraph.h"

#include <mutex>

namespace qv::vision {

// PersonSegmenter on the selfie segmentation network: the picture is scaled to the network's
// input, RGB in 0..1; its person probability is scaled back to the picture's size.
class SelfieSegmenter final : public PersonSegmenter {
public:
    explicit SelfieSegmenter(std::unique_ptr<SegmentationGraph> graph);

    Result<QImage> segment(const QImage &picture) override;

private:
    std::mutex lock_; // one run of the graph at a time: its tensors are reused
    std::unique_ptr<SegmentationGraph> graph_;
};

} // namespace qv::vision
