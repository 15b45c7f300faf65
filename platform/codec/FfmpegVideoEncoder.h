#pragma once

#include "platform/codec/AvFrameBridge.h"
#include "platform/codec/VideoEncoderBackend.h"

#include <QByteArray>

namespace qv {

// Which libavcodec encoder a backend runs and how it is tuned.
struct FfmpegEncoderSetup {
    const char *encoderName = nullptr; // "libx264", "hevc_vaapi"
    const char *preset = nullptr;      // the x264 / x265 speed preset; none for VAAPI
    bool vaapi = false;
    bool dynamicBitrate = false;
    // libx265's threading settings ("x265-params"), for H.265 without VAAPI. libx265 hands each
    // picture back from the call that took it in only on its zero-latency road, which it takes
    // with one frame thread, one slice, no B-frames and no lookahead: more frame threads or slices
    // hold a picture back, whatever the other settings (lookahead slices, pools, the zerolatency
    // tune), and that picture of delay cost more glass to glass than the faster encode saved. The
    // parallelism inside one picture is its wavefront rows.
    const char *x265Params = "frame-threads=1";
};

// The "x265-params" libx265 opens with for `config`: quiet logs, a pool of one worker per CPU the
// process may run on (libx265 counts every CPU of the machine), 16-pixel CTUs where the stream
// stays below level 5, then the setup's own settings (which may override them). The ultrafast
// preset codes 32-pixel CTUs; 16-pixel ones give a picture twice the wavefront rows to encode side
// by side, and shorter ramps at the top and bottom of the wavefront: at 1080p a tenth to a sixth
// less time per picture, at the same bit rate and no lower PSNR, for about a millisecond more at
// the receiver's decoder. From level 5 on the profile allows only 32 and 64, and libx265 refuses
// or marks the stream as of no profile. Level 4.1 holds pictures up to 2,228,224 samples,
// 133,693,440 samples a second and 20 Mbit/s (Main tier).
QByteArray x265Parameters(const FfmpegEncoderSetup &setup, const VideoEncoderConfig &config);

// Threads an encoder runs a picture on. x264's sliced threads (its zero-latency mode) stop paying
// off past about eight slices: at 1080p its automatic count (one and a half per core) took more
// than twice as long per picture on a 15-core machine as eight did.
int encoderThreadCount();

// An encoder backend over libavcodec, set for live video: no B-frames, zero-latency tuning,
// keyframes on request, in-band parameter sets.
class FfmpegVideoEncoder final : public VideoEncoderBackend {
public:
    // Whether the encoder is built into libavcodec and, for VAAPI, a device opens.
    static Result<void> probe(const FfmpegEncoderSetup &setup);
    static Result<std::unique_ptr<VideoEncoderBackend>> create(const FfmpegEncoderSetup &setup,
                                                               const VideoEncoderConfig &config);

    Result<std::vector<EncodedVideoFrame>> encode(const VideoFrame &frame) override;
    void requestKeyframe() override;
    Result<void> setBitrate(int bitrateBps) override;

private:
    FfmpegVideoEncoder(const FfmpegEncoderSetup &setup, const VideoEncoderConfig &config);
    Result<void> open();
    // The picture as the encoder takes it: shared when the format fits, converted otherwise,
    // uploaded to the GPU for VAAPI.
    Result<ffmpeg::FramePtr> prepare(const VideoFrame &frame);
    Result<std::vector<EncodedVideoFrame>> drain();

    FfmpegEncoderSetup setup_;
    VideoEncoderConfig config_;
    ffmpeg::BufferPtr device_;
    ffmpeg::ContextPtr context_;
    ffmpeg::PacketPtr packet_;
    ffmpeg::FrameConverter converter_;
    ffmpeg::FramePtr converted_;                     // the buffer pictures are converted into, reused
    AVPixelFormat inputFormat_ = AV_PIX_FMT_YUV420P; // what the encoder (or the upload) takes
    bool keyframeRequested_ = false;
};

} // namespace qv
