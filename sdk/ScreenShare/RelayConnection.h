#pragma once

#include "platform/base/Clock.h"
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

    // Everything below runs on the state queue (callers wrap it in stateQueue().sync or async).
    void allowReconnecting();
    // A new attempt's generation, when reconnecting is allowed and the transport is open.
    std::optional<std::int64_t> beginAttempt();
    std::int64_t generation() const { return generation_; }
    bool isCurrent(std::int64_t generation) const { return !closed_ && generation == generation_; }
    bool closed() const { return closed_; }
    // Ends reconnecting for good: generation + 1, closed, the pending reconnection cancelled.
    void shutDown();
    // Marks the transport closed without a new generation (an attempt without an endpoint).
    void refuse();
    std::shared_ptr<RelaySocket> socket() const { return socket_; }
    std::shared_ptr<RelaySocket> takeSocket() { return std::move(socket_); }
    void setSocket(std::shared_ptr<RelaySocket> socket) { socket_ = std::move(socket); }
    // Runs `task` on the socket thread after the reconnect delay, replacing a pending one; the task
    // checks mayReconnect for the generation it was scheduled for.
    void scheduleReconnect(std::function<void()> task);
    bool mayReconnect(std::int64_t generation) const
    {
        return generation == generation_ && shouldReconnect_ && !closed_;
    }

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
