#pragma once

#include "platform/base/WeakRef.h"
#include "sdk/ScreenShare/LiveKitScreenShareHost.h"
#include "sdk/ScreenShare/ScreenShare.h"

#include <memory>
#include <mutex>
#include <optional>

// The share service of an engine that shares inside its LiveKit room: forwards every operation to
// the host and turns the host's events into delegate callbacks. Those arrive on the main thread
// (before the sink returns when the host reports there, posted otherwise), except sound, which
// reaches the delegate at once on the thread that reported it. Made with std::make_shared: the
// sinks it hands out reference it weakly, and events reported after it is gone reach nobody.
class LiveKitScreenShareService final : public Quorvane::ScreenShare,
                                        public std::enable_shared_from_this<LiveKitScreenShareService> {
public:
    // The host is referenced through its lifetime token, never kept alive.
    explicit LiveKitScreenShareService(LiveKitScreenShareHost *host);

    std::shared_ptr<Quorvane::ScreenShareDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<Quorvane::ScreenShareDelegate> &delegate) override;
    // Stores the configuration; then a sender asks the host to publish, a receiver only hands it a
    // sink. Without a host nothing else happens.
    void start(const Quorvane::ScreenShareConfig &config) override;
    // Stops the host's share, whatever the role, and forgets the configuration.
    void stop() override;
    // The host's view; without a host a new empty one.
    QWidget *createReceiveView() override;
    void setLocalPreview(QWidget *view) override;
    void clearRemoteShare() override;

private:
    ScreenShareSink makeSink();
    // On the main thread.
    void deliver(const ScreenShareAdapterEvent &event);

    mutable std::mutex delegateLock_; // guards delegate_: sound reads it on the host's threads
    std::weak_ptr<Quorvane::ScreenShareDelegate> delegate_;
    qv::WeakRef<LiveKitScreenShareHost> host_;          // read on the main thread
    std::optional<Quorvane::ScreenShareConfig> config_; // main thread
};
