#pragma once

// Ownership and error helpers for libavcodec's C types, shared by the codec sources.

#include "platform/base/Result.h"
#include "platform/codec/VideoCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <memory>

namespace qv::ffmpeg {

struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct BufferDeleter {
    void operator()(AVBufferRef *buffer) const { av_buffer_unref(&buffer); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferDeleter>;

// Keeps libavcodec's per-stream chatter (encoder statistics, stream notes) off standard error;
// errors still show. Process-wide, as libavutil's log level is; every codec opener calls it.
void quietLibraryLogs();

// libavutil's text for an AVERROR code.
QString errorText(int averror);

// An error of `domain` whose message ends with libavutil's text for `averror`, which it also
// carries as its status.
Error error(const QString &domain, CodecError code, const QString &what, int averror);

// The first VAAPI render node under /dev/dri that opens as a libavutil hardware device.
Result<BufferPtr> openVaapiDevice();

} // namespace qv::ffmpeg
