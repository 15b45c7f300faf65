/*
 * Wraps a WebRTC data channel so that its events reach the owner on the given executor. The Bridge
 * observes the channel on libwebrtc's threads and posts each event across. Messages sent while the
 * channel is connecting wait in `waiting_` until onStateChange finds it open and flushes them.
 */
#include "livekit/network/RtcDataChannel.h"

#include "livekit/network/ExecutorBridge.h"

namespace livekit::network {

// libwebrtc calls the observer on its own threads; each event moves to the executor.
class RtcDataChannel::Bridge final : public ExecutorBridge<RtcDataChannel>, public webrtc::DataChannelObserver {
public:
    using ExecutorBridge::ExecutorBridge;

    void OnStateChange() override
    {
        post([](RtcDataChannel &channel) { channel.onStateChange(); });
    }
    void OnMessage(const webrtc::DataBuffer &buffer) override
    {
        // Copied because the buffer belongs to the callback, while the posted task runs later.
        QByteArray bytes(reinterpret_cast<const char *>(buffer.data.cdata()), static_cast<qsizetype>(buffer.size()));
        post([bytes](RtcDataChannel &channel) {
            if (channel.handlers_.received)
                channel.handlers_.received(bytes);
        });
    }
};

RtcDataChannel::RtcDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel, qv::Executor &where)
    : channel_(std::move(channel))
    , bridge_(std::make_shared<Bridge>(this, where))
{
    // libwebrtc keeps only a raw pointer to the observer, so `bridge_` must live until
    // UnregisterObserver.
    channel_->RegisterObserver(bridge_.get());
}

RtcDataChannel::~RtcDataChannel()
{
    bridge_->detach();
    channel_->UnregisterObserver();
    channel_->Close();
}

QString RtcDataChannel::label() const
{
    return QString::fromStdString(channel_->label());
}

bool RtcDataChannel::isOpen() const
{
    return channel_->state() == webrtc::DataChannelInterface::kOpen;
}

void RtcDataChannel::setHandlers(Handlers handlers)
{
    handlers_ = std::move(handlers);
    // A channel that is already open will not announce it again, so `opened` may run inside this
    // call.
    if (isOpen())
        onStateChange();
}

void RtcDataChannel::onStateChange()
{
    if (!isOpen())
        return;
    // Emptied before `opened` runs, so whatever that handler sends follows the waiting messages.
    for (const QByteArray &bytes : std::exchange(waiting_, {}))
        send(bytes);
    if (handlers_.opened)
        handlers_.opened();
}

qv::Result<void> RtcDataChannel::send(const QByteArray &bytes)
{
    const auto state = channel_->state();
    if (state == webrtc::DataChannelInterface::kConnecting) {
        // Success here means queued, not sent.
        waiting_.push_back(bytes);
        return {};
    }
    const qv::Error closed {QStringLiteral("WebRTC"), 2, QStringLiteral("data channel %1 is closed").arg(label())};
    if (state != webrtc::DataChannelInterface::kOpen)
        return closed;
    // The `true` marks the payload as binary rather than text.
    const webrtc::DataBuffer buffer(rtc::CopyOnWriteBuffer(bytes.constData(), static_cast<size_t>(bytes.size())), true);
    if (!channel_->Send(buffer))
        return closed;
    return {};
}

} // namespace livekit::network
