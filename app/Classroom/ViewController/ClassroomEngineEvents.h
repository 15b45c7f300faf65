#pragma once

#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"
#include "sdk/QuorvaneEngineDelegate.h"

#include <chrono>

class ClassroomViewController;

// The classroom engine's delegate: the work after the join, the roster, errors and connection
// changes, hand signals, the host's away and class-ended signals and network quality, each turned
// into the controller's state and the stage's refresh. Main thread.
class ClassroomEngineEvents final : public QuorvaneEngineDelegate {
public:
    explicit ClassroomEngineEvents(ClassroomViewController &controller);

    // How a connection reason is written in logs and reports.
    static QString reasonName(Quorvane::ConnectionChangedReason reason);

    void onJoined(QuorvaneEngine &engine, const QString &roomId, std::uint64_t uid, Quorvane::Role role) override;
    void onUserJoined(QuorvaneEngine &engine, const Quorvane::User &user) override;
    void onUserLeft(QuorvaneEngine &engine, std::uint64_t uid, Quorvane::UserLeftReason reason) override;
    void onError(QuorvaneEngine &engine, const Quorvane::QuorvaneError &error) override;
    void onConnectionChanged(QuorvaneEngine &engine, Quorvane::ConnectionState state,
                             Quorvane::ConnectionChangedReason reason) override;
    void onReconnecting(QuorvaneEngine &engine, const QString &roomId, std::uint64_t uid,
                        std::int64_t elapsed) override;
    void onRejoined(QuorvaneEngine &engine, const QString &roomId, std::uint64_t uid, std::int64_t elapsed) override;
    void onRemoteVideoStateChanged(QuorvaneEngine &engine, std::uint64_t uid, Quorvane::RemoteVideoState state,
                                   Quorvane::RemoteVideoStateReason reason) override;
    void onRemoteSecondaryVideoStateChanged(QuorvaneEngine &engine, std::uint64_t uid, Quorvane::RemoteVideoState state,
                                            Quorvane::RemoteVideoStateReason reason) override;
    void onMessageReceived(QuorvaneEngine &engine, const Quorvane::Message &message) override;
    void onHandSignal(QuorvaneEngine &engine, std::uint64_t uid, Quorvane::HandSignal signal) override;
    void onClassEnded(QuorvaneEngine &engine, std::uint64_t uid) override;
    void onHostAway(QuorvaneEngine &engine, std::uint64_t uid) override;
    void onNetworkQuality(QuorvaneEngine &engine, std::uint64_t uid, Quorvane::NetworkQuality tx,
                          Quorvane::NetworkQuality rx) override;
    void onSpeakingChanged(QuorvaneEngine &engine, const std::vector<std::uint64_t> &uids) override;
    void onRemoteMicStateChanged(QuorvaneEngine &engine, std::uint64_t uid, std::optional<bool> muted) override;

    // After 2.0 s of a frozen remote picture the tile counts as camera off.
    static constexpr std::chrono::milliseconds kRemoteFreezeGrace {2000};
    // The pending freeze grace is called off (a new state, the roster, the teardown).
    void dropFreezeTimer();

private:
    QString roleText() const;
    bool secondCameraAllowed() const;
    void reportError(const QString &message, const QString &type, qv::json::Json context) const;

    ClassroomViewController &controller_;
    qv::TimerHandle remoteFreezeTimer_;
};
