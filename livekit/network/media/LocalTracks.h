#pragma once

// libwebrtc before Qt: Qt's "emit" keyword macro breaks libwebrtc's signals.
#include "livekit/core/RoomTransport.h"
#include "livekit/network/RtcPeer.h"
#include "livekit/network/media/VideoSources.h"

#include <api/media_stream_interface.h>
#include <api/peer_connection_interface.h>
#include <api/rtp_transceiver_interface.h>
#include <map>
#include <optional>

namespace livekit::network {

// The media of the local tracks on the publisher PeerConnection: a transceiver per track, sent
// as its publish request plans, and the video source (in `sources`) its captured frames go into.
// Used on the session's queue.
class LocalTracks final {
public:
    LocalTracks(webrtc::PeerConnectionFactoryInterface &factory, RtcPeer &publisher, VideoSources &sources);
    ~LocalTracks();
    LocalTracks(const LocalTracks &) = delete;
    LocalTracks &operator=(const LocalTracks &) = delete;

    // Starts sending the track the server accepted as `sid`; `cid` names it in the offer, which
    // is how the server tells the tracks apart. The PeerConnection needs a new offer after it.
    qv::Result<void> add(const QString &sid, const QString &cid, const detail::PublishRequest &request);
    // A muted track sends nothing (video) or silence (audio).
    void setMuted(const QString &sid, bool muted);
    // Stops sending the track; false when there was no such track. The next offer says so.
    bool remove(const QString &sid);
    // Opus in the answer's audio sections is set as each audio track plans (DTX).
    void applyTo(webrtc::SessionDescriptionInterface &answer) const;

private:
    struct Sent {
        rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver;
        rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track;
        std::optional<detail::AudioPublishPlan> audio;
    };

    qv::Result<rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>>
    makeTrack(const QString &cid, const detail::PublishRequest &request, rtc::scoped_refptr<FrameVideoSource> &source);

    webrtc::PeerConnectionFactoryInterface &factory_;
    RtcPeer &publisher_;
    VideoSources &sources_;
    std::map<QString, Sent> sent_; // by sid
};

} // namespace livekit::network
