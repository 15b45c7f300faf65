#pragma once

#include "platform/base/EventStream.h"
#include "sdk/QuorvaneEngineDelegate.h"
#include "sdk/QuorvaneEvent.h"
#include "sdk/QuorvaneTypes.h"

#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QWidget;

// The track name of a participant's second camera. Every other camera-source track is the
// member's main camera.
inline constexpr QLatin1String quorvaneSecondaryCameraTrackName("camera-secondary");

// A classroom engine: puts the local user into one media room and reports what happens there.
// Every call returns at once; work that needs the network reports its outcome through events,
// which reach the event stream and then the delegate on the main thread. Used on the main thread.
class QuorvaneEngine {
public:
    using EventStream = qv::EventStream<Quorvane::QuorvaneEvent>;

    virtual ~QuorvaneEngine() = default;

    // Held weakly: the engine never keeps its delegate alive.
    virtual QuorvaneEngineDelegate *delegate() const = 0;
    virtual void setDelegate(QuorvaneEngineDelegate *delegate) = 0;
    // Created on the first call, the same stream afterwards; finished when the engine goes away.
    virtual std::shared_ptr<EventStream> events() = 0;

    virtual void setRole(Quorvane::Role role) = 0;
    // Success arrives as `JoinedEvent` followed by `ConnectionChangedEvent` with state `connected`;
    // a lost or failed connection as `ConnectionChangedEvent`.
    virtual void joinRoom(const Quorvane::JoinOptions &options) = 0;
    virtual void leaveClassroom() = 0;

    virtual void setupLocalVideo(QWidget *view) = 0;
    virtual void setupRemoteVideo(QWidget *view, std::uint64_t uid) = 0;
    virtual void setupRemoteSecondaryVideo(QWidget * /*view*/, std::uint64_t /*uid*/) {}
    // "off" means no background.
    virtual void setVirtualBackground(const QString & /*key*/) {}
    virtual void switchCamera() = 0;
    virtual void setMicEnabled(bool enabled) = 0;
    virtual void setCameraEnabled(bool enabled) = 0;

    virtual std::vector<Quorvane::Device> enumerateDevices(Quorvane::DeviceType type) = 0;
    // True when a device of that kind with that identifier exists and was selected.
    virtual bool setRecordingDevice(const QString &deviceId) = 0;
    virtual bool setPlaybackDevice(const QString &deviceId) = 0;

    // True when connected and the message was handed to the room; delivery is not awaited.
    virtual bool sendChatMessage(const Quorvane::Message &message) = 0;
    virtual bool sendHandSignal(Quorvane::HandSignal signal) = 0;
    virtual bool sendEndSignal() = 0;
    virtual bool sendHostAwaySignal() = 0;

    // Tears down room, tracks and views; the engine is not used afterwards.
    virtual void destroy() = 0;
};

namespace Quorvane {

// The engine the application builds when it does not construct one itself: the LiveKit adapter
// with `livekit` as its credentials. Never fails; joining is left to `joinRoom`.
std::unique_ptr<QuorvaneEngine> create(const Config &config, Provider provider, const QuorvaneLiveKitInfo &livekit);

} // namespace Quorvane
