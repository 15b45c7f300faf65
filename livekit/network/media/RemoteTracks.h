#pragma once

// libwebrtc before Qt: Qt's "emit" keyword macro breaks libwebrtc's signals.
#include "livekit/network/media/RendererSink.h"

#include <QString>

#include <api/media_stream_interface.h>
#include <api/rtp_transceiver_interface.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <rtc_base/thread.h>

namespace livekit::network {

// The tracks the server sends on the subscriber PeerConnection. Each arrives in a stream named
// "<participant sid>|<track sid>"; video frames go, decoded, to `deliver` with the track's sid.
// Used on the session's queue; `deliver` runs on libwebrtc's decoding threads until clear().
class RemoteTracks final {
public:
    using Deliver = std::function<void(const QString &trackSid, const qv::VideoFrame &frame)>;

    struct Arrival {
        QString participantSid;
        QString trackSid;
    };

    // `signaling` is the PeerConnection's signalling thread, where the volume is set.
    RemoteTracks(rtc::Thread &signaling, Deliver deliver);
    ~RemoteTracks();
    RemoteTracks(const RemoteTracks &) = delete;
    RemoteTracks &operator=(const RemoteTracks &) = delete;

    // A track arrived; nothing when it is not named as the server names its tracks.
    std::optional<Arrival> arrived(const rtc::scoped_refptr<webrtc::RtpTransceiverInterface> &transceiver);
    // Its sender stopped; the track it carried, if it was one of these.
    std::optional<Arrival> removed(const rtc::scoped_refptr<webrtc::RtpReceiverInterface> &receiver);
    // 0 to 1 of the sound as received.
    void setVolume(const QString &trackSid, double volume);
    // No frame is delivered once it returns.
    void clear();

private:
    struct Received {
        Arrival names;
        rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver;
        std::unique_ptr<RendererSink> sink; // video only
    };

    void detach(Received &received);

    rtc::Thread &signaling_;
    const Deliver deliver_;
    std::map<QString, Received> received_; // by track sid
};

} // namespace livekit::network
