#include "sdk/ScreenShare/ScreenAudioSender.h"

#include "livekit/ByteStream.h"
#include "platform/base/DebugLog.h"

namespace {

class ByteStreamAudioWriter final : public ScreenAudioSender::Writer {
public:
    explicit ByteStreamAudioWriter(std::shared_ptr<livekit::ByteStreamWriter> writer)
        : writer_(std::move(writer))
    {}

    void write(QByteArray chunk, std::function<void(qv::Result<void>)> done, qv::Executor &where) override
    {
        writer_->write(std::move(chunk), std::move(done), where);
    }
    void close() override { writer_->close(); }

private:
    const std::shared_ptr<livekit::ByteStreamWriter> writer_;
};

} // namespace

std::shared_ptr<ScreenAudioSender::Writer>
ScreenAudioSender::byteStreamWriter(std::shared_ptr<livekit::ByteStreamWriter> writer)
{
    return std::make_shared<ByteStreamAudioWriter>(std::move(writer));
}

ScreenAudioSender::ScreenAudioSender(std::shared_ptr<Writer> writer)
    : writer_(std::move(writer))
    , replies_(qv::GatedExecutor::create(queue_)) // keeps only the queue's address; posts come later
    , queue_(QStringLiteral("quorvane.livekit.screen.audio.sender"))
{}

ScreenAudioSender::~ScreenAudioSender()
{
    // Before the queue goes: a write finishing later must not post to it.
    replies_->close();
}

void ScreenAudioSender::enqueue(QByteArray chunk)
{
    queue_.post([this, chunk = std::move(chunk)]() mutable { accept(std::move(chunk)); });
}

void ScreenAudioSender::close()
{
    queue_.post([this] {
        closed_ = true;
        waiting_.clear();
        writer_->close();
    });
}

void ScreenAudioSender::accept(QByteArray chunk)
{
    Q_ASSERT(queue_.isCurrent());
    if (closed_)
        return;
    waiting_.push_back(std::move(chunk));
    while (waiting_.size() > kMaxChunks)
        waiting_.pop_front();
    if (!running_)
        drain();
}

void ScreenAudioSender::drain()
{
    if (closed_ || waiting_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    QByteArray chunk = std::move(waiting_.front());
    waiting_.pop_front();
    // The completion holds the gate, so the gate outlives the post made through it.
    writer_->write(
        std::move(chunk), [this, gate = replies_](const qv::Result<void> &outcome) { written(outcome); }, *replies_);
}

void ScreenAudioSender::written(const qv::Result<void> &outcome)
{
    Q_ASSERT(queue_.isCurrent());
    if (!outcome) {
        // Closed for good: what follows would reach the stream with a gap nobody could tell.
        if (!closed_)
            quorvaneDebugLog(QStringLiteral("screen audio: 共享声音写入失败,之后的共享声音不再发送:") +
                             outcome.error().message);
        closed_ = true;
        waiting_.clear();
        running_ = false;
        return;
    }
    drain();
}
