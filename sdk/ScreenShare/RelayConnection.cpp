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
    ++generation_;
    if (reconnect_)
        reconnect_->cancel();
    reconnect_.reset();
}

void RelayConnection::refuse()
{
    closed_ = true;
    shouldReconnect_ = false;
}

void RelayConnection::scheduleReconnect(std::function<void()> task)
{
    if (reconnect_)
        reconnect_->cancel();
    reconnect_ = timing_.scheduler.after(reconnectDelay_, RelaySocket::queue(), std::move(task));
}

} // namespace Quorvane
