/*
 * Runs the annotation channel's life cycle: join, receive, watch for silence, reconnect, close.
 * connect() stores the join data and attempt() opens a socket under a generation tag, which the
 * socket's events bring back so that those of a replaced connection can be told apart. State and
 * timers are touched on the relay's state queue, while user callbacks are copied there or taken
 * from the locked set and run outside it. A lost or silent connection leads through
 * scheduleReconnect() back to attempt() with the stored join.
 */
#include "sdk/Annotation/WsAnnotationTransport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {

namespace json = qv::json;

namespace {

const QString kPrefix = QStringLiteral("annot.ws: ");
const QString kPing = QStringLiteral(R"({"type":"ping"})");
const QString kLostReason = QStringLiteral("标注连接断开");

} // namespace

std::shared_ptr<WsAnnotationTransport> WsAnnotationTransport::create(const QString &serverUrl,
                                                                     RelayConnection::Timing timing)
{
    // Plain `new`, because the constructor is private and std::make_shared could not call it. The
    // shared_ptr must exist before attempt() runs, as weak_from_this() yields an empty pointer
    // without one.
    return std::shared_ptr<WsAnnotationTransport>(new WsAnnotationTransport(serverUrl, timing));
}

WsAnnotationTransport::WsAnnotationTransport(const QString &serverUrl, RelayConnection::Timing timing)
    : relay_(serverUrl, kPrefix, QStringLiteral("quorvane.annot.transport"), kReconnectDelay, timing)
{}

WsAnnotationTransport::~WsAnnotationTransport()
{
    if (watchdog_)
        watchdog_->cancel();
    if (ping_)
        ping_->cancel();
}

void WsAnnotationTransport::connect(const QString &roomId, const QString &clientId,
                                    const std::optional<QString> &sessionId, const std::optional<QString> &roomToken,
                                    std::int64_t sinceSeq, ConnectedCallback onConnected, ErrorCallback onError)
{
    // Stored rather than passed on, since later reconnections read the same join data and
    // callbacks.
    relay_.stateQueue().sync([&] {
        join_ = Join {roomId, clientId, sessionId, roomToken, sinceSeq};
        onConnectedCb_ = std::move(onConnected);
        onErrorCb_ = std::move(onError);
        relay_.allowReconnecting();
    });
    // Outside the block above, because attempt() itself waits on the state queue.
    attempt();
}

// `sinceSeq` is separate from `join` because the provider's value may replace the stored one. A
// missing session id goes out as an empty string, whereas a missing or empty room token leaves its
// key out. The result is empty if the message cannot be serialised.
QString WsAnnotationTransport::joinText(const Join &join, std::int64_t sinceSeq)
{
    json::OrderedJson message {{"type", "join"},
                               {"roomId", json::toStd(join.roomId)},
                               {"clientId", json::toStd(join.clientId)},
                               {"role", "annot"},
                               {"sessionId", json::toStd(join.sessionId.value_or(QString()))},
                               {"sinceSeq", sinceSeq},
                               {"pong", true}};
    if (join.roomToken && !join.roomToken->isEmpty())
        message["roomToken"] = json::toStd(*join.roomToken);
    const auto text = json::dump(message);
    return text.ok() ? json::toQString(text.value()) : QString();
}

void WsAnnotationTransport::attempt()
{
    const auto begun = relay_.beginAttemptFor(join_);
    if (!begun)
        return;
    const auto &[tag, join] = *begun;

    // Without an endpoint no socket is opened and no timer started: the error goes to the
    // connect() caller first, then to onDisconnected.
    if (!relay_.endpoint()) {
        const auto onDisconnected = callbacks_.get(&Callbacks::onDisconnected);
        relay_.refuseAttempt([&](const QuorvaneError &error) {
            if (onErrorCb_)
                onErrorCb_(error);
            if (onDisconnected)
                onDisconnected(error);
        });
        return;
    }

    // The handlers hold the transport weakly, so that an open socket does not keep it alive; each
    // locks it just for its own call.
    const std::weak_ptr<WsAnnotationTransport> weak = weak_from_this();

    RelaySocket::Events events {
        [weak, tag](const QString &text) {
            if (auto self = weak.lock())
                self->received(tag, &text);
        },
        [weak, tag](const QByteArray &) {
            if (auto self = weak.lock())
                self->received(tag, nullptr);
        },
        [weak, tag](const QString &) {
            if (auto self = weak.lock())
                self->lost(tag);
        },
    };
    const auto socket = relay_.open(tag, std::move(events), kPrefix);
    if (!socket) // closed while this attempt was opening
        return;
    // The attempt's state is set before the join goes out: the relay's "joined" may come back at
    // once and start the heartbeat, which must not be reset behind it.
    bool current = false;
    relay_.stateQueue().sync([&] {
        current = relay_.isCurrent(tag);
        if (!current) // closed meanwhile: no timers for it
            return;
        // A new connection starts with the 15 s limit until its own "joined" announces heartbeats.
        // The reset must come before startWatchdog(), which picks the limit from this flag.
        pongSupported_ = false;
        if (ping_)
            ping_->cancel();
        ping_.reset();
        startWatchdog();
    });
    if (!current)
        return;
    // Asked at sending time, so a reconnection resumes from the provider's present position and
    // not from the number once given to connect().
    const auto provider = callbacks_.get(&Callbacks::sinceSeqProvider);
    socket->sendText(joinText(join, provider ? provider() : join.sinceSeq));
}

void WsAnnotationTransport::received(std::int64_t generation, const QString *text)
{
    bool current = false;
    relay_.stateQueue().sync([&] {
        current = relay_.isCurrent(generation);
        // Set for binary frames as well: both timers measure silence from here.
        if (current)
            lastReceiveAt_ = relay_.clock().monotonicMs();
    });
    if (current && text) // binary frames only count as heard
        receivedText(generation, *text);
}

void WsAnnotationTransport::receivedText(std::int64_t generation, const QString &text)
{
    // Control messages are told by the parsed top-level "type" alone: a control text anywhere
    // inside an event (its "data" comes from any participant) is part of that event.
    const auto parsed = json::parse(text.toUtf8());
    const auto type = parsed.ok() && parsed->is_object() ? json::string(parsed.value(), "type") : std::nullopt;
    if (type == "error") {
        relayError(generation, parsed.value());
    } else if (type == "joined") {
        joined(generation, parsed.value());
    } else if (type == "session.changed") {
        if (const auto onSessionChanged = callbacks_.get(&Callbacks::onSessionChanged))
            onSessionChanged(json::qstring(parsed.value(), "sessionId").value_or(QString()));
    } else if (type == "pong" || type == "ping") {
        // Heard already; nothing else to do.
    } else if (const auto onAnnot = callbacks_.get(&Callbacks::onAnnot)) {
        // Texts that do not parse or have no known type land here too, and are passed on
        // unchanged.
        onAnnot(text);
    }
}

void WsAnnotationTransport::joined(std::int64_t generation, const json::Json &message)
{
    if (json::boolean(message, "pong") == true) {
        // An announced 500 ms becomes 1000, 9000 becomes 5000, and a missing value 2000. The upper
        // bound stays below the 6 s silence limit, so a ping falls due before silence can count as
        // a loss.
        const double heartbeatMs =
            std::clamp(json::number(message, "heartbeatMs").value_or(double(kDefaultHeartbeat.count())),
                       double(kMinHeartbeat.count()), double(kMaxHeartbeat.count()));
        relay_.stateQueue().sync([&] {
            if (!relay_.isCurrent(generation))
                return;
            pongSupported_ = true;
            heartbeat_ = std::chrono::milliseconds(std::llround(heartbeatMs));
            // Restarted after the flag is set, to replace the pending 15 s tick by a 6 s one.
            startWatchdog();
            if (ping_)
                ping_->cancel();
            armPing(heartbeat_);
        });
    }
    // Copied, not moved: the callback runs again for the "joined" of each reconnection.
    ConnectedCallback onConnected;
    relay_.stateQueue().sync([&] { onConnected = onConnectedCb_; });
    if (onConnected)
        onConnected();
}

void WsAnnotationTransport::relayError(std::int64_t generation, const json::Json &message)
{
    const QString reason = RelayConnection::rejectionReason(message);
    ErrorCallback onError;
    relay_.stateQueue().sync([&] { onError = onErrorCb_; });
    // The two callbacks get different texts: onError the one made by rejectionText(),
    // onDisconnected the bare reason. Both run before the connection is shut down.
    if (onError)
        onError(RelayConnection::error(RelayConnection::rejectionText(reason)));
    if (const auto onDisconnected = callbacks_.get(&Callbacks::onDisconnected))
        onDisconnected(RelayConnection::error(reason));
    relay_.shutDownAfterRejection(generation, [this] { stopTimers(); });
}

void WsAnnotationTransport::lost(std::int64_t generation)
{
    bool current = false;
    relay_.stateQueue().sync([&] {
        current = relay_.isCurrent(generation);
        // Stopped before the reconnection is scheduled, or the watchdog could force another one
        // during the delay.
        if (current)
            stopTimers();
    });
    if (!current)
        return;
    if (const auto onDisconnected = callbacks_.get(&Callbacks::onDisconnected))
        onDisconnected(RelayConnection::error(kLostReason));
    scheduleReconnect(generation);
}

void WsAnnotationTransport::scheduleReconnect(std::int64_t generation)
{
    relay_.reconnectLater(generation, weak_from_this(), [this] { attempt(); });
}

void WsAnnotationTransport::forceReconnectLater()
{
    // From a timer on the state queue, which the reconnection waits for: handed to the socket thread.
    RelaySocket::queue().post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->forceReconnect();
    });
}

void WsAnnotationTransport::forceReconnect()
{
    if (const auto generation = relay_.dropSocket())
        scheduleReconnect(*generation);
}

void WsAnnotationTransport::startWatchdog()
{
    if (watchdog_)
        watchdog_->cancel();
    // Starts the silence afresh, so that time without a connection is not held against the new
    // one.
    lastReceiveAt_ = relay_.clock().monotonicMs();
    armWatchdog(pongSupported_ ? kHeartbeatSilenceLimit : kSilenceLimit);
}

bool WsAnnotationTransport::silentFor(std::chrono::milliseconds limit) const
{
    return relay_.clock().monotonicMs() - lastReceiveAt_ > limit.count();
}

// Detection can take almost two limits. With 6000 ms and the last frame at 1000, the tick at 6000
// sees 5000 ms of silence and passes; the tick at 12000 sees 11000 and reconnects. The limit is
// fixed when armed, so changing it takes startWatchdog().
void WsAnnotationTransport::armWatchdog(std::chrono::milliseconds limit)
{
    // Re-armed by each tick, so the handle in watchdog_ is always the pending tick's.
    watchdog_ = relay_.scheduler().after(limit, relay_.stateQueue(), [weak = weak_from_this(), limit] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->silentFor(limit))
            self->forceReconnectLater();
        self->armWatchdog(limit);
    });
}

void WsAnnotationTransport::armPing(std::chrono::milliseconds interval)
{
    ping_ = relay_.scheduler().after(interval, relay_.stateQueue(), [weak = weak_from_this(), interval] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->pongSupported_ && !self->relay_.closed()) {
            // The ping tick checks for silence as well, which finds a dead connection sooner than
            // the watchdog's longer steps.
            if (self->silentFor(kHeartbeatSilenceLimit))
                self->forceReconnectLater();
            else if (const auto socket = self->relay_.socket())
                socket->sendText(kPing);
        }
        self->armPing(interval);
    });
}

void WsAnnotationTransport::stopTimers()
{
    for (qv::TimerHandle *timer : {&watchdog_, &ping_}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

void WsAnnotationTransport::sendAnnot(const QString &text)
{
    // The shared pointer keeps the socket alive while sending, even if close() takes it from the
    // relay meanwhile.
    std::shared_ptr<RelaySocket> socket;
    relay_.stateQueue().sync([&] { socket = relay_.socket(); });
    if (socket)
        socket->sendText(text);
}

void WsAnnotationTransport::close()
{
    std::shared_ptr<RelaySocket> socket;
    // Shutdown, timers and socket change in one step on the queue, so no timer tick runs between
    // them. The socket is closed last, once the callbacks are cleared, so its closing is not
    // reported through onDisconnected.
    relay_.stateQueue().sync([&] {
        relay_.shutDown();
        stopTimers();
        socket = relay_.takeSocket();
    });
    callbacks_.update([](Callbacks &callbacks) {
        callbacks.onAnnot = nullptr;
        callbacks.onDisconnected = nullptr;
        callbacks.onSessionChanged = nullptr;
    });
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeNormal);
}

} // namespace Quorvane
