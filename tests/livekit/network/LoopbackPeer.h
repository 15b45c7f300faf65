#pragma once

// libwebrtc before Qt: Qt's "emit" keyword macro breaks libwebrtc's signals.
#include "livekit/network/media/MediaEngineDependencies.h"

#include <api/peer_connection_interface.h>
#include <api/stats/rtc_stats_report.h>
#include <functional>
#include <memory>
#include <mutex>
#include <rtc_base/thread.h>
#include <string>
#include <vector>

namespace livekit::network::test {

// One side of a call inside the test process, made as a room makes its own: its threads, a
// factory from makeMediaEngineDependencies() (or the dependencies given) and one peer
// connection. Descriptions are handed across by the test, with every candidate in them.
class LoopbackPeer final : public webrtc::PeerConnectionObserver {
public:
    using Edit = std::function<void(webrtc::SessionDescriptionInterface &)>;

    LoopbackPeer();
    explicit LoopbackPeer(MediaEngineDependencies dependencies);
    ~LoopbackPeer() override;

    bool ready() const { return connection_ != nullptr; }
    webrtc::PeerConnectionFactoryInterface &factory() { return *factory_; }
    webrtc::PeerConnectionInterface &connection() { return *connection_; }

    // Creates the offer (or, after a remote offer, the answer), applies it and returns it with
    // every candidate gathered; empty on failure.
    std::string describe(bool offer);
    // Applies the other side's description, after `edit` when given.
    bool accept(const std::string &text, bool offer, const Edit &edit = {});
    // This side offers, `answerer` answers; `editAnswer` sees the answer before this side applies it.
    bool call(LoopbackPeer &answerer, const Edit &editAnswer = {});
    const std::string &lastAccepted() const { return lastAccepted_; }

    // The current statistics; null when they did not come.
    rtc::scoped_refptr<const webrtc::RTCStatsReport> stats();
    // Transceivers the other side's tracks arrived on, in arrival order.
    std::vector<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> received();

    rtc::scoped_refptr<webrtc::AudioDeviceModule> module;

private:
    bool apply(webrtc::SessionDescriptionInterface *description, bool local);

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface *) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override;
    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;

    std::unique_ptr<rtc::Thread> network_;
    std::unique_ptr<rtc::Thread> worker_;
    std::unique_ptr<rtc::Thread> signaling_;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection_;
    std::atomic<bool> gathered_ {false};
    std::string lastAccepted_;
    std::mutex lock_;
    std::vector<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> received_;
};

} // namespace livekit::network::test
