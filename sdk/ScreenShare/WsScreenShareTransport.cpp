/*
 * Carries one side of a screen share over a relay WebSocket. connect stores the join and callbacks
 * on the relay's state queue and runs attempt, which opens a socket under a generation number,
 * sends the join text and, for a receiver, starts the silence watchdog. Incoming messages pass a
 * generation check in received and then go by type to the owner's callbacks. A lost or silent
 * socket leads through scheduleReconnect back to attempt. Outgoing video and audio share
 * sendFrame, whose backlog figures have a mutex of their own.
 */
#include "sdk/ScreenShare/WsScreenShareTransport.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"

namespace Quorvane {

namespace json = qv::json;

namespace {

const QString kPrefix = QStringLiteral("ws.transport: ");

void log(const QString &line)
{
    quorvaneDebugLog(kPrefix + line);
}

QString roleName(ScreenShareRole role)
{
    return role == ScreenShareRole::sender ? QStringLiteral("sender") : QStringLiteral("receiver");
}

// "code" as text: a text as it is, any other value in its JSON form, empty when missing.
QString codeText(const json::Json &message)
{
    const auto it = message.find("code");
    if (it == message.end())
        return {};
    if (it->is_string())
        return json::toQString(it->get<std::string>());
    const auto dumped = json::dump(*it);
    return dumped.ok() ? json::toQString(dumped.value()) : QString();
}

} // namespace

// The private constructor rules out std::make_shared, hence the plain new. Ownership by a
// shared_ptr is required: socket events, watchdog ticks and send completions reach the transport
// through weak_from_this(), which yields an empty pointer for an object no shared_ptr owns.
std::shared_ptr<WsScreenShareTransport> WsScreenShareTransport::create(const QString &serverUrl,
                                                                       RelayConnection::Timing timing)
{
    return std::shared_ptr<WsScreenShareTransport>(new WsScreenShareTransport(serverUrl, timing));
}

WsScreenShareTransport::WsScreenShareTransport(const QString &serverUrl, RelayConnection::Timing timing)
    : relay_(serverUrl, kPrefix, QStringLiteral("quorvane.ws.transport"), kReconnectDelay, timing)
{}

WsScreenShareTransport::~WsScreenShareTransport()
{
    if (watchdog_)
        watchdog_->cancel();
}

std::int64_t WsScreenShareTransport::audioFrames() const
{
    return audioFrames_;
}

void WsScreenShareTransport::connect(const QString &roomId, ScreenShareRole role,
                                     const std::optional<QString> &sessionId, const std::optional<QString> &roomToken,
                                     ConnectedCallback onConnected, ErrorCallback onError)
{
    log(QStringLiteral("transport connect roomId=%1 role=%2 sessionId=%3")
            .arg(roomId, roleName(role), sessionId ? *sessionId : QStringLiteral("nil")));
    // Stored before attempt() runs, since attempt() reads join_. The stored join also serves each
    // later reconnect.
    relay_.stateQueue().sync([&] {
        join_ = Join {roomId, role, sessionId, roomToken};
        onConnectedCb_ = std::move(onConnected);
        onErrorCb_ = std::move(onError);
        relay_.allowReconnecting();
    });
    attempt();
}

// Builds the join message; empty session and token values are left out just like absent ones.
// withToken false gives the form that attempt() writes to the log, so the token does not end up
// there. A message that cannot be dumped as JSON comes back as empty text.
QString WsScreenShareTransport::joinText(const Join &join, bool withToken)
{
    json::OrderedJson message {
        {"type", "join"}, {"roomId", json::toStd(join.roomId)}, {"role", json::toStd(roleName(join.role))}};
    if (join.sessionId && !join.sessionId->isEmpty())
        message["sessionId"] = json::toStd(*join.sessionId);
    if (withToken && join.roomToken && !join.roomToken->isEmpty())
        message["roomToken"] = json::toStd(*join.roomToken);
    const auto text = json::dump(message);
    return text.ok() ? json::toQString(text.value()) : QString();
}

// Makes one connection try, first or repeated. beginAttemptFor decides whether it may go ahead and
// gives the generation tag that the socket's events carry back, so that received() and lost() can
// tell this socket from a later one.
void WsScreenShareTransport::attempt()
{
    const auto begun = relay_.beginAttemptFor(join_);
    if (!begun)
        return;
    const auto &[tag, join] = *begun;

    if (!relay_.endpoint()) {
        const auto onDisconnected = callbacks_.snapshot().onDisconnected;
        relay_.refuseAttempt([&](const QuorvaneError &error) {
            if (onErrorCb_)
                onErrorCb_(error);
            if (onDisconnected)
                onDisconnected(error);
        });
        return;
    }

    const std::weak_ptr<WsScreenShareTransport> weak = weak_from_this();

    RelaySocket::Events events {
        [weak, tag](const QString &text) {
            if (auto self = weak.lock())
                self->received(tag, &text, nullptr);
        },
        [weak, tag](const QByteArray &data) {
            if (auto self = weak.lock())
                self->received(tag, nullptr, &data);
        },
        [weak, tag](const QString &reason) {
            if (auto self = weak.lock())
                self->lost(tag, reason);
        },
    };
    const auto socket = relay_.open(tag, std::move(events), kPrefix);
    if (!socket) // closed while this attempt was opening
        return;
    log(QStringLiteral("transport ws task created gen=%1 %2").arg(tag).arg(relay_.endpoint()->toString()));
    socket->sendText(joinText(join, true));
    log(QStringLiteral("transport join sent ") + joinText(join, false));
    startWatchdog(join.role);
}

// Exactly one of text and binary is non-null. Messages from a superseded socket are dropped here
// and do not refresh lastReceiveAt_, so a stale connection cannot hide the silence of the current
// one from the watchdog.
void WsScreenShareTransport::received(std::int64_t generation, const QString *text, const QByteArray *binary)
{
    bool current = false;
    relay_.stateQueue().sync([&] {
        current = relay_.isCurrent(generation);
        if (current)
            lastReceiveAt_ = relay_.clock().monotonicMs();
    });
    if (!current)
        return;
    if (binary)
        receivedBinary(*binary);
    else
        receivedText(generation, *text);
}

void WsScreenShareTransport::receivedBinary(const QByteArray &data)
{
    const auto cbs = callbacks_.snapshot();
    // A first byte of 0x02 marks audio and is stripped before delivery, matching the byte
    // sendAudio() puts in front. Otherwise the whole message goes to onFrame, including a lone
    // 0x02 with no samples after it. A video unit must therefore never begin with 0x02.
    if (data.size() >= 2 && data[0] == '\x02') {
        const std::int64_t count = ++audioFrames_;
        if (count % 250 == 1)
            log(QStringLiteral("share: 收到投屏音频帧 #%1 bytes=%2 onAudio=%3")
                    .arg(count)
                    .arg(data.size() - 1)
                    .arg(cbs.onAudio ? QStringLiteral("true") : QStringLiteral("false")));
        if (cbs.onAudio)
            cbs.onAudio(data.mid(1));
        return;
    }
    if (cbs.onFrame)
        cbs.onFrame(data);
}

void WsScreenShareTransport::receivedText(std::int64_t generation, const QString &text)
{
    // Recognised by the parsed top-level "type" only: a text nested in a forwarded member is data.
    const auto parsed = json::parse(text.toUtf8());
    if (!parsed.ok() || !parsed->is_object())
        return;
    const json::Json &message = parsed.value();
    const auto type = json::string(message, "type");
    if (!type)
        return;
    const auto cbs = callbacks_.snapshot();
    if (*type == "error") {
        relayError(generation, message);
    } else if (*type == "joined") {
        log(QStringLiteral("transport joined received gen=%1").arg(generation));
        // Copied on the state queue and called outside it, because connect() and close() may
        // replace or clear the member meanwhile. The member stays set, so the joined answer after
        // a reconnect calls it again.
        std::function<void()> onConnected;
        relay_.stateQueue().sync([&] { onConnected = onConnectedCb_; });
        if (onConnected)
            onConnected();
    } else if (*type == "resize") {
        const auto width = json::int64(message, "width");
        const auto height = json::int64(message, "height");
        if (width && height && *width > 0 && *height > 0 && cbs.onResize)
            cbs.onResize(*width, *height);
    } else if (*type == "share.started" || *type == "share.ended") {
        const auto sessionId = json::qstring(message, "sessionId");
        if (!sessionId)
            return;
        const bool started = *type == "share.started";
        log((started ? QStringLiteral("transport share.started sid=") : QStringLiteral("transport share.ended sid=")) +
            *sessionId);
        const auto &callback = started ? cbs.onShareStarted : cbs.onShareEnded;
        if (callback)
            callback(*sessionId);
    } else if (*type == "share.replaced") {
        const QString oldId = json::qstring(message, "oldSessionId").value_or(QString());
        const QString newId = json::qstring(message, "sessionId").value_or(QString());
        log(QStringLiteral("transport share.replaced old=%1 new=%2").arg(oldId, newId));
        if (cbs.onShareReplaced)
            cbs.onShareReplaced(oldId, newId);
    }
}

// The relay refused the share. The owner hears of it twice, through the connect error with the
// worded rejection and through onDisconnected with the bare reason, and the connection is then
// shut down instead of going to scheduleReconnect().
void WsScreenShareTransport::relayError(std::int64_t generation, const json::Json &message)
{
    const QString reason = RelayConnection::rejectionReason(message);
    log(QStringLiteral("transport server error %1: %2").arg(codeText(message), reason));
    std::function<void(const QuorvaneError &)> onError;
    relay_.stateQueue().sync([&] { onError = onErrorCb_; });
    if (onError)
        onError(RelayConnection::error(RelayConnection::rejectionText(reason)));
    if (const auto onDisconnected = callbacks_.snapshot().onDisconnected)
        onDisconnected(RelayConnection::error(reason));
    relay_.shutDownAfterRejection(generation, [this] { stopWatchdog(); });
}

void WsScreenShareTransport::lost(std::int64_t generation, const QString &reason)
{
    log(QStringLiteral("transport receive failure gen=%1 err=%2").arg(generation).arg(reason));
    bool current = false;
    relay_.stateQueue().sync([&] {
        current = relay_.isCurrent(generation);
        if (current)
            stopWatchdog();
    });
    if (!current)
        return;
    if (const auto onDisconnected = callbacks_.snapshot().onDisconnected)
        onDisconnected(RelayConnection::error(QStringLiteral("屏幕共享连接断开")));
    scheduleReconnect(generation);
}

void WsScreenShareTransport::scheduleReconnect(std::int64_t generation)
{
    log(QStringLiteral("transport scheduleReconnect gen=%1 in 2s").arg(generation));
    relay_.reconnectLater(generation, weak_from_this(), [this] { attempt(); });
}

void WsScreenShareTransport::startWatchdog(ScreenShareRole role)
{
    relay_.stateQueue().sync([&] {
        stopWatchdog();
        if (role != ScreenShareRole::receiver)
            return;
        // Restarts the silence count; otherwise the first tick could measure from the previous
        // connection's last message or from the far-past initial value.
        lastReceiveAt_ = relay_.clock().monotonicMs();
        armWatchdog();
    });
}

void WsScreenShareTransport::armWatchdog()
{
    // Re-armed by each tick, so the handle in watchdog_ is always the pending tick's.
    const std::weak_ptr<WsScreenShareTransport> weak = weak_from_this();
    watchdog_ = relay_.scheduler().after(kWatchdogInterval, relay_.stateQueue(), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Silence is checked only at ticks. A last message 1 s after arming is 14 s old at the
        // first tick, which passes, and 29 s old at the second, which forces the reconnect. That
        // work is posted to the socket queue, off the state queue this tick runs on.
        if (self->relay_.clock().monotonicMs() - self->lastReceiveAt_ > kWatchdogInterval.count())
            RelaySocket::queue().post([weak] {
                if (auto self = weak.lock())
                    self->forceReconnect();
            });
        self->armWatchdog();
    });
}

// Does not switch queues itself; startWatchdog(), lost() and close() call it from inside a
// state-queue sync.
void WsScreenShareTransport::stopWatchdog()
{
    if (watchdog_)
        watchdog_->cancel();
    watchdog_.reset();
}

void WsScreenShareTransport::forceReconnect()
{
    const auto generation = relay_.dropSocket();
    if (!generation)
        return;
    log(QStringLiteral("transport watchdog: 15s no message, force reconnect"));
    scheduleReconnect(*generation);
}

void WsScreenShareTransport::recomputeQueuedBytes()
{
    // The estimate is the sends in flight times the mean size of all non-empty frames so far,
    // audio included. Frames of 1000 and 3000 bytes both in flight give 2 * 2000 = 4000; once one
    // completes, 2000 remain, whichever it was. The minimum of 1 keeps a pending send visible even
    // when the mean is 0. The caller must hold inFlightLock_.
    const std::int64_t average = sumFrameCount_ >= 1 ? sumFrameBytes_ / sumFrameCount_ : lastFrameBytes_;
    queuedBytes_ = inFlightSends_ * std::max<std::int64_t>(1, average);
}

void WsScreenShareTransport::sendFrame(const QByteArray &accessUnit)
{
    std::shared_ptr<RelaySocket> socket;
    relay_.stateQueue().sync([&] { socket = relay_.socket(); });
    {
        std::lock_guard guard(inFlightLock_);
        // Sizes feed the mean even without a socket, while only a frame handed to a socket counts
        // as in flight. An empty frame is left out of the mean but is still sent.
        if (!accessUnit.isEmpty()) {
            lastFrameBytes_ = accessUnit.size();
            sumFrameBytes_ += accessUnit.size();
            ++sumFrameCount_;
        }
        // Counted before sendBinary(), so a fast completion cannot arrive ahead of its own count
        // and be lost to the clamp at zero in sendCompleted().
        if (socket) {
            if (inFlightSends_ == 0)
                oldestInFlightAt_ = relay_.clock().monotonicMs();
            ++inFlightSends_;
        }
        recomputeQueuedBytes();
    }
    if (!socket)
        return;
    const std::weak_ptr<WsScreenShareTransport> weak = weak_from_this();
    // Called with inFlightLock_ released, since sendCompleted() takes that non-recursive mutex and
    // would deadlock if the completion ran on this thread at once.
    socket->sendBinary(accessUnit, [weak] {
        if (auto self = weak.lock())
            self->sendCompleted();
    });
}

void WsScreenShareTransport::sendCompleted()
{
    std::lock_guard guard(inFlightLock_);
    inFlightSends_ = std::max<std::int64_t>(0, inFlightSends_ - 1);
    if (inFlightSends_ == 0)
        oldestInFlightAt_.reset();
    recomputeQueuedBytes();
}

void WsScreenShareTransport::sendAudio(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return;
    sendFrame(QByteArray(1, '\x02') + pcm);
}

std::int64_t WsScreenShareTransport::sendQueueBytes() const
{
    std::lock_guard guard(inFlightLock_);
    return queuedBytes_;
}

std::int64_t WsScreenShareTransport::sendQueueDelayMs() const
{
    std::lock_guard guard(inFlightLock_);
    if (inFlightSends_ < 1 || !oldestInFlightAt_)
        return 0;
    // Measured from the moment the in-flight count last left zero, since sendFrame() sets the mark
    // only then and sendCompleted() clears it only at zero.
    const std::int64_t elapsed = relay_.clock().monotonicMs() - *oldestInFlightAt_;
    return elapsed < 1 ? 0 : elapsed;
}

void WsScreenShareTransport::sendText(const std::string &text)
{
    std::shared_ptr<RelaySocket> socket;
    relay_.stateQueue().sync([&] { socket = relay_.socket(); });
    // Without a socket the text is dropped, not kept for the next connection.
    if (socket)
        socket->sendText(json::toQString(text));
}

void WsScreenShareTransport::sendSize(std::int64_t width, std::int64_t height)
{
    const auto text = json::dump(json::OrderedJson {{"type", "resize"}, {"width", width}, {"height", height}});
    if (text.ok())
        sendText(text.value());
}

void WsScreenShareTransport::requestResync()
{
    log(QStringLiteral("transport requestResync (receiver asks for current GOP)"));
    sendText(R"({"type":"resync"})");
}

void WsScreenShareTransport::close()
{
    log(QStringLiteral("transport close() called"));
    std::shared_ptr<RelaySocket> socket;
    std::optional<ScreenShareRole> role;
    // Let go of once the relay is left: what they hold may hold this transport (the share
    // service's join answer holds its configuration, which holds the transport).
    ConnectedCallback connected;
    ErrorCallback failed;
    // One sync covers it all, so no watchdog tick can slip between shutting the relay down and
    // taking its socket.
    relay_.stateQueue().sync([&] {
        relay_.shutDown();
        stopWatchdog();
        socket = relay_.takeSocket();
        if (join_)
            role = join_->role;
        connected = std::exchange(onConnectedCb_, nullptr);
        failed = std::exchange(onErrorCb_, nullptr);
    });
    callbacks_.update([](Callbacks &callbacks) {
        callbacks.onFrame = nullptr;
        callbacks.onResize = nullptr;
        callbacks.onDisconnected = nullptr;
        callbacks.onShareStarted = nullptr;
        callbacks.onShareEnded = nullptr;
        callbacks.onShareReplaced = nullptr;
    });
    if (!socket)
        return;
    if (role == ScreenShareRole::sender) {
        // The stop text goes out before the close frame.
        socket->sendText(QStringLiteral(R"({"type":"stop"})"),
                         [socket] { socket->close(QWebSocketProtocol::CloseCodeNormal); });
    } else {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

} // namespace Quorvane
