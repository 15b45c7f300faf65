/*
 * Reports the connection from inside connect() itself, so the caller's callback runs before
 * connect() returns.
 */
#include "app/MeetingRoom/MeetingNativeLocalAnnotationTransport.h"

void MeetingNativeLocalAnnotationTransport::connect(const QString &, const QString &, const std::optional<QString> &,
                                                    const std::optional<QString> &, std::int64_t,
                                                    ConnectedCallback onConnected, ErrorCallback)
{
    if (onConnected)
        onConnected();
}

void MeetingNativeLocalAnnotationTransport::close()
{
    // Only the event callbacks go; the since-seq provider survives a close.
    onAnnot_ = nullptr;
    onDisconnected_ = nullptr;
    onSessionChanged_ = nullptr;
}
