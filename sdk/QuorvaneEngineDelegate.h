#pragma once

#include "platform/base/WeakRef.h"
#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QuorvaneEngine;

// An engine's way back, one callback per event and in the same order. Engines hold their delegate
// weakly and call it on the main thread only; every callback does nothing unless overridden.
class QuorvaneEngineDelegate : public qv::Trackable {
public:
    virtual ~QuorvaneEngineDelegate() = default;

    virtual void onJoined(QuorvaneEngine & /*engine*/, const QString & /*roomId*/, std::uint64_t /*uid*/,
                          Quorvane::Role /*role*/)
    {}
    virtual void onUserJoined(QuorvaneEngine & /*engine*/, const Quorvane::User & /*user*/) {}
    virtual void onUserLeft(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/, Quorvane::UserLeftReason /*reason*/) {}
    virtual void onError(QuorvaneEngine & /*engine*/, const Quorvane::QuorvaneError & /*error*/) {}
    virtual void onConnectionChanged(QuorvaneEngine & /*engine*/, Quorvane::ConnectionState /*state*/,
                                     Quorvane::ConnectionChangedReason /*reason*/)
    {}
    virtual void onReconnecting(QuorvaneEngine & /*engine*/, const QString & /*roomId*/, std::uint64_t /*uid*/,
                                std::int64_t /*elapsed*/)
    {}
    virtual void onRejoined(QuorvaneEngine & /*engine*/, const QString & /*roomId*/, std::uint64_t /*uid*/,
                            std::int64_t /*elapsed*/)
    {}
    virtual void onRemoteVideoStateChanged(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/,
                                           Quorvane::RemoteVideoState /*state*/,
                                           Quorvane::RemoteVideoStateReason /*reason*/)
    {}
    virtual void onRemoteSecondaryVideoStateChanged(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/,
                                                    Quorvane::RemoteVideoState /*state*/,
                                                    Quorvane::RemoteVideoStateReason /*reason*/)
    {}
    virtual void onMessageReceived(QuorvaneEngine & /*engine*/, const Quorvane::Message & /*message*/) {}
    virtual void onHandSignal(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/, Quorvane::HandSignal /*signal*/) {}
    virtual void onClassEnded(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/) {}
    virtual void onHostAway(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/) {}
    virtual void onNetworkQuality(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/, Quorvane::NetworkQuality /*tx*/,
                                  Quorvane::NetworkQuality /*rx*/)
    {}
    virtual void onLocalAudioStateChanged(QuorvaneEngine & /*engine*/, Quorvane::LocalAudioState /*state*/,
                                          std::int64_t /*reason*/)
    {}
    virtual void onLocalVideoStateChanged(QuorvaneEngine & /*engine*/, Quorvane::LocalVideoState /*state*/,
                                          std::int64_t /*reason*/)
    {}
    virtual void onSpeakingChanged(QuorvaneEngine & /*engine*/, const std::vector<std::uint64_t> & /*uids*/) {}
    virtual void onRemoteMicStateChanged(QuorvaneEngine & /*engine*/, std::uint64_t /*uid*/,
                                         std::optional<bool> /*muted*/)
    {}
};
