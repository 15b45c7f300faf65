#pragma once

#include "platform/base/GatedExecutor.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>

namespace livekit {
class ByteStreamWriter;
}

// Carries the shared sound, 16-bit mono PCM chunks, into one outgoing byte stream of the room
// (topic "qv-screen-audio"), in order and without framing. Serialised on its own queue: enqueue()
// and close() post there in call order, so chunks handed over from one thread reach the stream in
// the order they were handed over. At most 100 chunks wait (the oldest go); the first failed write
// closes the sender for good and writes one log line.
class ScreenAudioSender final {
public:
    static constexpr std::size_t kMaxChunks = 100;

    // The outgoing stream as the sender uses it.
    class Writer {
    public:
        virtual ~Writer() = default;
        // Writes one chunk; `done` runs once on `where` with the outcome.
        virtual void write(QByteArray chunk, std::function<void(qv::Result<void>)> done, qv::Executor &where) = 0;
        // Closes the stream without a reason; its outcome is not awaited.
        virtual void close() = 0;
    };

    // The room library's writer, already opened.
    static std::shared_ptr<Writer> byteStreamWriter(std::shared_ptr<livekit::ByteStreamWriter> writer);

    explicit ScreenAudioSender(std::shared_ptr<Writer> writer);
    // Runs what was posted; a write still pending then completes into nothing.
    ~ScreenAudioSender();
    ScreenAudioSender(const ScreenAudioSender &) = delete;
    ScreenAudioSender &operator=(const ScreenAudioSender &) = delete;

    // Returns at once. Ignored once closed.
    void enqueue(QByteArray chunk);
    // Drops what waits and closes the writer; later chunks are ignored.
    void close();

private:
    // On queue_.
    void accept(QByteArray chunk);
    void drain();
    void written(const qv::Result<void> &outcome);

    const std::shared_ptr<Writer> writer_;
    std::deque<QByteArray> waiting_; // queue_
    bool running_ = false;           // queue_: a write is pending
    bool closed_ = false;            // queue_
    // Write completions reach queue_ through it until the sender goes.
    const std::shared_ptr<qv::GatedExecutor> replies_;
    qv::SerialQueue queue_;
};
