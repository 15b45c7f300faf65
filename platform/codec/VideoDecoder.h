#pragma once

#include "platform/base/Result.h"
#include "platform/codec/VideoCodec.h"
#include "platform/codec/VideoFrame.h"

#include <memory>
#include <span>
#include <vector>

namespace qv {

// An H.264 or H.265 decoder over libavcodec, on a VAAPI device when one opens and in software
// otherwise. Pictures come out as soon as they are complete (no reordering delay for streams
// without B-frames) and share the decoder's planes. Not thread-safe: one owner drives it.
class VideoDecoder {
public:
    enum class Acceleration { HardwareIfPresent, SoftwareOnly };

    static Result<std::unique_ptr<VideoDecoder>> create(VideoCodec codec,
                                                        Acceleration acceleration = Acceleration::HardwareIfPresent);
    ~VideoDecoder();

    // libavcodec's status (0 when accepted) for opening a software decoder on these parameter sets
    // in Annex B form, with every parse error fatal: whether a stream they describe can be decoded.
    static int parameterSetStatus(VideoCodec codec, std::span<const std::uint8_t> annexB);

    // Decodes one access unit in Annex B form; the pictures it completes carry `timestampUs`
    // of the unit they came from. A corrupt unit is an InvalidInput error and the decoder
    // carries on with the next one.
    Result<std::vector<VideoFrame>> decode(std::span<const std::uint8_t> data, std::int64_t timestampUs);
    // Forgets every picture and reference, as at the start of a stream: the next unit is to be a
    // random-access picture. Pictures not yet out are dropped.
    void flush();

    // Error lines libavcodec has logged for this decoder: a damaged stream (a missing reference
    // picture, a repeated one) is reported there even when decode() succeeds.
    std::int64_t reportedErrors() const;
    QString lastReportedError() const;

    bool isHardware() const;
    VideoCodec codec() const { return codec_; }

private:
    struct State;
    explicit VideoDecoder(VideoCodec codec);

    VideoCodec codec_;
    std::unique_ptr<State> state_;
};

} // namespace qv
