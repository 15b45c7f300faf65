#pragma once

#include "platform/base/Json.h"
#include "sdk/QuorvaneTypes.h"
#include "sdk/ScreenShare/LockedCallbacks.h"
#include "sdk/ScreenShare/RelayConnection.h"
#include "sdk/ScreenShare/ScreenShareTransport.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace Quorvane {

// One side of an H.265 share over one WebSocket connection to the media relay: the join, the
// relay's events, size, resync and stop texts, and binary video and audio messages. Reconnects
// 2 s after a lost connection; a receiver's connection that stays silent for more than 15 s is
// forced to reconnect. Keeps a cheap estimate of its send backlog for the adaptive frame rate.
// Callbacks run on the relay socket thread (the refused-endpoint error on the thread that called
// `connect`); they must not wait on the transport.
class WsScreenShareTransport final : public ScreenShareTransport,
                                     public std::enable_shared_from_this<WsScreenShareTransport> {
public:
    static constexpr std::chrono::milliseconds kReconnectDelay {2000};
    static constexpr std::chrono::milliseconds kWatchdogInterval {15000};

    static std::shared_ptr<WsScreenShareTransport>
    create(const QString &serverUrl, RelayConnection::Timing timing = RelayConnection::Timing::live());
    // Releases the state but does not close the socket; owners call close() first.
    ~WsScreenShareTransport() override;

    void connect(const QString &roomId, ScreenShareRole role, const std::optional<QString> &sessionId,
                 const std::optional<QString> &roomToken, ConnectedCallback onConnected,
                 ErrorCallback onError) override;
    // Callable from any thread.
    void sendFrame(const QByteArray &accessUnit) override;
    void sendAudio(const QByteArray &pcm) override;
    void sendSize(std::int64_t width, std::int64_t height) override;
    void requestResync() override;
    std::int64_t sendQueueBytes() const override;
    std::int64_t sendQueueDelayMs() const override;
    void close() override;

    // Set by the owner before `connect`.
    BytesCallback onFrame() const override { return callbacks_.get(&Callbacks::onFrame); }
    void setOnFrame(BytesCallback callback) override { callbacks_.set(&Callbacks::onFrame, std::move(callback)); }
    BytesCallback onAudio() const override { return callbacks_.get(&Callbacks::onAudio); }
    void setOnAudio(BytesCallback callback) override { callbacks_.set(&Callbacks::onAudio, std::move(callback)); }
    ResizeCallback onResize() const override { return callbacks_.get(&Callbacks::onResize); }
    void setOnResize(ResizeCallback callback) override { callbacks_.set(&Callbacks::onResize, std::move(callback)); }
    DisconnectedCallback onDisconnected() const override { return callbacks_.get(&Callbacks::onDisconnected); }
    void setOnDisconnected(DisconnectedCallback callback) override
    {
        callbacks_.set(&Callbacks::onDisconnected, std::move(callback));
    }
    ShareCallback onShareStarted() const override { return callbacks_.get(&Callbacks::onShareStarted); }
    void setOnShareStarted(ShareCallback callback) override
    {
        callbacks_.set(&Callbacks::onShareStarted, std::move(callback));
    }
    ShareCallback onShareEnded() const override { return callbacks_.get(&Callbacks::onShareEnded); }
    void setOnShareEnded(ShareCallback callback) override
    {
        callbacks_.set(&Callbacks::onShareEnded, std::move(callback));
    }
    ShareReplacedCallback onShareReplaced() const override { return callbacks_.get(&Callbacks::onShareReplaced); }
    void setOnShareReplaced(ShareReplacedCallback callback) override
    {
        callbacks_.set(&Callbacks::onShareReplaced, std::move(callback));
    }

    bool hasEndpoint() const { return relay_.endpoint().has_value(); }
    std::int64_t audioFrames() const;

private:
    struct Join {
        QString roomId;
        ScreenShareRole role;
        std::optional<QString> sessionId;
        std::optional<QString> roomToken;
    };
    struct Callbacks {
        BytesCallback onFrame;
        BytesCallback onAudio;
        ResizeCallback onResize;
        DisconnectedCallback onDisconnected;
        ShareCallback onShareStarted;
        ShareCallback onShareEnded;
        ShareReplacedCallback onShareReplaced;
    };

    WsScreenShareTransport(const QString &serverUrl, RelayConnection::Timing timing);
    void attempt();
    static QString joinText(const Join &join, bool withToken);
    void received(std::int64_t generation, const QString *text, const QByteArray *binary);
    void receivedText(std::int64_t generation, const QString &text);
    void receivedBinary(const QByteArray &data);
    void relayError(std::int64_t generation, const qv::json::Json &message);
    void lost(std::int64_t generation, const QString &reason);
    void scheduleReconnect(std::int64_t generation);
    void startWatchdog(ScreenShareRole role);
    void armWatchdog();
    void stopWatchdog();
    void forceReconnect();
    void sendCompleted();
    void recomputeQueuedBytes();
    void sendText(const std::string &text);

    LockedCallbacks<Callbacks> callbacks_;

    // Send accounting, under inFlightLock_ (never taken together with the state queue).
    mutable std::mutex inFlightLock_;
    std::int64_t queuedBytes_ = 0;
    std::int64_t inFlightSends_ = 0;
    std::int64_t lastFrameBytes_ = 0;
    std::int64_t sumFrameBytes_ = 0;
    std::int64_t sumFrameCount_ = 0;
    std::optional<std::int64_t> oldestInFlightAt_; // monotonic ms

    std::atomic<std::int64_t> audioFrames_ {0}; // on the socket thread

    // On the state queue:
    std::optional<Join> join_;
    std::function<void()> onConnectedCb_;
    std::function<void(const QuorvaneError &)> onErrorCb_;
    std::int64_t lastReceiveAt_ = std::numeric_limits<std::int64_t>::min() / 2; // monotonic ms
    qv::TimerHandle watchdog_;

    RelayConnection relay_; // last, so destroyed first: its state queue is joined before the state above goes
};

} // namespace Quorvane
