/*
 * Runs a signalling session over a WebSocket: a join or resume handshake first, then server
 * messages handed to the delegate, with pings to notice a silent server. State is touched on
 * queue_ only: public calls post or sync to it, and timers and HTTP replies arrive through gate_,
 * which the destructor closes. phase_ decides what a message or a socket failure means, and only a
 * finished handshake sets it to open. A lost connection keeps the participant's sid, so that a
 * resume can follow, and requests made meanwhile wait in held_. A new join or a leave clears both.
 */
#include "livekit/network/SignalClient.h"

#include "platform/base/DebugLog.h"
#include "platform/base/TransportSecurity.h"

#include <QPointer>
#include <QUrlQuery>
#include <QWebSocket>

namespace livekit::network {

namespace {

// How long a closed socket may take to finish its close handshake. One that has not disconnected 5
// seconds after closeSocket() is aborted.
constexpr std::chrono::seconds kCloseGrace {5};
// Requests a session keeps while its socket is down, for the resume to send.
constexpr std::size_t kMaxHeldRequests = 256;

qv::Error signalError(SignalError code, QString message)
{
    return {QString::fromLatin1(kSignalErrorDomain), static_cast<std::int64_t>(code), std::move(message)};
}

// The signalling URL without its query, for log lines: the query holds the token.
QString redacted(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// For a reason number this build's enum does not know, protobuf gives an empty name, and the text
// reads "the server sent leave ()".
QString leaveText(const proto::LeaveRequest &leave)
{
    return QStringLiteral("the server sent leave (%1)")
        .arg(QString::fromStdString(proto::DisconnectReason_Name(leave.reason())));
}

} // namespace

// Compares the domain as well as the code, since errors of other domains can carry the same
// number.
bool isSignalError(const qv::Error &error, SignalError code)
{
    return error.domain == QLatin1String(kSignalErrorDomain) && error.code == static_cast<std::int64_t>(code);
}

// The state of one join or resume. Exactly one of the two callbacks is set, and which one tells
// the kinds apart. The object's address also serves as its identity: late timers and HTTP replies
// compare it with handshake_ to see whether they still matter.
struct SignalClient::Handshake {
    std::function<void(qv::Result<proto::JoinResponse>)> joined;       // a join, or
    std::function<void(qv::Result<proto::ReconnectResponse>)> resumed; // a resume
    // Kept with its query, because validate() has to ask about the same token and options.
    QUrl rtcUrl;
    // Decides how a socket failure is read: before the socket opened, validate() looks for the
    // cause; afterwards it is a closed connection.
    bool socketOpened = false;
    qv::TimerHandle timeout;
};

SignalClient::SignalClient(qv::Services services)
    : services_(services)
{
    gate_ = qv::GatedExecutor::create(queue_);
}

// Uses sync, so the teardown on the queue is over before the members go. A handshake under way is
// dropped without a call to its completion.
SignalClient::~SignalClient()
{
    queue_.sync([this] {
        gate_->close();
        delegate_ = nullptr;
        if (handshake_ && handshake_->timeout)
            handshake_->timeout->cancel();
        handshake_.reset();
        closeSocket();
    });
}

// Waits for the queue, so once this returns, later events go to the new delegate only and the old
// one may be destroyed.
void SignalClient::setDelegate(SignalClientDelegate *delegate)
{
    queue_.sync([this, delegate] { delegate_ = delegate; });
}

// Without a delegate the event is dropped, not kept for a later one.
void SignalClient::withDelegate(const std::function<void(SignalClientDelegate &)> &call)
{
    if (delegate_)
        call(*delegate_);
}

void SignalClient::join(const QString &url, const QString &token, SignalOptions options,
                        std::function<void(qv::Result<proto::JoinResponse>)> completion)
{
    queue_.post([this, url, token, options, completion = std::move(completion)]() mutable {
        // Strict parsing turns a malformed URL into an empty one; its scheme is then empty too,
        // and the check below refuses it.
        const QUrl base(url, QUrl::StrictMode);
        const QString scheme = base.scheme().toLower();
        if ((scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || !quorvaneTransportIsSecure(url)) {
            completion(signalError(
                SignalError::insecureUrl,
                QStringLiteral("refusing signalling URL %1: only wss, or ws to this machine").arg(redacted(base))));
            return;
        }
        // Tested before any state changes, so a second caller gets `busy` and the running
        // handshake goes on undisturbed.
        if (phase_ == Phase::handshaking) {
            completion(signalError(SignalError::busy, QStringLiteral("a signalling handshake is already under way")));
            return;
        }
        // Ends an open session without onConnectionLost: closeSocket() cuts the socket's signals
        // first.
        closeSocket();
        baseUrl_ = base;
        token_ = token;
        options_ = options;
        // Cleared until the server accepts the join. If the join fails, resume() has no old
        // session to return to, and requests sent during the handshake are dropped instead of
        // held.
        participantSid_.clear();
        held_.clear(); // a new session: the old one's requests mean nothing to it
        auto handshake = std::make_unique<Handshake>();
        handshake->joined = std::move(completion);
        start(false, std::move(handshake));
    });
}

// Works only after a successful join, which stores the sid. A resume that fails leaves the sid and
// the held requests in place, so it can be tried again.
void SignalClient::resume(std::function<void(qv::Result<proto::ReconnectResponse>)> completion)
{
    queue_.post([this, completion = std::move(completion)]() mutable {
        if (participantSid_.isEmpty()) {
            completion(signalError(SignalError::notConnected, QStringLiteral("no session to resume")));
            return;
        }
        if (phase_ == Phase::handshaking) {
            completion(signalError(SignalError::busy, QStringLiteral("a signalling handshake is already under way")));
            return;
        }
        closeSocket();
        auto handshake = std::make_unique<Handshake>();
        handshake->resumed = std::move(completion);
        start(true, std::move(handshake));
    });
}

// Shared by join and resume. The caller has closed the earlier socket; this builds the URL, arms
// the timeout and opens a new socket. The outcome arrives later through finishHandshake().
void SignalClient::start(bool resuming, std::unique_ptr<Handshake> handshake)
{
    Q_ASSERT(queue_.isCurrent());
    QUrl url = baseUrl_;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/rtc"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token_);
    query.addQueryItem(QStringLiteral("auto_subscribe"),
                       options_.autoSubscribe ? QStringLiteral("1") : QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("sdk"), QString::fromLatin1(kSdkName));
    query.addQueryItem(QStringLiteral("version"), QString::fromLatin1(kSdkVersion));
    query.addQueryItem(QStringLiteral("protocol"), QString::number(kProtocolVersion));
    query.addQueryItem(QStringLiteral("client_protocol"), QString::number(kClientProtocol));
    // These two items ask the server to continue the participant's session instead of starting a
    // new one.
    if (resuming) {
        query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("sid"), participantSid_);
    }
    url.setQuery(query);

    handshake->rtcUrl = url;
    // Covers the whole handshake, the validate request included, since only finishHandshake() and
    // the destructor cancel it.
    handshake->timeout =
        services_.scheduler.after(options_.joinTimeout, *gate_, [this, gate = gate_, current = handshake.get()] {
            // `current` is only compared, never dereferenced: its handshake may be long gone when
            // a late timer fires, and a newer one must not be ended by it.
            if (handshake_.get() == current)
                finishHandshake(signalError(SignalError::joinTimedOut,
                                            QStringLiteral("no answer from the signalling server in time")));
        });
    handshake_ = std::move(handshake);
    phase_ = Phase::handshaking;

    quorvaneDebugLog(QStringLiteral("signal: %1 %2")
                         .arg(resuming ? QStringLiteral("resuming at") : QStringLiteral("joining at"), redacted(url)));
    // Its parent is the queue's context object. The connections below use the socket itself as
    // their context, so they end with it.
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, queue_.context());
    QObject::connect(socket_, &QWebSocket::connected, socket_, [this] {
        if (handshake_)
            handshake_->socketOpened = true;
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_,
                     [this](const QByteArray &bytes) { onMessage(bytes); });
    // Prefers the reason the server gave for closing; without one, the socket's own error text is
    // used.
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this] {
        onSocketFailed(socket_->closeReason().isEmpty() ? socket_->errorString() : socket_->closeReason());
    });
    // One failure can raise both this signal and `disconnected`. The first to arrive closes the
    // socket and cuts its signals, so the failure is handled once. `error` names a getter as well
    // as a signal, hence qOverload.
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                     [this](QAbstractSocket::SocketError) { onSocketFailed(socket_->errorString()); });
    socket_->open(url);
}

// Stops the timers and lets go of the socket, which then finishes closing on its own. With `now`
// the client starts the close; with `byServer` it waits for the server's close, and the grace
// timer is the limit.
void SignalClient::closeSocket(Closing how)
{
    Q_ASSERT(queue_.isCurrent());
    if (pingTimer_)
        pingTimer_->cancel();
    if (silenceTimer_)
        silenceTimer_->cancel();
    pingTimer_.reset();
    silenceTimer_.reset();
    if (!socket_)
        return;
    // The member is cleared first, so the rest of the class sees no socket from here on while the
    // old one lingers.
    QWebSocket *socket = std::exchange(socket_, nullptr);
    // Cuts the handlers that start() connected; otherwise the disconnect caused by this close
    // would come back as a lost connection. Only the deletion is connected again.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // Closing a socket with input still unread resets the connection, and the reset makes the
    // server drop what it has not read yet. After a leave the server closes, having read it.
    if (how == Closing::now)
        socket->close();
    // The QPointer is null if the socket disconnected in time and was deleted, and then there is
    // nothing left to do. Otherwise the abort ends it without waiting for the peer.
    services_.scheduler.after(kCloseGrace, *gate_, [gate = gate_, socket = QPointer<QWebSocket>(socket)] {
        if (!socket)
            return;
        socket->abort();
        socket->deleteLater();
    });
    // A handshaking phase is left alone on purpose: onSocketFailed() still reads it after this
    // call, and finishHandshake() is what ends it.
    if (phase_ == Phase::open)
        phase_ = Phase::idle;
}

// Sorts a failure three ways: before the socket opened, validate() finds the cause; during the
// rest of the handshake, the handshake fails; in an open session, the delegate hears of a lost
// connection.
void SignalClient::onSocketFailed(const QString &reason)
{
    // closeSocket() clears the member, so a failure reported after that has already been dealt
    // with.
    if (!socket_)
        return;
    if (phase_ == Phase::handshaking && handshake_ && !handshake_->socketOpened) {
        // The upgrade was refused or never reached the server; validate tells which.
        const QUrl rtcUrl = handshake_->rtcUrl;
        // Only the socket goes. The handshake and its phase stay while validate() asks the server,
        // so a join or resume in that time gets `busy`.
        closeSocket();
        validate(rtcUrl, reason);
        return;
    }
    closeSocket();
    const qv::Error error =
        signalError(SignalError::connectionClosed, QStringLiteral("signalling socket closed: %1").arg(reason));
    // Still reliable after closeSocket(), which turns only open into idle: handshaking here means
    // that a completion is waiting for the error.
    if (phase_ == Phase::handshaking)
        finishHandshake(error);
    else
        lost(error);
}

void SignalClient::validate(QUrl rtcUrl, QString socketError)
{
    rtcUrl.setScheme(rtcUrl.scheme().toLower() == QLatin1String("wss") ? QStringLiteral("https")
                                                                       : QStringLiteral("http"));
    rtcUrl.setPath(rtcUrl.path() + QStringLiteral("/validate"));
    qv::HttpRequest request;
    request.url = rtcUrl;
    request.timeout = options_.validateTimeout;
    services_.http.send(
        request, *gate_,
        [this, gate = gate_, socketError, current = handshake_.get()](qv::Result<qv::HttpResponse> reply) {
            // The join timeout may have ended this handshake while the request ran, and another
            // may have begun since. The reply then belongs to nobody. The null test is needed
            // because two null pointers would compare equal.
            if (!current || handshake_.get() != current)
                return;
            // The one reply with an error code of its own, so a caller can tell a bad token from a
            // server it cannot reach.
            if (reply.ok() && reply->status == 401) {
                finishHandshake(
                    signalError(SignalError::unauthorized, QStringLiteral("the server refused the access token: %1")
                                                               .arg(QString::fromUtf8(reply->body).trimmed())));
                return;
            }
            // A status such as 404 is added to the socket's error with the reply's text. After a
            // 200, or when the request itself failed, the socket's error stands alone.
            const QString why = reply.ok() && reply->status != 200 ? QStringLiteral("%1 (validate answered %2: %3)")
                                                                         .arg(socketError)
                                                                         .arg(reply->status)
                                                                         .arg(QString::fromUtf8(reply->body).trimmed())
                                                                   : socketError;
            finishHandshake(signalError(SignalError::cannotConnect,
                                        QStringLiteral("cannot open the signalling socket: %1").arg(why)));
        });
}

// In a handshake the first readable message decides the outcome; in an open session messages go to
// dispatch(). In any other phase they are ignored. A malformed message is dropped and does not
// count as a sign of life.
void SignalClient::onMessage(const QByteArray &bytes)
{
    proto::SignalResponse response;
    if (!response.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
        quorvaneDebugLog(QStringLiteral("signal: malformed message of %1 bytes dropped").arg(bytes.size()));
        return;
    }
    if (phase_ == Phase::handshaking)
        onHandshakeMessage(response);
    else if (phase_ == Phase::open) {
        // Comes before dispatch(), so every readable message, not just a pong, stops the silence
        // clock.
        heard();
        dispatch(response);
    }
}

// Every path ends the handshake, so this runs at most once for each one. A join expects a join
// response and a resume a reconnect response; a leave means the server refused, and anything else
// is an unexpected response.
void SignalClient::onHandshakeMessage(const proto::SignalResponse &response)
{
    const bool resuming = static_cast<bool>(handshake_->resumed);
    const auto expected = resuming ? proto::SignalResponse::kReconnect : proto::SignalResponse::kJoin;
    if (response.message_case() == expected) {
        finishHandshake(std::nullopt, &response);
        return;
    }
    if (response.message_case() == proto::SignalResponse::kLeave) {
        finishHandshake(signalError(SignalError::refused, leaveText(response.leave())));
        return;
    }
    finishHandshake(signalError(SignalError::unexpectedResponse,
                                QStringLiteral("the signalling server answered with message %1 first")
                                    .arg(static_cast<int>(response.message_case()))));
}

// The single end of a handshake, for success and failure alike. handshake_ must be set, and
// without an error `response` must be the join or reconnect message, since it is read unchecked.
void SignalClient::finishHandshake(std::optional<qv::Error> error, const proto::SignalResponse *response)
{
    // Moved out before anything else, so a late timer or validate reply no longer finds it, and
    // the completion runs with no handshake registered.
    auto handshake = std::move(handshake_);
    if (handshake->timeout)
        handshake->timeout->cancel();
    if (error) {
        closeSocket();
        // Needed because closeSocket() does not leave the handshaking phase; without it every
        // later join or resume would get `busy`.
        phase_ = Phase::idle;
        quorvaneDebugLog(QStringLiteral("signal: %1").arg(error->message));
        if (handshake->joined)
            handshake->joined(*error);
        else
            handshake->resumed(*error);
        return;
    }
    // Set before the held requests go out: send() transmits only in this phase and would otherwise
    // put them back in held_.
    phase_ = Phase::open;
    if (handshake->joined) {
        const proto::JoinResponse &join = response->join();
        // From here on a lost session can be resumed, and send() holds requests while there is no
        // socket.
        participantSid_ = QString::fromStdString(join.participant().sid());
        startPinging(join.ping_interval(), join.ping_timeout());
        handshake->joined(join);
    } else {
        // A resume keeps the times from the join. They are stored in milliseconds and
        // startPinging() takes seconds, so 25000 is passed as 25.
        startPinging(static_cast<std::int32_t>(pingInterval_.count() / 1000),
                     static_cast<std::int32_t>(pingTimeout_.count() / 1000));
        // Sent in their original order and before the completion runs, so requests that the
        // completion causes come after them.
        for (const proto::SignalRequest &request : std::exchange(held_, {}))
            send(request);
        handshake->resumed(response->reconnect());
    }
}

// Runs for messages of an open session only. Most cases just pass the payload to the delegate;
// leave and pongResp change the client's own state first.
void SignalClient::dispatch(const proto::SignalResponse &response)
{
    switch (response.message_case()) {
    case proto::SignalResponse::kUpdate:
        withDelegate([&](auto &d) { d.onParticipantUpdate(response.update()); });
        break;
    case proto::SignalResponse::kOffer:
        withDelegate([&](auto &d) { d.onOffer(response.offer()); });
        break;
    case proto::SignalResponse::kAnswer:
        withDelegate([&](auto &d) { d.onAnswer(response.answer()); });
        break;
    case proto::SignalResponse::kTrickle:
        withDelegate([&](auto &d) {
            d.onTrickle(QString::fromStdString(response.trickle().candidateinit()), response.trickle().target());
        });
        break;
    case proto::SignalResponse::kTrackPublished:
        withDelegate([&](auto &d) { d.onTrackPublished(response.track_published()); });
        break;
    case proto::SignalResponse::kTrackUnpublished:
        withDelegate([&](auto &d) { d.onTrackUnpublished(response.track_unpublished()); });
        break;
    case proto::SignalResponse::kRequestResponse:
        withDelegate([&](auto &d) { d.onRequestResponse(response.request_response()); });
        break;
    case proto::SignalResponse::kSpeakersChanged:
        withDelegate([&](auto &d) { d.onSpeakersChanged(response.speakers_changed()); });
        break;
    case proto::SignalResponse::kConnectionQuality:
        withDelegate([&](auto &d) { d.onConnectionQuality(response.connection_quality()); });
        break;
    case proto::SignalResponse::kLeave:
        // The session is over from the server's side; its close is not a loss.
        quorvaneDebugLog(QStringLiteral("signal: %1").arg(leaveText(response.leave())));
        // Comes before onLeave, so the phase is idle when the delegate is called, and the server's
        // close that follows is no longer listened to.
        closeSocket();
        withDelegate([&](auto &d) { d.onLeave(response.leave()); });
        break;
    case proto::SignalResponse::kPongResp:
        // The server returns the timestamp of the ping: sent at 1000 and answered at 1045 gives 45
        // ms. A clock set back in between would give a negative number, which becomes 0. The next
        // ping reports the value to the server.
        lastRoundTripMs_ =
            std::max<std::int64_t>(0, services_.clock.nowMs() - response.pong_resp().last_ping_timestamp());
        withDelegate([&](auto &d) { d.onPong(lastRoundTripMs_); });
        break;
    default:
        // pong (the plain one; pongResp carries the round trip) and messages this client does not use
        break;
    }
}

// Callers close the socket first, so the delegate is told when the session is no longer open. The
// sid and the held requests stay for a resume.
void SignalClient::lost(qv::Error error)
{
    quorvaneDebugLog(QStringLiteral("signal: %1").arg(error.message));
    withDelegate([&](auto &d) { d.onConnectionLost(error); });
}

// Negative values count as 0. An interval of 0 turns off the silence check too, since only ping()
// starts it; a timeout of 0 keeps the pings but never declares the server silent.
void SignalClient::startPinging(std::int32_t intervalSeconds, std::int32_t timeoutSeconds)
{
    pingInterval_ = std::chrono::seconds(std::max(0, intervalSeconds));
    pingTimeout_ = std::chrono::seconds(std::max(0, timeoutSeconds));
    if (pingInterval_.count() == 0) {
        quorvaneDebugLog(QStringLiteral("signal: the server asks for no pings; a silent server goes unnoticed"));
        return;
    }
    // Fires once; ping() arms the next one itself.
    pingTimer_ = services_.scheduler.after(pingInterval_, *gate_, [this, gate = gate_] { ping(); });
}

void SignalClient::ping()
{
    if (phase_ != Phase::open)
        return;
    // Both messages carry the same time. The plain ping holds only that; the second adds the last
    // round trip, and its answer is what dispatch() measures.
    const std::int64_t now = services_.clock.nowMs();
    proto::SignalRequest plain;
    plain.set_ping(now);
    send(plain);
    proto::SignalRequest request;
    request.mutable_ping_req()->set_timestamp(now);
    request.mutable_ping_req()->set_rtt(lastRoundTripMs_);
    send(request);
    // The silence clock starts at the first ping that goes unanswered; any message stops it.
    if (!silenceTimer_ && pingTimeout_.count() > 0) {
        // A running clock is not restarted by later pings. With an interval of 10 s and a timeout
        // of 15 s, an unanswered ping at 10 s starts it, the ping at 20 s leaves it alone, and at
        // 25 s the session counts as lost.
        silenceTimer_ = services_.scheduler.after(pingTimeout_, *gate_, [this, gate = gate_] {
            if (phase_ != Phase::open)
                return;
            closeSocket();
            lost(signalError(SignalError::pingTimedOut,
                             QStringLiteral("ping timeout: the signalling server fell silent")));
        });
    }
    pingTimer_ = services_.scheduler.after(pingInterval_, *gate_, [this, gate = gate_] { ping(); });
}

void SignalClient::heard()
{
    if (silenceTimer_)
        silenceTimer_->cancel();
    // Cancelling is not enough: ping() starts a new clock only when this handle is empty.
    silenceTimer_.reset();
}

// A request is sent, held or dropped. In an open session it goes out; without one it is held if a
// session can be resumed; otherwise it is logged and dropped. A leave is never held, as it would
// end the session right after its resume.
void SignalClient::send(const proto::SignalRequest &request)
{
    Q_ASSERT(queue_.isCurrent());
    if (phase_ != Phase::open || !socket_) {
        // A session between sockets sends its requests once resumed: an answer lost here would
        // leave the server waiting for it, and every later negotiation behind it.
        const bool resumable = !participantSid_.isEmpty() && request.message_case() != proto::SignalRequest::kLeave;
        // The limit keeps the oldest: with 256 waiting, the next request is dropped and those
        // before it stay in order.
        if (resumable && held_.size() < kMaxHeldRequests) {
            held_.push_back(request);
            return;
        }
        quorvaneDebugLog(QStringLiteral("signal: message %1 dropped: %2")
                             .arg(static_cast<int>(request.message_case()))
                             .arg(resumable ? QStringLiteral("too many waiting for the resume")
                                            : QStringLiteral("no open session")));
        return;
    }
    const std::string bytes = request.SerializeAsString();
    socket_->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Like the other send methods below, this copies its argument and builds the request on the queue,
// so it returns before anything is sent. The caller is not told if the request is dropped; only
// the log is.
void SignalClient::sendOffer(const proto::SessionDescription &offer)
{
    queue_.post([this, offer] {
        proto::SignalRequest request;
        *request.mutable_offer() = offer;
        send(request);
    });
}

void SignalClient::sendAnswer(const proto::SessionDescription &answer)
{
    queue_.post([this, answer] {
        proto::SignalRequest request;
        *request.mutable_answer() = answer;
        send(request);
    });
}

// The candidate's JSON travels unchanged as text, and the target tells the server which of the
// participant's connections it belongs to.
void SignalClient::sendTrickle(const QString &candidateInit, proto::SignalTarget target)
{
    queue_.post([this, candidateInit, target] {
        proto::SignalRequest request;
        request.mutable_trickle()->set_candidateinit(candidateInit.toStdString());
        request.mutable_trickle()->set_target(target);
        send(request);
    });
}

void SignalClient::sendAddTrack(const proto::AddTrackRequest &addTrack)
{
    queue_.post([this, addTrack] {
        proto::SignalRequest request;
        *request.mutable_add_track() = addTrack;
        send(request);
    });
}

void SignalClient::sendMute(const QString &trackSid, bool muted)
{
    queue_.post([this, trackSid, muted] {
        proto::SignalRequest request;
        request.mutable_mute()->set_sid(trackSid.toStdString());
        request.mutable_mute()->set_muted(muted);
        send(request);
    });
}

void SignalClient::sendUpdateMetadata(const proto::UpdateParticipantMetadata &update)
{
    queue_.post([this, update] {
        proto::SignalRequest request;
        *request.mutable_update_metadata() = update;
        send(request);
    });
}

// The message can list many tracks; this sends one sid per call.
void SignalClient::sendSubscription(const QString &trackSid, bool subscribe)
{
    queue_.post([this, trackSid, subscribe] {
        proto::SignalRequest request;
        request.mutable_subscription()->add_track_sids(trackSid.toStdString());
        request.mutable_subscription()->set_subscribe(subscribe);
        send(request);
    });
}

void SignalClient::sendTrackSettings(const proto::UpdateTrackSettings &settings)
{
    queue_.post([this, settings] {
        proto::SignalRequest request;
        *request.mutable_track_setting() = settings;
        send(request);
    });
}

// Ends the session for good. Without an open session the leave message is dropped, but the socket
// and the stored state are cleared all the same.
void SignalClient::leave()
{
    queue_.post([this] {
        proto::SignalRequest request;
        request.mutable_leave()->set_reason(proto::CLIENT_INITIATED);
        request.mutable_leave()->set_action(proto::LeaveRequest::DISCONNECT);
        // Must come before closeSocket(), which takes away the socket this needs.
        send(request);
        // A server still holding the join has not read the leave: it would take the join on
        // while the socket lingers, so that socket closes at once.
        closeSocket(phase_ == Phase::open ? Closing::byServer : Closing::now);
        // With the sid gone, resume() answers `notConnected` and send() no longer holds requests.
        participantSid_.clear();
        held_.clear();
    });
}

} // namespace livekit::network
