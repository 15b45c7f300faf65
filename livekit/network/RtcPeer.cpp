/*
 * Wraps one libwebrtc PeerConnection so that events and completions, which libwebrtc reports on
 * its own threads, run as tasks posted through the observer to the peer's executor. Making an
 * offer or answer is a chain: create the description, set it as the local one, then give its SDP
 * to the caller. Events that carry libwebrtc objects wait in a queue of the observer, so that
 * closing can release them while libwebrtc's threads still run. Remote candidates wait until a
 * remote description is set. Closing goes in a fixed order: detach the observer, close the
 * connection, drop what is still held.
 */
#include "livekit/network/RtcPeer.h"

#include "livekit/network/ExecutorBridge.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"

#include <api/jsep.h>
#include <deque>
#include <limits>
#include <mutex>
#include <pc/session_description.h>
#include <vector>

namespace livekit::network {
namespace {

// Code 3 marks an operation that libwebrtc refused; setRemote() uses 4 for SDP that does not
// parse, so callers can tell the two apart. `what` precedes libwebrtc's text, as in "cannot add
// the track: ...".
qv::Error rtcError(const QString &what, const webrtc::RTCError &error)
{
    return {QStringLiteral("WebRTC"), 3, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(error.message()))};
}

// Copies the candidate into a JSON string of its own, so the posted event refers to nothing that
// libwebrtc owns. A dump that failed would give an empty string.
QString candidateInit(const webrtc::IceCandidateInterface &candidate)
{
    std::string line;
    candidate.ToString(&line);
    const qv::json::Json init {
        {"candidate", line}, {"sdpMid", candidate.sdp_mid()}, {"sdpMLineIndex", candidate.sdp_mline_index()}};
    // libwebrtc's candidate lines are ASCII, so the dump does not fail.
    const auto text = qv::json::dump(init);
    return text ? qv::json::toQString(*text) : QString();
}

// The observers are not final: libwebrtc derives its reference-counted wrappers from them.
class CreateObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    explicit CreateObserver(
        std::function<void(webrtc::RTCErrorOr<std::unique_ptr<webrtc::SessionDescriptionInterface>>)> done)
        : done_(std::move(done))
    {}
    void OnSuccess(webrtc::SessionDescriptionInterface *description) override
    {
        // libwebrtc hands over ownership with the raw pointer, so it is wrapped at once and is
        // freed even when the callback drops it.
        done_(std::unique_ptr<webrtc::SessionDescriptionInterface>(description));
    }
    void OnFailure(webrtc::RTCError error) override { done_(std::move(error)); }

private:
    // Takes both outcomes: OnSuccess passes the description, OnFailure the error, so the callback
    // has to test ok() before it takes the value.
    std::function<void(webrtc::RTCErrorOr<std::unique_ptr<webrtc::SessionDescriptionInterface>>)> done_;
};

// Turns libwebrtc's completion into a function call. The error is passed on success too, with ok()
// true.
class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface {
public:
    explicit SetLocalObserver(std::function<void(webrtc::RTCError)> done)
        : done_(std::move(done))
    {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { done_(std::move(error)); }

private:
    std::function<void(webrtc::RTCError)> done_;
};

class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface {
public:
    explicit SetRemoteObserver(std::function<void(webrtc::RTCError)> done)
        : done_(std::move(done))
    {}
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { done_(std::move(error)); }

private:
    std::function<void(webrtc::RTCError)> done_;
};

// Never destroyed, like the PeerConnections it holds and those that point at what it holds.
void keepForEver(std::shared_ptr<void> kept)
{
    // Peers may close on different executors at once, and they share this one list.
    static std::mutex lock;
    // Allocated and never deleted, so no static destructor releases the kept objects at process
    // exit.
    static auto *held = new std::vector<std::shared_ptr<void>>;
    std::lock_guard guard(lock);
    held->push_back(std::move(kept));
}

} // namespace

// Receives libwebrtc's events on its signalling thread and calls the handlers only from posted
// tasks. Events reduced to plain values go through post(); those that carry reference-counted
// libwebrtc objects go through hold().
class RtcPeer::Observer final : public ExecutorBridge<RtcPeer>, public webrtc::PeerConnectionObserver {
public:
    Observer(RtcPeer *owner, qv::Executor &where, Handlers handlers)
        : ExecutorBridge(owner, where)
        , handlers_(std::move(handlers))
    {}

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface *candidate) override
    {
        // The candidate is valid only during this callback, so its text is made here and not in
        // the task.
        post([this, init = candidateInit(*candidate)](RtcPeer &) {
            if (handlers_.candidate)
                handlers_.candidate(init);
        });
    }
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override
    {
        // The RtcDataChannel is built inside the task, on the executor, because it may be used
        // only there.
        hold([this, channel](RtcPeer &peer) {
            if (handlers_.dataChannel)
                handlers_.dataChannel(std::make_unique<RtcDataChannel>(channel, peer.where_));
        });
    }
    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override
    {
        using State = webrtc::PeerConnectionInterface::PeerConnectionState;
        // The other states are steps on the way or may pass by themselves: connected,
        // disconnected, connected reaches the handler as true and true, with nothing for the gap.
        if (state != State::kConnected && state != State::kFailed && state != State::kClosed)
            return;
        post([this, connected = state == State::kConnected](RtcPeer &) {
            if (handlers_.connection)
                handlers_.connection(connected);
        });
    }

    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override
    {
        hold([this, transceiver](RtcPeer &) {
            if (handlers_.track)
                handlers_.track(transceiver);
        });
    }
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override
    {
        hold([this, receiver](RtcPeer &) {
            if (handlers_.trackRemoved)
                handlers_.trackRemoved(receiver);
        });
    }

    // Drops the held events; libwebrtc's objects in them are released here, while their threads run.
    void dropHeld()
    {
        // Tasks that hold() posted earlier may still run after this; they find the queue empty and
        // return.
        std::lock_guard guard(heldLock_);
        held_.clear();
    }

private:
    // An event that carries libwebrtc objects waits here rather than in the executor's queue: a
    // queued one could outlive the PeerConnection's threads, and releasing those objects needs them.
    void hold(std::function<void(RtcPeer &)> event)
    {
        {
            std::lock_guard guard(heldLock_);
            held_.push_back(std::move(event));
        }
        // One task is posted for one held event, and a task takes the front of the queue rather
        // than an event of its own. With tracks A and B held, the first task delivers A and the
        // second B, so arrival order is kept. The event is queued before the post, so the task
        // cannot run ahead of it.
        post([this](RtcPeer &peer) {
            std::function<void(RtcPeer &)> next;
            {
                std::lock_guard guard(heldLock_);
                if (held_.empty())
                    return;
                next = std::move(held_.front());
                held_.pop_front();
            }
            // Runs with the lock released: a handler may call into libwebrtc and wait for the
            // signalling thread, which could itself be waiting for this lock in hold().
            next(peer);
        });
    }

    const Handlers handlers_; // called on the executor only
    std::mutex heldLock_;
    // Filled on libwebrtc's thread and emptied on the executor or by dropHeld(), so touch it only
    // under heldLock_.
    std::deque<std::function<void(RtcPeer &)>> held_;
};

RtcPeer::RtcPeer(qv::Executor &where)
    : where_(where)
{}

// On failure the half-built peer is destroyed on return, and close() then runs with pc_ null,
// which it allows for. The observer has to exist already at that point, since close() uses it
// unchecked.
qv::Result<std::unique_ptr<RtcPeer>> RtcPeer::create(RtcRuntime &runtime, qv::Executor &where, Handlers handlers)
{
    std::unique_ptr<RtcPeer> peer(new RtcPeer(where));
    // Read before the PeerConnection exists, so a handshake that fails at any time in its life
    // shows up as a difference in close().
    peer->dtlsHandshakeErrorsBefore_ = RtcRuntime::dtlsHandshakeErrors();
    peer->observer_ = std::make_shared<Observer>(peer.get(), where, std::move(handlers));
    // The PeerConnection keeps a plain pointer to the observer, so the observer is made first and
    // must outlive it.
    auto pc = runtime.createPeerConnection(*peer->observer_);
    if (!pc)
        return pc.error();
    peer->pc_ = pc.value();
    return peer;
}

RtcPeer::~RtcPeer()
{
    close();
}

// May run twice, since the destructor calls it as well: the second time pc_ is null and the middle
// part is skipped. The other operations use pc_ unchecked, so none of them may follow a close().
void RtcPeer::close()
{
    // Comes before Close(), which can itself report events to the observer; those arrive after the
    // detach.
    observer_->detach();
    if (pc_) {
        pc_->Close(); // its transports are gone when it returns: no handshake fails after this
        // libwebrtc (this version) reports a failed DTLS handshake through a weak pointer to the
        // PeerConnection that it checks on the network thread, which binds the pointer there;
        // destroying the PeerConnection, on the signalling thread, then aborts the process in a
        // DCHECK ("WeakPtrs must be invalidated on the same sequence"). A closed PeerConnection
        // that may have seen one is therefore kept, never destroyed: the handshake error counter
        // is process-wide, so this keeps every peer that lived while a handshake failed.
        if (RtcRuntime::dtlsHandshakeErrors() != dtlsHandshakeErrorsBefore_) {
            // With a count of 2 at creation and 3 now, this peer is kept. release() gives up the
            // pointer without dropping its reference and the empty deleter never drops it either,
            // so the PeerConnection's reference count cannot reach zero.
            quorvaneDebugLog(QStringLiteral("room: a PeerConnection whose DTLS handshake may have failed is kept"));
            // Held where a leak check finds it: kept on purpose, not lost.
            keepForEver(std::shared_ptr<void>(pc_.release(), [](void *) {}));
            keepForEver(observer_); // the kept PeerConnection still points at it
        }
    }
    // Already null if the PeerConnection was kept. Otherwise this drops the peer's reference while
    // observer_, which the PeerConnection points at, is still alive.
    pc_ = nullptr;
    observer_->dropHeld(); // what Close() reported too
}

// Returns null when libwebrtc refuses the channel; the reason is not passed on.
std::unique_ptr<RtcDataChannel> RtcPeer::createDataChannel(const QString &label, bool ordered,
                                                           std::optional<int> maxRetransmits)
{
    webrtc::DataChannelInit init;
    init.ordered = ordered;
    // Left unset, the channel is reliable. A value of 0 is different: a message is sent once and
    // never again.
    if (maxRetransmits)
        init.maxRetransmits = *maxRetransmits;
    auto made = pc_->CreateDataChannelOrError(label.toStdString(), &init);
    if (!made.ok())
        return nullptr;
    return std::make_unique<RtcDataChannel>(made.MoveValue(), where_);
}

rtc::scoped_refptr<webrtc::CreateSessionDescriptionObserver>
RtcPeer::thenSetLocal(const QString &what, std::function<void(qv::Result<QString>)> done)
{
    // Captures the observer and not the peer, because libwebrtc may finish when the peer is gone.
    // The peer is reached only through the argument of the posted task.
    return rtc::make_ref_counted<CreateObserver>([observer = observer_, what, done](auto result) {
        // The result holds a unique_ptr and cannot be copied; the shared_ptr makes the closure
        // copyable, as a std::function requires.
        observer->post([what, done, result = std::make_shared<decltype(result)>(std::move(result))](RtcPeer &peer) {
            if (!result->ok())
                done(rtcError(QStringLiteral("cannot create %1").arg(what), result->error()));
            else
                peer.setLocal(result->MoveValue(), done);
        });
    });
}

void RtcPeer::offer(std::function<void(qv::Result<QString>)> done)
{
    pc_->CreateOffer(thenSetLocal(QStringLiteral("an offer"), std::move(done)).get(),
                     webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
}

// Three steps in sequence: set the remote offer, create the answer, set it as the local
// description. A failure in one of them ends the chain and reaches `done` as its error.
void RtcPeer::answer(const QString &remoteOffer, std::function<void(qv::Result<QString>)> done)
{
    setRemote(true, remoteOffer, {}, [this, done](qv::Result<void> set) {
        if (!set) {
            done(set.error());
            return;
        }
        // libwebrtc creates an answer only once a remote offer is set, hence the call from within
        // the completion.
        pc_->CreateAnswer(thenSetLocal(QStringLiteral("an answer"), done).get(),
                          webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
    });
}

void RtcPeer::acceptAnswer(const QString &remoteAnswer, const Edit &edit, std::function<void(qv::Result<void>)> done)
{
    setRemote(false, remoteAnswer, edit, std::move(done));
}

// The remote side learns of the new transceiver only through the next offer and answer, which the
// caller has to start.
qv::Result<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>>
RtcPeer::addTransceiver(rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track,
                        const webrtc::RtpTransceiverInit &init)
{
    auto added = pc_->AddTransceiver(std::move(track), init);
    if (!added.ok())
        return rtcError(QStringLiteral("cannot add the track"), added.error());
    return added.MoveValue();
}

qv::Result<void> RtcPeer::removeTrack(rtc::scoped_refptr<webrtc::RtpSenderInterface> sender)
{
    const webrtc::RTCError removed = pc_->RemoveTrackOrError(std::move(sender));
    if (!removed.ok())
        return rtcError(QStringLiteral("cannot remove the track"), removed);
    return {};
}

// Second step of both offer() and answer(). An answer is made passive on all its transports; an
// offer keeps the role libwebrtc gave it.
void RtcPeer::setLocal(std::unique_ptr<webrtc::SessionDescriptionInterface> description,
                       std::function<void(qv::Result<QString>)> done)
{
    // Answering passive lets the offering side start the DTLS handshake when it is ready: a hello
    // sent first reaches a side not yet listening and is sent again only a second later.
    if (description->GetType() == webrtc::SdpType::kAnswer)
        for (auto &info : description->description()->transport_infos())
            info.description.connection_role = cricket::CONNECTIONROLE_PASSIVE;
    // Taken before the description is moved away below, and after the role change, so the remote
    // side reads the same role that is set here. Candidates gathered later are not in this text;
    // they go out through the candidate handler.
    std::string sdp;
    description->ToString(&sdp);
    auto set = [observer = observer_, done, sdp = QString::fromStdString(sdp)](webrtc::RTCError error) {
        observer->post([done, sdp, error = std::move(error)](RtcPeer &) {
            if (!error.ok())
                done(rtcError(QStringLiteral("cannot set the local description"), error));
            else
                done(sdp);
        });
    };
    pc_->SetLocalDescription(std::move(description), rtc::make_ref_counted<SetLocalObserver>(std::move(set)));
}

// `done` can run in two ways: within this call when the SDP does not parse, otherwise later from a
// posted task. Callers must be ready for both.
void RtcPeer::setRemote(bool isOffer, const QString &sdp, const Edit &edit, std::function<void(qv::Result<void>)> done)
{
    webrtc::SdpParseError parseError;
    auto description = webrtc::CreateSessionDescription(isOffer ? webrtc::SdpType::kOffer : webrtc::SdpType::kAnswer,
                                                        sdp.toStdString(), &parseError);
    if (!description) {
        done(qv::Error {
            QStringLiteral("WebRTC"), 4,
            QStringLiteral("unparsable remote description: %1").arg(QString::fromStdString(parseError.description))});
        return;
    }
    // Changes the parsed description before libwebrtc sees it. `edit` runs within this call and is
    // not kept.
    if (edit)
        edit(*description);
    auto set = [observer = observer_, done](webrtc::RTCError error) {
        observer->post([done, error = std::move(error)](RtcPeer &peer) {
            if (!error.ok()) {
                done(rtcError(QStringLiteral("cannot set the remote description"), error));
                return;
            }
            // Waiting candidates go in before `done` runs, so in answer() they are handed over
            // before the answer is created.
            peer.remoteDescriptionSet();
            done({});
        });
    };
    pc_->SetRemoteDescription(std::move(description), rtc::make_ref_counted<SetRemoteObserver>(std::move(set)));
}

void RtcPeer::remoteDescriptionSet()
{
    // Set before the loop: otherwise addRemoteCandidate() would put the candidates back in the
    // waiting list. It is never reset, so later descriptions find that list empty.
    remoteSet_ = true;
    for (const QString &init : std::exchange(waitingCandidates_, {}))
        addRemoteCandidate(init);
}

// With two candidates before the first remote description, both wait and are added in arrival
// order once it is set; a third one after that goes straight in. A candidate that cannot be read
// is logged and dropped and does not end the session.
void RtcPeer::addRemoteCandidate(const QString &init)
{
    if (!remoteSet_) {
        waitingCandidates_.push_back(init);
        return;
    }
    const auto object = qv::json::parse(init.toUtf8());
    if (!object || !object->is_object()) {
        quorvaneDebugLog(QStringLiteral("room: ICE candidate that is not a JSON object dropped"));
        return;
    }
    const std::string line = qv::json::string(*object, "candidate").value_or(std::string());
    if (line.empty())
        return; // the end-of-candidates marker
    // A missing index counts as 0, and so does one outside the range of int: -1 and 3000000000
    // both become 0 instead of being cut to some other number.
    const auto index = qv::json::int64(*object, "sdpMLineIndex").value_or(0);
    webrtc::SdpParseError parseError;
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        qv::json::string(*object, "sdpMid").value_or(std::string()),
        index >= 0 && index <= std::numeric_limits<int>::max() ? int(index) : 0, line, &parseError));
    if (!candidate) {
        quorvaneDebugLog(QStringLiteral("room: unparsable ICE candidate dropped: %1")
                             .arg(QString::fromStdString(parseError.description)));
        return;
    }
    // The result is ignored: a refused candidate costs one possible path, and others may still
    // connect.
    pc_->AddIceCandidate(std::move(candidate), [](webrtc::RTCError) {});
}

} // namespace livekit::network
