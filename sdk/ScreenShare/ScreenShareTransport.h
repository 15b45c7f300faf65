#pragma once

#include "sdk/QuorvaneTypes.h"
#include "sdk/ScreenShare/ScreenShareConfig.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Quorvane {

// The H.265 service's media transport to its relay. Callback properties are absent until set; on
// which thread each runs is the implementation's to say.
class ScreenShareTransport {
public:
    using ConnectedCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const QuorvaneError &)>;
    using BytesCallback = std::function<void(const QByteArray &)>;
    using ResizeCallback = std::function<void(std::int64_t width, std::int64_t height)>;
    using DisconnectedCallback = std::function<void(const std::optional<QuorvaneError> &)>;
    using ShareCallback = std::function<void(const QString &shareId)>;
    using ShareReplacedCallback = std::function<void(const QString &oldShareId, const QString &newShareId)>;

    virtual ~ScreenShareTransport() = default;

    // Joins the room in `role`; `onConnected` runs each time the relay confirms the join, `onError`
    // when the transport cannot connect or the relay refuses.
    virtual void connect(const QString &roomId, ScreenShareRole role, const std::optional<QString> &sessionId,
                         const std::optional<QString> &roomToken, ConnectedCallback onConnected,
                         ErrorCallback onError) = 0;
    // One binary message: one encoded access unit.
    virtual void sendFrame(const QByteArray &frame) = 0;
    // One chunk of shared sound (16-bit mono PCM, 48 kHz).
    virtual void sendAudio(const QByteArray &) {}
    // Receives each chunk of remote shared sound. Without its own: reads absent, a value is dropped.
    virtual BytesCallback onAudio() const { return {}; }
    virtual void setOnAudio(BytesCallback) {}
    // Tells the peers the size of the sender's picture.
    virtual void sendSize(std::int64_t width, std::int64_t height) = 0;
    // A receiver asks the relay to send the current group of pictures again.
    virtual void requestResync() {}
    // Bytes handed to the connection and not yet sent; how long, in ms, the queue has been non-empty.
    // 0 for both means no congestion.
    virtual std::int64_t sendQueueBytes() const { return 0; }
    virtual std::int64_t sendQueueDelayMs() const { return 0; }

    virtual BytesCallback onFrame() const = 0;
    virtual void setOnFrame(BytesCallback callback) = 0;
    virtual ResizeCallback onResize() const = 0;
    virtual void setOnResize(ResizeCallback callback) = 0;
    virtual DisconnectedCallback onDisconnected() const = 0;
    virtual void setOnDisconnected(DisconnectedCallback callback) = 0;
    virtual ShareCallback onShareStarted() const = 0;
    virtual void setOnShareStarted(ShareCallback callback) = 0;
    virtual ShareCallback onShareEnded() const = 0;
    virtual void setOnShareEnded(ShareCallback callback) = 0;
    virtual ShareReplacedCallback onShareReplaced() const = 0;
    virtual void setOnShareReplaced(ShareReplacedCallback callback) = 0;

    // Leaves the relay for good; no reconnect follows, and no callback given is called or kept.
    virtual void close() = 0;
};

} // namespace Quorvane
