#pragma once

#include "platform/base/Result.h"
#include "platform/vision/SegmentationKernels.h"

#include <QByteArray>

#include <memory>
#include <span>
#include <vector>

namespace qv::vision {

// The segmentation network of a .tflite model file, ready to run: its operators checked against
// the kernels we have, fp16 weights expanded once, every tensor's shape worked out and compared
// with the file's, all buffers allocated (shared by tensors whose lives do not overlap). Not safe
// for two run() calls at once.
class SegmentationGraph {
public:
    // Fails, naming the cause, for a file that is not a valid model, has an operator or option
    // the kernels do not implement ("unsupported operator TANH"), or whose shapes do not add up.
    static Result<std::unique_ptr<SegmentationGraph>> load(const QByteArray &file);

    ~SegmentationGraph();
    SegmentationGraph(const SegmentationGraph &) = delete;
    SegmentationGraph &operator=(const SegmentationGraph &) = delete;

    // The single input, [h][w][3] RGB in 0..1, and the single output, [h][w][1].
    kernels::Shape inputShape() const;
    kernels::Shape outputShape() const;
    std::span<float> input();
    std::span<const float> output() const;

    void run();

private:
    struct Tensor;
    struct Step;
    SegmentationGraph();
    void allocate();

    std::vector<Tensor> tensors_;
    std::vector<Step> steps_;
    int input_ = -1;
    int output_ = -1;
    std::vector<std::vector<float>> arena_; // the computed tensors' buffers, on the heap
};

} // namespace qv::vision
