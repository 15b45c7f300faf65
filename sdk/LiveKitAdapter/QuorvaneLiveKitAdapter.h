#pragma once

#include "sdk/DedupWindow.h"
#include "sdk/QuorvaneEngine.h"
#include "sdk/QuorvaneEventDelivery.h"

// The engine that serves the classroom contract directly on the LiveKit room client library.
// Until that library is linked it has no room to enter: a join reports failure, sends return
// false, and there are no devices to list or select.
class QuorvaneLiveKitAdapter final : public QuorvaneEngine {
public:
    // Keeps both values for a later join; starts nothing and touches no device.
    QuorvaneLiveKitAdapter(Quorvane::Config config, Quorvane::QuorvaneLiveKitInfo credentials);

    const Quorvane::Config &config() const { return config_; }
    const Quorvane::QuorvaneLiveKitInfo &credentials() const { return credentials_; }
    std::uint64_t localUid() const { return uid_; }
    Quorvane::Role role() const { return role_; }
    const QString &virtualBackground() const { return virtualBackground_; }

    QuorvaneEngineDelegate *delegate() const override;
    void setDelegate(QuorvaneEngineDelegate *delegate) override;
    std::shared_ptr<EventStream> events() override;

    void setRole(Quorvane::Role role) override;
    void joinRoom(const Quorvane::JoinOptions &options) override;
    void leaveClassroom() override;

    void setupLocalVideo(QWidget *view) override;
    void setupRemoteVideo(QWidget *view, std::uint64_t uid) override;
    void setVirtualBackground(const QString &key) override;
    void switchCamera() override;
    void setMicEnabled(bool enabled) override;
    void setCameraEnabled(bool enabled) override;

    std::vector<Quorvane::Device> enumerateDevices(Quorvane::DeviceType type) override;
    bool setRecordingDevice(const QString &deviceId) override;
    bool setPlaybackDevice(const QString &deviceId) override;

    bool sendChatMessage(const Quorvane::Message &message) override;
    bool sendHandSignal(Quorvane::HandSignal signal) override;
    bool sendEndSignal() override;
    bool sendHostAwaySignal() override;

    void destroy() override;

private:
    Quorvane::Config config_;
    Quorvane::QuorvaneLiveKitInfo credentials_;
    std::uint64_t uid_ = 0;
    Quorvane::Role role_ = Quorvane::Role::participant;
    QString virtualBackground_ = QStringLiteral("off");
    // Shared by the "qv-room" and "classroom" topics once the room delivers data.
    RoomSignaling::DedupWindow dedup_ {RoomSignaling::DedupWindow::receiverWindowMs,
                                       RoomSignaling::DedupWindow::receiverMaxEntries};
    QuorvaneEventDelivery delivery_ {*this};
};
