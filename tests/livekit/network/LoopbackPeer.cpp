/*
 * Runs one end of a libwebrtc peer connection on threads of its own and turns its asynchronous
 * negotiation into blocking calls. Results arrive on the signaling thread, where observers store
 * them in atomics or under a lock, and the calling thread polls for them. A call passes through
 * describe, accept, describe and accept, alternating between the two peers, and stops at the first
 * step that fails. Check ready() first, since the other methods use the connection without testing
 * it.
 */
#include "tests/livekit/network/LoopbackPeer.h"

#include "tests/fixtures/Wait.h"

#include <api/make_ref_counted.h>
#include <api/stats/rtc_stats_collector_callback.h>
#include <atomic>

namespace livekit::network::test {
namespace {

using namespace std::chrono_literals;

// Limits one wait, not a whole call. describe() waits up to three times (create, apply, gather)
// and accept() once, so a call() can make eight waits.
constexpr auto kWait = 60s;

// Not final: rtc::make_ref_counted derives from these.
class DescriptionCreated : public webrtc::CreateSessionDescriptionObserver {
public:
    void OnSuccess(webrtc::SessionDescriptionInterface *description) override
    {
        // Stored before `answered`, so a poller that sees the flag also sees the pointer. A
        // failure leaves it null, which is how describe() tells the two apart.
        created = description;
        answered = true;
    }
    void OnFailure(webrtc::RTCError) override { answered = true; }
    std::atomic<webrtc::SessionDescriptionInterface *> created {nullptr};
    std::atomic<bool> answered {false};
};

class DescriptionSet : public webrtc::SetSessionDescriptionObserver {
public:
    void OnSuccess() override { outcome = 1; }
    void OnFailure(webrtc::RTCError) override { outcome = -1; }
    // 0 while pending, 1 on success, -1 on failure, so a failure ends the wait at once.
    std::atomic<int> outcome {0};
};

class StatsArrived : public webrtc::RTCStatsCollectorCallback {
public:
    void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport> &delivered) override
    {
        std::lock_guard guard(lock);
        report = delivered;
    }
    std::mutex lock;
    rtc::scoped_refptr<const webrtc::RTCStatsReport> report;
};

} // namespace

LoopbackPeer::LoopbackPeer()
    : LoopbackPeer(makeMediaEngineDependencies())
{}

LoopbackPeer::LoopbackPeer(MediaEngineDependencies dependencies)
    : module(dependencies.audioDeviceModule)
    , network_(rtc::Thread::CreateWithSocketServer())
    , worker_(rtc::Thread::Create())
    , signaling_(rtc::Thread::Create())
{
    network_->Start();
    worker_->Start();
    signaling_->Start();
    factory_ = createPeerConnectionFactory(network_.get(), worker_.get(), signaling_.get(), std::move(dependencies));
    // Leaves the connection null, which ready() reports.
    if (!factory_)
        return;
    webrtc::PeerConnectionFactoryInterface::Options options;
    options.network_ignore_mask = 0; // loopback too: the machine may have no other interface
    factory_->SetOptions(options);
    webrtc::PeerConnectionInterface::RTCConfiguration configuration;
    configuration.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    auto connection = factory_->CreatePeerConnectionOrError(configuration, webrtc::PeerConnectionDependencies(this));
    if (connection.ok())
        connection_ = connection.MoveValue();
}

LoopbackPeer::~LoopbackPeer()
{
    // The connection holds this object as its observer, so it is closed first. The transceivers,
    // connection, factory and audio module are then released while the three threads still run;
    // the threads end with the members.
    if (connection_)
        connection_->Close();
    {
        std::lock_guard guard(lock_);
        received_.clear();
    }
    connection_ = nullptr;
    factory_ = nullptr;
    module = nullptr;
}

std::string LoopbackPeer::describe(bool offer)
{
    auto observer = rtc::make_ref_counted<DescriptionCreated>();
    if (offer)
        connection_->CreateOffer(observer.get(), {});
    else
        connection_->CreateAnswer(observer.get(), {});
    if (!qv::test::waitUntil([&] { return observer->answered.load(); }, kWait) || !observer->created)
        return {};
    if (!apply(observer->created, true) || !qv::test::waitUntil([&] { return gathered_.load(); }, kWait))
        return {};
    std::string text;
    // Read back from the connection, because candidates are added to its own copy and the
    // description created above was made before gathering.
    connection_->local_description()->ToString(&text);
    return text;
}

bool LoopbackPeer::accept(const std::string &text, bool offer, const Edit &edit)
{
    auto description =
        webrtc::CreateSessionDescription(offer ? webrtc::SdpType::kOffer : webrtc::SdpType::kAnswer, text);
    if (!description)
        return false;
    if (edit)
        edit(*description);
    // Written after the edit, so lastAccepted() shows what was applied and not what the other side
    // sent.
    description->ToString(&lastAccepted_);
    return apply(description.release(), false);
}

bool LoopbackPeer::call(LoopbackPeer &answerer, const Edit &editAnswer)
{
    const std::string offer = describe(true);
    if (offer.empty() || !answerer.accept(offer, true))
        return false;
    // The answerer has already applied its own answer by the time `editAnswer` changes this side's
    // copy.
    const std::string answer = answerer.describe(false);
    return !answer.empty() && accept(answer, false, editAnswer);
}

rtc::scoped_refptr<const webrtc::RTCStatsReport> LoopbackPeer::stats()
{
    auto callback = rtc::make_ref_counted<StatsArrived>();
    connection_->GetStats(callback.get());
    rtc::scoped_refptr<const webrtc::RTCStatsReport> report;
    // On a timeout the report stays null. The callback is reference counted, so a late delivery
    // still finds it alive.
    qv::test::waitUntil(
        [&] {
            std::lock_guard guard(callback->lock);
            report = callback->report;
            return report != nullptr;
        },
        kWait);
    return report;
}

std::vector<rtc::scoped_refptr<webrtc::RtpTransceiverInterface>> LoopbackPeer::received()
{
    // Returns a copy, as OnTrack() may append from the signaling thread.
    std::lock_guard guard(lock_);
    return received_;
}

// Hands ownership of `description` to the connection, whatever the outcome.
bool LoopbackPeer::apply(webrtc::SessionDescriptionInterface *description, bool local)
{
    auto observer = rtc::make_ref_counted<DescriptionSet>();
    if (local)
        connection_->SetLocalDescription(observer.get(), description);
    else
        connection_->SetRemoteDescription(observer.get(), description);
    return qv::test::waitUntil([&] { return observer->outcome != 0; }, kWait) && observer->outcome == 1;
}

void LoopbackPeer::OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state)
{
    if (state == webrtc::PeerConnectionInterface::kIceGatheringComplete)
        gathered_ = true;
}

void LoopbackPeer::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver)
{
    std::lock_guard guard(lock_);
    received_.push_back(std::move(transceiver));
}

} // namespace livekit::network::test
