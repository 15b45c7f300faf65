/*
 * Feeds pictures to a libx264 backend and hands its output on as AVCC frames through callbacks.
 * Creation settles the configuration and fails with a null pointer; after that, each picture gets
 * a time from a running index, is encoded at once, and its output is repackaged before delivery. A
 * failed picture is reported through the error callback and the encoder stays usable for the next.
 */
#include "app/Meeting/Media/MeetingVideoEncoder.h"

#include "app/Meeting/Media/MeetingProtocol.h"
#include "platform/codec/EncoderRegistry.h"

#include <cmath>

std::unique_ptr<MeetingVideoEncoder> MeetingVideoEncoder::create(int width, int height, int bitrate, int fps)
{
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0)
        return nullptr;
    // Zero and negative rates become 1, which also keeps the division by fps_ in encode() valid.
    const int rate = fps >= 2 ? fps : 1;
    for (const qv::EncoderDescriptor &entry : qv::encoderRegistry()) {
        if (entry.id != QLatin1String("libx264"))
            continue;
        qv::VideoEncoderConfig config;
        config.codec = qv::VideoCodec::H264;
        config.width = width;
        config.height = height;
        config.frameRate = rate;
        config.bitrateBps = bitrate;
        // Counted in frames: at 30 fps this is 60, two seconds' worth.
        config.keyframeInterval = 2 * rate;
        config.profile = qv::H264Profile::main;
        config.peakRateFactor = 2;
        auto backend = entry.create(config);
        if (!backend.ok())
            return nullptr;
        return std::unique_ptr<MeetingVideoEncoder>(new MeetingVideoEncoder(std::move(backend.value()), rate));
    }
    return nullptr;
}

MeetingVideoEncoder::MeetingVideoEncoder(std::unique_ptr<qv::VideoEncoderBackend> backend, int fps)
    : backend_(std::move(backend))
    , fps_(fps)
{}

void MeetingVideoEncoder::encode(const qv::VideoFrame &picture)
{
    // Advances even if encoding fails, so a lost picture leaves a gap in time instead of shifting
    // later ones.
    const std::int64_t index = frameIndex_++;
    qv::VideoFrame timed = picture;
    // Replaces the picture's own timestamp. Multiplying before dividing keeps rounding from adding
    // up: at 30 fps, index 2 gives 66666 µs, delivered as 67 ms.
    timed.setTimestampUs(index * 1'000'000 / fps_);
    // Reads and clears in one atomic step, so a request arriving from another thread meanwhile
    // stays set for the next picture.
    if (forceKey_.exchange(false))
        backend_->requestKeyframe();
    auto encoded = backend_->encode(timed);
    if (!encoded.ok()) {
        if (onError)
            onError(QStringLiteral("编码失败(%1)").arg(encoded.error().code));
        return;
    }
    for (const qv::EncodedVideoFrame &frame : encoded.value()) {
        if (frame.data.empty())
            continue;
        const QByteArray annexB(reinterpret_cast<const char *>(frame.data.data()), qsizetype(frame.data.size()));
        const QByteArray avcc = MeetingProtocol::annexBToAVCC(annexB);
        std::optional<QByteArray> record;
        // Until a record can be built, each later output tries again; afterwards record stays
        // empty.
        if (!avcC_) {
            if (const auto sets = MeetingProtocol::parameterSets(avcc)) {
                if (const auto description = MeetingProtocol::formatDescription(sets->sps, sets->pps))
                    record = MeetingProtocol::avcC(*description);
            }
            avcC_ = record;
        }
        const bool key = MeetingProtocol::containsIDR(avcc) || frame.keyframe;
        // Exact: frame n is presented at n / fps seconds, halves rounded away from zero.
        const std::int64_t ms = std::llround(double(frame.timestampUs) / 1000.0);
        if (onFrame)
            onFrame(avcc, key, ms, record);
    }
}
