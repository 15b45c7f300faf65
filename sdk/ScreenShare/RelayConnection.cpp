/*
 * Keeps the connection state of a relay transport on one serial queue and numbers its attempts. An
 * attempt takes a number from beginAttempt(), opens its socket in open(), and after a loss
 * reconnectLater() schedules the next one. Each step checks its number on the state queue, while
 * sockets are closed off it, after the state has changed.
 */
#include "sdk/ScreenShare/RelayConnection.h"

#include "platform/base/DebugLog.h"
#include "platform/base/TransportSecurity.h"

namespace Quorvane {

const QString RelayConnection::kInsecureEndpointReason =
    QStringLiteral("serverUrl 必须为 wss(本地回环除外),拒绝明文连接");

RelayConnection::RelayConnection(const QString &serverUrl, const QString &logPrefix, const QString &stateQueueLabel,
                                 std::chrono::milliseconds reconnectDelay, Timing timing)
    : timing_(timing)
    , reconnectDelay_(reconnectDelay)
    , stateQueue_(std::make_shared<qv::SerialQueue>(stateQueueLabel))
{
    const QUrl url(serverUrl, QUrl::StrictMode);
    if (url.isValid() && quorvaneTransportIsSecure(url.toString(QUrl::FullyEncoded)))
        endpoint_ = url;
    else
        quorvaneDebugLog(logPrefix + QStringLiteral("serverUrl 不是安全的 wss 地址(仅本地回环容忍 ws): ") + serverUrl);
}

RelayConnection::~RelayConnection()
{
    if (reconnect_)
        reconnect_->cancel();
    // A queue cannot join its own thread: when the last owner lets go on it, another thread does.
    if (stateQueue_->isCurrent())
        RelaySocket::queue().post([queue = std::move(stateQueue_)] {});
}

// Reopens after shutDown() without touching the generation; the next number comes from
// beginAttempt().
void RelayConnection::allowReconnecting()
{
    shouldReconnect_ = true;
    closed_ = false;
}

std::optional<std::int64_t> RelayConnection::beginAttempt()
{
    if (!shouldReconnect_ || closed_)
        return std::nullopt;
    return ++generation_;
}

void RelayConnection::shutDown()
{
    shouldReconnect_ = false;
    closed_ = true;
    // Needed besides closed_, which allowReconnecting() clears: if attempt 3 is shut down the
    // number becomes 4 and the next attempt is 5, so late callbacks of 3 still do not match.
    ++generation_;
    if (reconnect_)
        reconnect_->cancel();
    reconnect_.reset();
}

void RelayConnection::refuseAttempt(const std::function<void(const QuorvaneError &)> &report)
{
    stateQueue_->sync([&] {
        closed_ = true;
        shouldReconnect_ = false;
        report(error(kInsecureEndpointReason));
    });
}

QString RelayConnection::rejectionReason(const qv::json::Json &message)
{
    return qv::json::qstring(message, "message").value_or(QStringLiteral("unauthorized"));
}

std::shared_ptr<RelaySocket> RelayConnection::open(std::int64_t generation, RelaySocket::Events events,
                                                   const QString &logPrefix)
{
    // Dereferences endpoint_ unchecked, so the caller must have made sure that endpoint() holds a
    // value.
    auto socket = RelaySocket::open(*endpoint_, std::move(events), logPrefix);
    bool current = false;
    // The attempt may have been overtaken while the socket was being made. Checking and storing in
    // one task means a shutdown comes either before, and the socket is refused, or after, and
    // finds it stored.
    stateQueue_->sync([&] {
        current = isCurrent(generation);
        if (current)
            socket_ = socket;
    });
    if (current)
        return socket;
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    return nullptr;
}

void RelayConnection::reconnectLater(std::int64_t generation, std::weak_ptr<const void> owner,
                                     std::function<void()> attempt)
{
    stateQueue_->sync([&] {
        // A failure reported while close() ran schedules nothing: a closed transport's timing may
        // already be gone with its owner.
        if (!isCurrent(generation))
            return;
        // At most one reconnection is pending; a newer request restarts the delay.
        if (reconnect_)
            reconnect_->cancel();
        reconnect_ = timing_.scheduler.after(reconnectDelay_, RelaySocket::queue(), [this, generation, owner, attempt] {
            const auto alive = owner.lock(); // keeps this connection, a member of the owner, alive too
            if (!alive)
                return;
            bool allowed = false;
            // Checked again when the timer fires, since a shutdown or a newer attempt may have
            // come during the delay. `attempt` runs after this sync has returned, so it can wait
            // on the state queue itself, as beginAttemptFor() does.
            stateQueue_->sync([&] { allowed = generation == generation_ && shouldReconnect_ && !closed_; });
            if (allowed)
                attempt();
        });
    });
}

std::optional<std::int64_t> RelayConnection::dropSocket()
{
    std::optional<std::int64_t> generation;
    std::shared_ptr<RelaySocket> socket;
    stateQueue_->sync([&] {
        if (closed_)
            return;
        // Moving the socket out leaves none behind, so a second call closes nothing but still
        // answers the generation.
        socket = std::move(socket_);
        generation = generation_;
    });
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    return generation;
}

void RelayConnection::shutDownAfterRejection(std::int64_t generation, const std::function<void()> &stopTimers)
{
    std::shared_ptr<RelaySocket> socket;
    stateQueue_->sync([&] {
        if (isCurrent(generation)) {
            // Shutdown and timers share one task, so no other work on the state queue sees the
            // transport closed with its timers still running.
            shutDown();
            stopTimers();
        }
        socket = std::move(socket_);
    });
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

} // namespace Quorvane
