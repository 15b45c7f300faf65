#include "livekit/network/RtcRuntime.h"

#include "livekit/network/RtcLogSink.h"
#include "livekit/network/media/MediaEngineDependencies.h"
#include "platform/base/AltSignalStack.h"

#include <rtc_base/network.h>
#include <rtc_base/ssl_adapter.h>
#include <system_wrappers/include/metrics.h>

namespace livekit::network {
namespace {

// libwebrtc counts each failed DTLS handshake in this histogram, once it collects samples.
constexpr const char *kDtlsHandshakeErrorHistogram = "WebRTC.PeerConnection.DtlsHandshakeError";

qv::Error rtcError(const QString &message)
{
    return {QStringLiteral("WebRTC"), 1, message};
}

std::unique_ptr<rtc::Thread> startThread(std::unique_ptr<rtc::Thread> thread, const char *name)
{
    thread->SetName(name, nullptr);
    if (!thread->Start())
        return nullptr;
    // A crash on the thread, a stack overflow too, still reaches the fatal-signal handler.
    thread->BlockingCall([] { qv::installAltSignalStack(); });
    return thread;
}

} // namespace

qv::Result<std::unique_ptr<RtcRuntime>> RtcRuntime::create(bool useLoopback)
{
    // Once, before the first PeerConnection: RtcPeer reads the handshake error count.
    [[maybe_unused]] static const bool metricsOn = (webrtc::metrics::Enable(), true);
    routeRtcLogging();
    static const bool sslReady = rtc::InitializeSSL();
    if (!sslReady)
        return rtcError(QStringLiteral("libwebrtc could not initialise its TLS library"));

    std::unique_ptr<RtcRuntime> runtime(new RtcRuntime);
    runtime->network_ = startThread(rtc::Thread::CreateWithSocketServer(), "lk.rtc.network");
    runtime->worker_ = startThread(rtc::Thread::Create(), "lk.rtc.worker");
    runtime->signaling_ = startThread(rtc::Thread::Create(), "lk.rtc.signaling");
    if (!runtime->network_ || !runtime->worker_ || !runtime->signaling_)
        return rtcError(QStringLiteral("cannot start the WebRTC threads"));

    // The room's own audio device module lives on the worker thread, which libwebrtc calls it on.
    MediaEngineDependencies media = runtime->worker_->BlockingCall([] { return makeMediaEngineDependencies(); });
    runtime->audioDevice_ = media.audioDeviceModule;
    runtime->factory_ = createPeerConnectionFactory(runtime->network_.get(), runtime->worker_.get(),
                                                    runtime->signaling_.get(), std::move(media));
    if (!runtime->factory_)
        return rtcError(QStringLiteral("cannot create the PeerConnection factory"));

    webrtc::PeerConnectionFactoryInterface::Options options;
    options.network_ignore_mask = useLoopback ? 0 : rtc::kDefaultNetworkIgnoreMask;
    runtime->factory_->SetOptions(options);
    return runtime;
}

int RtcRuntime::dtlsHandshakeErrors()
{
    return webrtc::metrics::NumSamples(kDtlsHandshakeErrorHistogram);
}

RtcRuntime::~RtcRuntime()
{
    // The factory's last reference goes first; the module is released on its own thread. It is
    // stopped there too: a PeerConnection kept after a failed handshake (RtcPeer) still holds it.
    factory_ = nullptr;
    if (worker_)
        worker_->BlockingCall([this] {
            if (audioDevice_)
                audioDevice_->Terminate();
            audioDevice_ = nullptr;
        });
}

qv::Result<rtc::scoped_refptr<webrtc::PeerConnectionInterface>>
RtcRuntime::createPeerConnection(webrtc::PeerConnectionObserver &observer)
{
    webrtc::PeerConnectionInterface::RTCConfiguration config;
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    // Renderers get each frame as it is decoded. libwebrtc's own pre-render queue would hold it
    // until its estimated render time and drop it when that time runs backwards or lies 500 ms
    // in the past: after a retransmission those are the frames that end a freeze.
    config.set_prerenderer_smoothing(false);
    webrtc::PeerConnectionDependencies dependencies(&observer);
    auto made = factory_->CreatePeerConnectionOrError(config, std::move(dependencies));
    if (!made.ok())
        return rtcError(
            QStringLiteral("cannot create a PeerConnection: %1").arg(QString::fromUtf8(made.error().message())));
    return made.MoveValue();
}

} // namespace livekit::network
