#pragma once

#include "livekit_rtc.pb.h"
#include "platform/base/GatedExecutor.h"
#include "platform/base/Result.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/Services.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace livekit::network {

// Error codes of the domain "SignalClient".
enum class SignalError : std::int64_t {
    insecureUrl = 1,        // not wss, nor ws to loopback; nothing was sent
    unauthorized = 2,       // the server refused the token (401 from /rtc/validate)
    cannotConnect = 3,      // the socket did not open, and validate gave no reason
    joinTimedOut = 4,       // no first message in time
    unexpectedResponse = 5, // the first message was not the one the handshake needs
    pingTimedOut = 6,       // the server fell silent for pingTimeout
    connectionClosed = 7,   // the socket closed under an open session
    refused = 8,            // the server answered the handshake with a leave
    busy = 9,               // a handshake is already under way
    notConnected = 10,      // resume without an earlier join
};
inline constexpr const char *kSignalErrorDomain = "SignalClient";
bool isSignalError(const qv::Error &error, SignalError code);

// What the signalling socket reports once a session is open. Every call runs on the client's
// queue; the methods default to doing nothing.
class SignalClientDelegate {
public:
    virtual ~SignalClientDelegate() = default;
    virtual void onParticipantUpdate(const proto::ParticipantUpdate &) {}
    virtual void onOffer(const proto::SessionDescription &) {}
    virtual void onAnswer(const proto::SessionDescription &) {}
    // `candidateInit` is the JSON RTCIceCandidateInit as the peer wrote it.
    virtual void onTrickle(const QString & /*candidateInit*/, proto::SignalTarget) {}
    virtual void onTrackPublished(const proto::TrackPublishedResponse &) {}
    virtual void onTrackUnpublished(const proto::TrackUnpublishedResponse &) {}
    // The server's answer to a request that carried an id, or its refusal of one.
    virtual void onRequestResponse(const proto::RequestResponse &) {}
    virtual void onSpeakersChanged(const proto::SpeakersChanged &) {}
    virtual void onConnectionQuality(const proto::ConnectionQualityUpdate &) {}
    // The server ends (or asks to rebuild) the session; its action says which. The socket closes.
    virtual void onLeave(const proto::LeaveRequest &) {}
    virtual void onPong(std::int64_t /*roundTripMs*/) {}
    // The socket broke or the server fell silent: resume() or join afresh.
    virtual void onConnectionLost(const qv::Error &) {}
};

struct SignalOptions {
    bool autoSubscribe = true;
    std::chrono::milliseconds joinTimeout {10000};
    std::chrono::milliseconds validateTimeout {10000};
};

// The v0 LiveKit signalling client: binary protobuf SignalRequest/SignalResponse over a WebSocket
// at <url>/rtc, on its own queue. The URL's query is the one livekit-client sends: the token,
// auto_subscribe, sdk, version, protocol and client_protocol (then reconnect and sid to resume).
// join() opens a session and answers its JoinResponse; resume() reopens the socket of that session
// after a loss. While a session is open the client pings at the join's interval and reports a
// server silent for pingTimeout as lost. Completions and delegate calls run on queue(). The access
// token never appears in a log line.
class SignalClient {
public:
    // The signalling protocol spoken, as livekit-client 2.25 (with @livekit/protocol 1.53) sends it.
    static constexpr int kProtocolVersion = 18;
    // What this client understands of other clients' data: livekit-client's CLIENT_PROTOCOL_DEFAULT,
    // since it reads neither RPC over data streams nor streams that fit in their header packet.
    static constexpr int kClientProtocol = 0;
    static constexpr const char *kSdkName = "cpp"; // ClientInfo.SDK CPP, as the server expects it
    static constexpr const char *kSdkVersion = "1.0.0";

    explicit SignalClient(qv::Services services);
    ~SignalClient();
    SignalClient(const SignalClient &) = delete;
    SignalClient &operator=(const SignalClient &) = delete;

    qv::Executor &queue() { return queue_; }

    // Once it returns, no call to the previous delegate is running or will start. The delegate
    // must outlive the client or be replaced first.
    void setDelegate(SignalClientDelegate *delegate);

    void join(const QString &url, const QString &token, SignalOptions options,
              std::function<void(qv::Result<proto::JoinResponse>)> completion);
    // Reopens the socket of the last joined session (`reconnect=1&sid=…`) and answers the
    // server's ReconnectResponse; a server that lost the session answers with a leave (refused).
    void resume(std::function<void(qv::Result<proto::ReconnectResponse>)> completion);

    void sendOffer(const proto::SessionDescription &offer);
    void sendAnswer(const proto::SessionDescription &answer);
    void sendTrickle(const QString &candidateInit, proto::SignalTarget target);
    void sendAddTrack(const proto::AddTrackRequest &request);
    void sendMute(const QString &trackSid, bool muted);
    void sendUpdateMetadata(const proto::UpdateParticipantMetadata &update);
    void sendSubscription(const QString &trackSid, bool subscribe);
    void sendTrackSettings(const proto::UpdateTrackSettings &settings);
    // Tells the server this client is leaving, then closes the socket; nothing more is reported.
    void leave();

private:
    enum class Phase { idle, handshaking, open };
    enum class Closing { now, byServer };
    struct Handshake;

    void start(bool resuming, std::unique_ptr<Handshake> handshake);
    void onSocketFailed(const QString &reason);
    void onMessage(const QByteArray &bytes);
    void onHandshakeMessage(const proto::SignalResponse &response);
    void dispatch(const proto::SignalResponse &response);
    void finishHandshake(std::optional<qv::Error> error, const proto::SignalResponse *response = nullptr);
    void validate(QUrl rtcUrl, QString socketError);
    void lost(qv::Error error);
    void startPinging(std::int32_t intervalSeconds, std::int32_t timeoutSeconds);
    void ping();
    void heard();
    void send(const proto::SignalRequest &request);
    // The session's events stop at once; the socket itself goes once closed (within a grace period).
    void closeSocket(Closing how = Closing::now);
    void withDelegate(const std::function<void(SignalClientDelegate &)> &call);

    qv::Services services_;
    // Everything below is used on queue_ only.
    SignalClientDelegate *delegate_ = nullptr;
    Phase phase_ = Phase::idle;
    QWebSocket *socket_ = nullptr;
    std::unique_ptr<Handshake> handshake_;
    QUrl baseUrl_;
    QString token_;
    SignalOptions options_;
    QString participantSid_;
    std::deque<proto::SignalRequest> held_; // sent while the socket was down, for the resume
    std::chrono::milliseconds pingInterval_ {0};
    std::chrono::milliseconds pingTimeout_ {0};
    std::int64_t lastRoundTripMs_ = 0;
    qv::TimerHandle pingTimer_;
    qv::TimerHandle silenceTimer_;
    std::shared_ptr<qv::GatedExecutor> gate_; // timers and HTTP replies reach queue_ through it
    qv::SerialQueue queue_ {QStringLiteral("quorvane.livekit.signal")};
};

} // namespace livekit::network
