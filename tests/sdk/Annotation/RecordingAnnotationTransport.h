/*
 * Stands in for the network side of the annotation service. Calls from the service are stored in
 * public fields, and the callbacks it installs can be invoked by a test from any thread. The
 * installed callbacks are guarded by a mutex, while the recorded fields are not, so a test reads
 * those once its own threads have finished.
 */
#pragma once

#include "platform/base/Json.h"
#include "sdk/Annotation/AnnotationTransport.h"

#include <QStringList>

#include <mutex>
#include <vector>

namespace qv::test {

// An annotation transport that records what the service asks of it and lets a test play the relay.
class RecordingAnnotationTransport final : public Quorvane::AnnotationTransport {
public:
    struct Connect {
        QString roomId, clientId;
        std::optional<QString> sessionId, roomToken;
        std::int64_t sinceSeq = 0;
    };

    std::vector<Connect> connects;
    QStringList sent;
    int closes = 0;
    ConnectedCallback connected;
    ErrorCallback failed;

    void connect(const QString &roomId, const QString &clientId, const std::optional<QString> &sessionId,
                 const std::optional<QString> &roomToken, std::int64_t sinceSeq, ConnectedCallback onConnected,
                 ErrorCallback onError) override
    {
        // A second connect adds an entry here but replaces `connected` and `failed`, so those two
        // belong to the latest attempt.
        connects.push_back({roomId, clientId, sessionId, roomToken, sinceSeq});
        connected = std::move(onConnected);
        failed = std::move(onError);
    }
    void sendAnnot(const QString &text) override { sent << text; }
    TextCallback onAnnot() const override { return locked(onAnnot_); }
    void setOnAnnot(TextCallback c) override { set(onAnnot_, std::move(c)); }
    DisconnectedCallback onDisconnected() const override { return locked(onDisconnected_); }
    void setOnDisconnected(DisconnectedCallback c) override { set(onDisconnected_, std::move(c)); }
    TextCallback onSessionChanged() const override { return locked(onSessionChanged_); }
    void setOnSessionChanged(TextCallback c) override { set(onSessionChanged_, std::move(c)); }
    SinceSeqProvider sinceSeqProvider() const override { return locked(sinceSeqProvider_); }
    void setSinceSeqProvider(SinceSeqProvider p) override { set(sinceSeqProvider_, std::move(p)); }
    void close() override { ++closes; }

    // The relay forwards a text.
    void deliver(const QString &text) const
    {
        // The getter hands out a copy and releases the lock before the call. A callback may
        // therefore install or remove callbacks without a deadlock. With none installed the text
        // is dropped.
        if (const auto c = onAnnot())
            c(text);
    }
    // The ops of the sent events, in order.
    QStringList sentOps() const
    {
        QStringList ops;
        // An event without "op" adds an empty string, which keeps the positions equal to those in
        // `sent`.
        for (const QString &text : sent)
            ops << QString::fromStdString(json::parse(text.toStdString())->value("op", std::string()));
        return ops;
    }
    json::Json sentJson(qsizetype i) const { return *json::parse(sent.at(i).toStdString()); }

private:
    // Copies under the lock, so a callback being run stays alive even if its slot is overwritten
    // meanwhile.
    template <class T> T locked(const T &value) const
    {
        std::lock_guard guard(lock_);
        return value;
    }
    template <class T> void set(T &slot, T value)
    {
        std::lock_guard guard(lock_);
        slot = std::move(value);
    }

    mutable std::mutex lock_;
    TextCallback onAnnot_;
    DisconnectedCallback onDisconnected_;
    TextCallback onSessionChanged_;
    SinceSeqProvider sinceSeqProvider_;
};

} // namespace qv::test
