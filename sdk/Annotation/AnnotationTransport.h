#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Quorvane {

// The event channel under an annotation service. Callback properties are absent until set; a
// transport may call them on any thread (the service hops to the main thread itself).
class AnnotationTransport {
public:
    using ConnectedCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const QuorvaneError &)>;
    using TextCallback = std::function<void(const QString &)>;
    using DisconnectedCallback = std::function<void(const std::optional<QuorvaneError> &)>;
    using SinceSeqProvider = std::function<std::int64_t()>;

    virtual ~AnnotationTransport() = default;

    // Joins `roomId` as `clientId`. `sinceSeq` is the sequence number of the last event the caller
    // applied (0: none). `onConnected` runs after every join that is done, `onError` when one
    // cannot be made.
    virtual void connect(const QString &roomId, const QString &clientId, const std::optional<QString> &sessionId,
                         const std::optional<QString> &roomToken, std::int64_t sinceSeq, ConnectedCallback onConnected,
                         ErrorCallback onError) = 0;
    // Sends one event text unchanged.
    virtual void sendAnnot(const QString &text) = 0;

    // Every incoming text that is not the transport's own control traffic.
    virtual TextCallback onAnnot() const = 0;
    virtual void setOnAnnot(TextCallback callback) = 0;
    virtual DisconnectedCallback onDisconnected() const = 0;
    virtual void setOnDisconnected(DisconnectedCallback callback) = 0;
    // The relay moved the room to another share session (the new session id).
    virtual TextCallback onSessionChanged() const = 0;
    virtual void setOnSessionChanged(TextCallback callback) = 0;
    // When set, asked for the sequence number at every connection attempt instead of `sinceSeq`.
    virtual SinceSeqProvider sinceSeqProvider() const = 0;
    virtual void setSinceSeqProvider(SinceSeqProvider provider) = 0;

    // Leaves for good: no further callbacks, no reconnection.
    virtual void close() = 0;
};

} // namespace Quorvane
