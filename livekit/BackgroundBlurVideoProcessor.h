#pragma once

#include "livekit/VideoRenderer.h"
#include "platform/base/KernelThreadPool.h"
#include "platform/base/SerialQueue.h"
#include "platform/vision/PersonSegmenter.h"

#include <memory>
#include <mutex>
#include <vector>

namespace livekit {

// Blurs what is behind the person in each camera frame and leaves the person as captured. The
// person mask comes from a PersonSegmenter on a queue of its own, one frame at a time, and is
// feathered and kept at the frame's size; process() never waits for it: a frame passes unchanged
// until a mask of its size exists, and then is blended with the latest one. I420, NV12 and BGRA
// frames are blurred in each plane (three box passes each way, close to a Gaussian, on up to four
// threads: the calling one and three of the processor's own), the background alone: each pixel
// weighted by how much background it is, so the person leaves no halo in the room.
//
// Quality, standard and high:
// - the model: the landscape network (256 x 144) for standard, the square one (256 x 256, almost
//   twice the rows of a 4:3 camera's mask) for high; modelFor() tells the caller which to load;
// - the blur: a box radius of 5 (Gaussian sigma about 5.5 px) for standard and of 12 (sigma about
//   12.5 px) for high at 480 rows, scaled with the frame's height; the chroma planes of YUV frames
//   at half that.
class BackgroundBlurVideoProcessor final : public VideoProcessor {
public:
    enum class Quality { standard, high };

    // The box passes each way that together make the blur's Gaussian.
    static constexpr int boxPasses = 3;

    static qv::vision::PersonSegmenter::Model modelFor(Quality quality);
    // The box radius of the luma (or BGRA) plane for a frame of `height` rows; at least 1.
    static int blurRadius(Quality quality, int height);

    BackgroundBlurVideoProcessor(std::shared_ptr<qv::vision::PersonSegmenter> segmenter, Quality quality);
    ~BackgroundBlurVideoProcessor() override;

    qv::VideoFrame process(const qv::VideoFrame &frame) override;

    Quality quality() const { return quality_; }

private:
    struct Mask;
    void segment(const qv::VideoFrame &frame); // on queue_

    const std::shared_ptr<qv::vision::PersonSegmenter> segmenter_;
    const Quality quality_;
    std::mutex lock_; // guards mask_, inFlight_ and loggedFailure_
    std::shared_ptr<const Mask> mask_;
    bool inFlight_ = false;
    bool loggedFailure_ = false;
    // Only process() uses these, on the capture thread.
    std::vector<std::uint16_t> weighted_;
    qv::KernelThreadPool pool_;
    qv::SerialQueue queue_ {QStringLiteral("livekit.backgroundblur.segmentation")};
};

} // namespace livekit
