#pragma once

#include "livekit/network/RtcDataChannel.h"
#include "livekit/network/RtcRuntime.h"
#include "platform/base/Executor.h"
#include "platform/base/Result.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace livekit::network {

// One PeerConnection whose events and completions arrive on an executor, with SDP and ICE
// candidates as the signalling carries them (candidates as RTCIceCandidateInit JSON). Use it on
// that executor only.
class RtcPeer final {
public:
    struct Handlers {
        std::function<void(const QString &candidateInit)> candidate;
        // A channel the remote side opened.
        std::function<void(std::unique_ptr<RtcDataChannel>)> dataChannel;
        std::function<void(bool connected)> connection; // connected, or failed / closed
        // A remote track arrived, or its sender stopped sending it.
        std::function<void(rtc::scoped_refptr<webrtc::RtpTransceiverInterface>)> track;
        std::function<void(rtc::scoped_refptr<webrtc::RtpReceiverInterface>)> trackRemoved;
    };
    using Edit = std::function<void(webrtc::SessionDescriptionInterface &)>;

    static qv::Result<std::unique_ptr<RtcPeer>> create(RtcRuntime &runtime, qv::Executor &where, Handlers handlers);
    ~RtcPeer();
    RtcPeer(const RtcPeer &) = delete;
    RtcPeer &operator=(const RtcPeer &) = delete;

    std::unique_ptr<RtcDataChannel> createDataChannel(const QString &label, bool ordered,
                                                      std::optional<int> maxRetransmits);
    // Creates an offer and sets it as the local description; answers its SDP.
    void offer(std::function<void(qv::Result<QString>)> done);
    // Sets a remote offer, creates the answer and sets it; answers the answer's SDP.
    void answer(const QString &remoteOffer, std::function<void(qv::Result<QString>)> done);
    // Applies the remote answer, after `edit` when given.
    void acceptAnswer(const QString &remoteAnswer, const Edit &edit, std::function<void(qv::Result<void>)> done);
    qv::Result<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>>
    addTransceiver(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track, const webrtc::RtpTransceiverInit &init);
    // The sender stops sending; the next offer says so.
    qv::Result<void> removeTrack(rtc::scoped_refptr<webrtc::RtpSenderInterface> sender);
    // Candidates that come before the remote description wait for it.
    void addRemoteCandidate(const QString &candidateInit);
    void close();

private:
    class Observer;
    explicit RtcPeer(qv::Executor &where);
    // A completion for CreateOffer/CreateAnswer that sets the result as the local description.
    rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver>
    thenSetLocal(const QString &what, std::function<void(qv::Result<QString>)> done);
    void setRemote(bool isOffer, const QString &sdp, const Edit &edit, std::function<void(qv::Result<void>)> done);
    void setLocal(std::unique_ptr<webrtc::SessionDescriptionInterface> description,
                  std::function<void(qv::Result<QString>)> done);
    void remoteDescriptionSet();

    qv::Executor &where_;
    std::shared_ptr<Observer> observer_;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc_;
    int dtlsHandshakeErrorsBefore_ = 0; // the process's count when this peer was made
    bool remoteSet_ = false;
    std::vector<QString> waitingCandidates_;
};

} // namespace livekit::network
