#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "sdk/QuorvaneTypes.h"
#include "sdk/ScreenShare/RelaySocket.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Quorvane {

// The machinery the media relay's transports share: the endpoint accepted once by the
// secure-transport rule, the state queue, the generation that numbers connection attempts and
// shutdowns (callbacks of older ones compare unequal and do nothing), the current socket and
// the fixed-delay reconnection. The transport on top owns its join, messages and watchdogs.
class RelayConnection {
public:
    // The reason given when an attempt has no accepted endpoint.
    static const QString kInsecureEndpointReason;

    struct Timing {
        qv::Clock &clock;
        qv::Scheduler &scheduler;
        static Timing live() { return {qv::SystemClock::shared(), qv::QtScheduler::shared()}; }
    };

    // Keeps `serverUrl` only when it parses and passes quorvaneTransportIsSecure; otherwise logs
    // `logPrefix` + "serverUrl 不是安全的 wss 地址(仅本地回环容忍 ws): " + the text.
    RelayConnection(const QString &serverUrl, const QString &logPrefix, const QString &stateQueueLabel,
                    std::chrono::milliseconds reconnectDelay, Timing timing);
    ~RelayConnection();
    RelayConnection(const RelayConnection &) = delete;
    RelayConnection &operator=(const RelayConnection &) = delete;

    const std::optional<QUrl> &endpoint() const { return endpoint_; }
    qv::SerialQueue &stateQueue() { return *stateQueue_; }
    qv::Clock &clock() const { return timing_.clock; }
    qv::Scheduler &scheduler() const { return timing_.scheduler; }

    static QuorvaneError error(const QString &reason) { return {-1, reason, QuorvaneErrorSource::none}; }
    // A relay's "error" message: the bare reason (its "message" text, else "unauthorized") and the
    // text the connect's error callback hears.
    static QString rejectionReason(const qv::json::Json &message);
    static QString rejectionText(const QString &reason) { return QStringLiteral("服务器拒绝: ") + reason; }

    // Everything below runs on the state queue (callers wrap it in stateQueue().sync or async).
    void allowReconnecting();
    // A new attempt's generation, when reconnecting is allowed and the transport is open.
    std::optional<std::int64_t> beginAttempt();
    std::int64_t generation() const { return generation_; }
    bool isCurrent(std::int64_t generation) const { return !closed_ && generation == generation_; }
    bool closed() const { return closed_; }
    // Ends reconnecting for good: generation + 1, closed, the pending reconnection cancelled.
    void shutDown();
    std::shared_ptr<RelaySocket> socket() const { return socket_; }
    std::shared_ptr<RelaySocket> takeSocket() { return std::move(socket_); }

    // Off the state queue from here on (each waits for it).
    // Begins an attempt for the transport's pending join, read on the state queue: its generation
    // and a copy of the join, the previous attempt's socket closed; nothing without a join, or
    // when the transport may not reconnect.
    template <class Join>
    std::optional<std::pair<std::int64_t, Join>> beginAttemptFor(const std::optional<Join> &pending)
    {
        std::optional<std::pair<std::int64_t, Join>> begun;
        std::shared_ptr<RelaySocket> previous;
        stateQueue().sync([&] {
            if (!pending)
                return;
            if (const auto generation = beginAttempt()) {
                begun.emplace(*generation, *pending);
                previous = takeSocket();
            }
        });
        if (previous)
            previous->close(QWebSocketProtocol::CloseCodeGoingAway);
        return begun;
    }
    // Opens the socket of attempt `generation` and keeps it while that attempt is current; the
    // socket of an attempt overtaken meanwhile (closed, or a newer one) is closed at once and
    // nothing is answered.
    std::shared_ptr<RelaySocket> open(std::int64_t generation, RelaySocket::Events events, const QString &logPrefix);
    // After the reconnect delay, on the socket thread, runs `attempt` while `owner` (the transport
    // holding this connection) lives and `generation` is still current and may reconnect. Replaces
    // a pending reconnection; schedules nothing once `generation` is no longer current.
    void reconnectLater(std::int64_t generation, std::weak_ptr<const void> owner, std::function<void()> attempt);
    // An attempt without an endpoint: marks the transport closed (no new generation) and hands
    // `report` the refusal, on the state queue.
    void refuseAttempt(const std::function<void(const QuorvaneError &)> &report);
    // A forced reconnection: takes the current socket away and closes it with 1001 (its failure
    // then comes as a lost connection of the same generation); answers that generation, or
    // nothing when closed.
    std::optional<std::int64_t> dropSocket();
    // After the relay rejected attempt `generation`: shuts down when that attempt is still
    // current, running `stopTimers` on the state queue, and closes the socket with 1001 anyway.
    void shutDownAfterRejection(std::int64_t generation, const std::function<void()> &stopTimers);

private:
    Timing timing_;
    const std::chrono::milliseconds reconnectDelay_;
    std::optional<QUrl> endpoint_;
    // On the state queue:
    std::int64_t generation_ = 0;
    bool closed_ = false;
    bool shouldReconnect_ = false;
    std::shared_ptr<RelaySocket> socket_;
    qv::TimerHandle reconnect_;
    // Shared so that a transport released by a task on this very queue can have it joined elsewhere.
    std::shared_ptr<qv::SerialQueue> stateQueue_;
};

} // namespace Quorvane
