#pragma once

#include "platform/codec/VideoEncoderBackend.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The socket meeting's H.264 encoder on libx264: Main profile, no B-frames, a key frame at least
// every two seconds and on request, the average bitrate with at most twice it in any one second.
// Frames come out in AVCC form; the first output carries the stream's avcC record. Driven from one
// thread (the source's capture queue); the callbacks run there.
class MeetingVideoEncoder {
public:
    // bytes (AVCC), key frame, presentation time in ms, the avcC record on its first output only
    using FrameHandler = std::function<void(const QByteArray &, bool, std::int64_t, const std::optional<QByteArray> &)>;

    // Absent for an odd side, a side below 2, or when libx264 cannot open.
    static std::unique_ptr<MeetingVideoEncoder> create(int width, int height, int bitrate, int fps);

    FrameHandler onFrame;
    std::function<void(const QString &)> onError;

    // Submits one picture of the encoder's size; its time is the frame index over the rate.
    void encode(const qv::VideoFrame &picture);
    // The next submitted picture becomes a key frame. Callable from any thread.
    void setForceKey() { forceKey_ = true; }

private:
    MeetingVideoEncoder(std::unique_ptr<qv::VideoEncoderBackend> backend, int fps);

    std::unique_ptr<qv::VideoEncoderBackend> backend_;
    std::optional<QByteArray> avcC_;
    int fps_ = 1;
    std::int64_t frameIndex_ = 0;
    std::atomic<bool> forceKey_ {true};
};
