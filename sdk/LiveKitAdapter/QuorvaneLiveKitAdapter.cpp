#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"

#include "platform/base/DebugLog.h"

QuorvaneLiveKitAdapter::QuorvaneLiveKitAdapter(Quorvane::Config config, Quorvane::QuorvaneLiveKitInfo credentials)
    : config_(std::move(config))
    , credentials_(std::move(credentials))
{}

QuorvaneEngineDelegate *QuorvaneLiveKitAdapter::delegate() const
{
    return delivery_.delegate();
}

void QuorvaneLiveKitAdapter::setDelegate(QuorvaneEngineDelegate *delegate)
{
    delivery_.setDelegate(delegate);
}

std::shared_ptr<QuorvaneEngine::EventStream> QuorvaneLiveKitAdapter::events()
{
    return delivery_.events();
}

void QuorvaneLiveKitAdapter::setRole(Quorvane::Role role)
{
    role_ = role;
}

void QuorvaneLiveKitAdapter::joinRoom(const Quorvane::JoinOptions &options)
{
    quorvaneDebugLog(
        QStringLiteral("livekit-adapter: join of room %1 failed: no room client available").arg(options.roomId));
    delivery_.deliver(Quorvane::ConnectionChangedEvent {Quorvane::ConnectionState::failed,
                                                        Quorvane::ConnectionChangedReason::joinFailed});
}

// Without a room there is nothing to leave, show, capture or tear down.
void QuorvaneLiveKitAdapter::leaveClassroom() {}
void QuorvaneLiveKitAdapter::setupLocalVideo(QWidget * /*view*/) {}
void QuorvaneLiveKitAdapter::setupRemoteVideo(QWidget * /*view*/, std::uint64_t /*uid*/) {}
void QuorvaneLiveKitAdapter::switchCamera() {}
void QuorvaneLiveKitAdapter::setMicEnabled(bool /*enabled*/) {}
void QuorvaneLiveKitAdapter::setCameraEnabled(bool /*enabled*/) {}
void QuorvaneLiveKitAdapter::destroy() {}

// Kept for the camera the adapter will publish.
void QuorvaneLiveKitAdapter::setVirtualBackground(const QString &key)
{
    virtualBackground_ = key;
}

std::vector<Quorvane::Device> QuorvaneLiveKitAdapter::enumerateDevices(Quorvane::DeviceType /*type*/)
{
    return {};
}
bool QuorvaneLiveKitAdapter::setRecordingDevice(const QString & /*deviceId*/)
{
    return false;
}
bool QuorvaneLiveKitAdapter::setPlaybackDevice(const QString & /*deviceId*/)
{
    return false;
}

// Never connected, so nothing can be handed to a room.
bool QuorvaneLiveKitAdapter::sendChatMessage(const Quorvane::Message & /*message*/)
{
    return false;
}
bool QuorvaneLiveKitAdapter::sendHandSignal(Quorvane::HandSignal /*signal*/)
{
    return false;
}
bool QuorvaneLiveKitAdapter::sendEndSignal()
{
    return false;
}
bool QuorvaneLiveKitAdapter::sendHostAwaySignal()
{
    return false;
}
