#pragma once

#include "platform/codec/VideoFrame.h"

#include <QByteArray>

#include <cstdint>

namespace Quorvane {

// Where each picture of an H.265 share is on its road, for a benchmark that times the steps: a
// share service given one calls it at every step, on the step's own thread, and does nothing more
// for it. Before the encoder a picture is known by the time stamp its capture stream gave it, in
// the encoder by the time stamp the encoder gets, and from its message on by key(message), which
// the relay can tell as well.
class ShareStepStamps {
public:
    virtual ~ShareStepStamps() = default;

    // The sender. The capture stream handed a picture over (capture queue); the encoder takes a
    // picture, as `encoderTimestampUs` (encode queue); the message of the picture the encoder
    // gave that time stamp goes to the transport (encode queue).
    virtual void grabbed(const qv::VideoFrame &picture) = 0;
    virtual void encoderIn(const qv::VideoFrame &picture, std::int64_t encoderTimestampUs) = 0;
    virtual void encoderOut(std::int64_t encoderTimestampUs, const QByteArray &message) = 0;

    // The receiver. A message came from the transport (its thread); its decode began, when the
    // pacer released it, and the decoder gave a picture for it (decode queue).
    virtual void received(const QByteArray &message) = 0;
    virtual void released(const QByteArray &message) = 0;
    virtual void decoded(const QByteArray &message) = 0;

    // A message's size and a hash of its last bytes, the end of its last slice's coded data,
    // which differ from one picture to the next.
    static std::uint64_t key(const QByteArray &message);
};

} // namespace Quorvane
