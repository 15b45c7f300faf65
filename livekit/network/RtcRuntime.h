#pragma once

#include "platform/base/Result.h"

#include <api/peer_connection_interface.h>
#include <memory>
#include <rtc_base/thread.h>

namespace livekit::network {

// One libwebrtc stack: its own network, worker and signalling threads and the
// PeerConnectionFactory over them. Each room has one, so rooms share no WebRTC state.
class RtcRuntime final {
public:
    // `useLoopback` lets ICE gather on the loopback interface, which libwebrtc skips by default;
    // a server on this machine is reachable only there.
    static qv::Result<std::unique_ptr<RtcRuntime>> create(bool useLoopback);
    ~RtcRuntime();
    RtcRuntime(const RtcRuntime &) = delete;
    RtcRuntime &operator=(const RtcRuntime &) = delete;

    qv::Result<rtc::scoped_refptr<webrtc::PeerConnectionInterface>>
    createPeerConnection(webrtc::PeerConnectionObserver &observer);
    // Where the room's tracks and their sources are made.
    webrtc::PeerConnectionFactoryInterface &factory() { return *factory_; }
    // Where the PeerConnections' objects that have no thread-safe proxy are used.
    rtc::Thread &signalingThread() { return *signaling_; }
    // How many DTLS handshakes of this process's PeerConnections have failed so far.
    static int dtlsHandshakeErrors();

private:
    RtcRuntime() = default;

    std::unique_ptr<rtc::Thread> network_;
    std::unique_ptr<rtc::Thread> worker_;
    std::unique_ptr<rtc::Thread> signaling_;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> audioDevice_;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
};

} // namespace livekit::network
