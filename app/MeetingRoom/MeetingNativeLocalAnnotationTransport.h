#pragma once

#include "sdk/Annotation/AnnotationTransport.h"

// The meeting's annotation transport: annotation in a meeting stays on the sharer's machine (the
// others see the strokes in the shared picture), so it joins at once, never fails and sends
// nothing. Main thread.
class MeetingNativeLocalAnnotationTransport final : public Quorvane::AnnotationTransport {
public:
    void connect(const QString &roomId, const QString &clientId, const std::optional<QString> &sessionId,
                 const std::optional<QString> &roomToken, std::int64_t sinceSeq, ConnectedCallback onConnected,
                 ErrorCallback onError) override;
    void sendAnnot(const QString &) override {}

    TextCallback onAnnot() const override { return onAnnot_; }
    void setOnAnnot(TextCallback callback) override { onAnnot_ = std::move(callback); }
    DisconnectedCallback onDisconnected() const override { return onDisconnected_; }
    void setOnDisconnected(DisconnectedCallback callback) override { onDisconnected_ = std::move(callback); }
    TextCallback onSessionChanged() const override { return onSessionChanged_; }
    void setOnSessionChanged(TextCallback callback) override { onSessionChanged_ = std::move(callback); }
    SinceSeqProvider sinceSeqProvider() const override { return sinceSeqProvider_; }
    void setSinceSeqProvider(SinceSeqProvider provider) override { sinceSeqProvider_ = std::move(provider); }

    // Forgets the three event callbacks.
    void close() override;

private:
    TextCallback onAnnot_;
    DisconnectedCallback onDisconnected_;
    TextCallback onSessionChanged_;
    SinceSeqProvider sinceSeqProvider_;
};
