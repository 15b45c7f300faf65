#pragma once

#include "livekit/ErrorCode.h"
#include "livekit/PublishOptions.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace livekit {

namespace detail {
class CoreHandle;
class RoomCore;
class RoomRequests;
} // namespace detail

struct ByteStreamInfo {
    QString id;
    QString topic;
    QString mimeType;
    std::optional<QString> name;
    std::optional<std::int64_t> totalSize;
    Attributes attributes;

    bool operator==(const ByteStreamInfo &) const = default;
};

// An open outgoing byte stream. Chunks reach the receivers in the order they were written.
// Dropping an open writer closes its stream.
class ByteStreamWriter final {
public:
    ~ByteStreamWriter();
    ByteStreamWriter(const ByteStreamWriter &) = delete;
    ByteStreamWriter &operator=(const ByteStreamWriter &) = delete;

    const ByteStreamInfo &info() const { return info_; }
    bool isClosed() const { return closed_; }

    // Fails with InvalidState once the stream is closed.
    void write(QByteArray chunk, Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());
    void close(std::optional<QString> reason = std::nullopt, Completion<void> done = {},
               qv::Executor &where = qv::mainExecutor());

private:
    friend class detail::RoomCore;
    friend class detail::RoomRequests;
    ByteStreamWriter(ByteStreamInfo info, std::shared_ptr<detail::CoreHandle> room);

    const ByteStreamInfo info_;
    const std::shared_ptr<detail::CoreHandle> room_;
    std::atomic<bool> closed_ {false};
};

// Receives the byte streams of one topic (Room::registerByteStreamHandler), on the room's event
// thread, each stream's calls in order.
class ByteStreamHandler {
public:
    virtual ~ByteStreamHandler() = default;

    virtual void onByteStreamOpened(const ByteStreamInfo &info, const QString &senderIdentity) = 0;
    virtual void onByteStreamChunk(const QString &streamId, const QByteArray &chunk) = 0;
    virtual void onByteStreamClosed(const QString &streamId, const std::optional<QString> &reason) = 0;
};

} // namespace livekit
