#pragma once

#include "platform/base/Json.h"
#include "sdk/Annotation/AnnotationTransport.h"
#include "sdk/ScreenShare/LockedCallbacks.h"
#include "sdk/ScreenShare/RelayConnection.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace Quorvane {

// The annotation channel over one WebSocket connection to the media relay: the join, the relay's
// "joined", "error", "session.changed", "ping" and "pong", and every other text as an event.
// Control messages are told by their parsed top-level "type", so a control text inside an event
// is the event's data. Reconnects 1 s after a lost connection; silence for more than 15 s (6 s
// once the relay announced heartbeats, which are then pinged) forces a reconnection. Callbacks
// run on the relay socket thread (the refused-endpoint error on the thread that called `connect`
// or ran the reconnection); they must not wait on the transport.
class WsAnnotationTransport final : public AnnotationTransport,
                                    public std::enable_shared_from_this<WsAnnotationTransport> {
public:
    static constexpr std::chrono::milliseconds kReconnectDelay {1000};
    static constexpr std::chrono::milliseconds kSilenceLimit {15000};
    static constexpr std::chrono::milliseconds kHeartbeatSilenceLimit {6000};
    static constexpr std::chrono::milliseconds kDefaultHeartbeat {2000};
    static constexpr std::chrono::milliseconds kMinHeartbeat {1000};
    static constexpr std::chrono::milliseconds kMaxHeartbeat {5000};

    static std::shared_ptr<WsAnnotationTransport>
    create(const QString &serverUrl, RelayConnection::Timing timing = RelayConnection::Timing::live());
    // Releases the state but does not close the socket; owners call close() first.
    ~WsAnnotationTransport() override;

    void connect(const QString &roomId, const QString &clientId, const std::optional<QString> &sessionId,
                 const std::optional<QString> &roomToken, std::int64_t sinceSeq, ConnectedCallback onConnected,
                 ErrorCallback onError) override;
    // Callable from any thread; dropped without a socket.
    void sendAnnot(const QString &text) override;
    // No callback starts once it returns; one already running on the socket thread may finish.
    void close() override;

    TextCallback onAnnot() const override { return callbacks_.get(&Callbacks::onAnnot); }
    void setOnAnnot(TextCallback callback) override { callbacks_.set(&Callbacks::onAnnot, std::move(callback)); }
    DisconnectedCallback onDisconnected() const override { return callbacks_.get(&Callbacks::onDisconnected); }
    void setOnDisconnected(DisconnectedCallback callback) override
    {
        callbacks_.set(&Callbacks::onDisconnected, std::move(callback));
    }
    TextCallback onSessionChanged() const override { return callbacks_.get(&Callbacks::onSessionChanged); }
    void setOnSessionChanged(TextCallback callback) override
    {
        callbacks_.set(&Callbacks::onSessionChanged, std::move(callback));
    }
    SinceSeqProvider sinceSeqProvider() const override { return callbacks_.get(&Callbacks::sinceSeqProvider); }
    void setSinceSeqProvider(SinceSeqProvider provider) override
    {
        callbacks_.set(&Callbacks::sinceSeqProvider, std::move(provider));
    }

    bool hasEndpoint() const { return relay_.endpoint().has_value(); }

private:
    struct Join {
        QString roomId;
        QString clientId;
        std::optional<QString> sessionId;
        std::optional<QString> roomToken;
        std::int64_t sinceSeq = 0;
    };
    struct Callbacks {
        TextCallback onAnnot;
        DisconnectedCallback onDisconnected;
        TextCallback onSessionChanged;
        SinceSeqProvider sinceSeqProvider;
    };

    WsAnnotationTransport(const QString &serverUrl, RelayConnection::Timing timing);
    void attempt();
    static QString joinText(const Join &join, std::int64_t sinceSeq);
    void received(std::int64_t generation, const QString *text);
    void receivedText(std::int64_t generation, const QString &text);
    void joined(std::int64_t generation, const qv::json::Json &message);
    void relayError(std::int64_t generation, const qv::json::Json &message);
    void lost(std::int64_t generation);
    void scheduleReconnect(std::int64_t generation);
    void forceReconnectLater();
    void forceReconnect();
    // On the state queue:
    void startWatchdog();
    void armWatchdog(std::chrono::milliseconds limit);
    void armPing(std::chrono::milliseconds interval);
    void stopTimers();
    bool silentFor(std::chrono::milliseconds limit) const;

    LockedCallbacks<Callbacks> callbacks_;

    // On the state queue:
    std::optional<Join> join_;
    ConnectedCallback onConnectedCb_;
    ErrorCallback onErrorCb_;
    std::int64_t lastReceiveAt_ = std::numeric_limits<std::int64_t>::min() / 2; // monotonic ms
    qv::TimerHandle watchdog_;
    qv::TimerHandle ping_;
    bool pongSupported_ = false;
    std::chrono::milliseconds heartbeat_ = kDefaultHeartbeat;

    RelayConnection relay_; // last, so destroyed first: its state queue is joined before the state above goes
};

} // namespace Quorvane
