/*
 * Checks the sender's queue in two ways. The first tests use a writer whose completions are
 * released by hand, which fixes what is being written and what still waits when a chunk, a failure
 * or a close arrives. The later ones send a tone through a room server process to a JavaScript
 * peer and to a second room, and compare the bytes. In both, the sender has one write under way at
 * a time and starts the next when the completion has come back on its executor.
 */
#include "sdk/ScreenShare/ScreenAudioSender.h"

#include "livekit/Room.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/ScreenShare/LogTail.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using qv::test::waitUntil;

// A byte stream whose writes finish only when the test says so.
class ScriptedWriter final : public ScreenAudioSender::Writer {
public:
    // Only records the write. Until finishOne() releases the completion, the sender sees this
    // write as still under way.
    void write(QByteArray chunk, std::function<void(qv::Result<void>)> done, qv::Executor &where) override
    {
        std::lock_guard guard(lock_);
        written_.push_back(std::move(chunk));
        // The executor is kept by address, so it must still exist when the write is finished, even
        // if the sender is gone by then.
        pending_.push_back({std::move(done), &where});
    }
    void close() override
    {
        std::lock_guard guard(lock_);
        ++closes_;
    }

    std::vector<QByteArray> written() const
    {
        std::lock_guard guard(lock_);
        return written_;
    }
    int closes() const
    {
        std::lock_guard guard(lock_);
        return closes_;
    }
    // Finishes the oldest pending write once there is one; answers whether there was.
    bool finishOne(qv::Result<void> outcome = {})
    {
        // Chunks may reach the writer some time after enqueue(), so this waits for a write instead
        // of looking once.
        if (!waitUntil([&] { return pendingCount() > 0; }))
            return false;
        Pending pending;
        {
            std::lock_guard guard(lock_);
            pending = std::move(pending_.front());
            pending_.erase(pending_.begin());
        }
        // Posted after the lock is released: the completion can lead straight to the next write(),
        // which takes the same lock.
        pending.where->post([done = std::move(pending.done), outcome] { done(outcome); });
        return true;
    }
    std::size_t pendingCount() const
    {
        std::lock_guard guard(lock_);
        return pending_.size();
    }

private:
    struct Pending {
        std::function<void(qv::Result<void>)> done;
        qv::Executor *where = nullptr;
    };
    mutable std::mutex lock_;
    std::vector<QByteArray> written_;
    std::vector<Pending> pending_;
    int closes_ = 0;
};

// Pads to four digits, so 51 becomes "0051" and each chunk can be recognised by its content.
QByteArray chunkNumbered(int n)
{
    return QByteArray::number(n).rightJustified(4, '0');
}

TEST(ScreenAudioSender, BehindAHeldWriteOnlyTheNewestHundredChunksWait)
{
    auto writer = std::make_shared<ScriptedWriter>();
    ScreenAudioSender sender(writer);
    for (int n = 0; n <= 150; ++n)
        sender.enqueue(chunkNumbered(n));
    // Chunk 0 is being written while the other 150 arrive; then every write finishes at once.
    while (writer->written().size() < 101 || writer->pendingCount() > 0)
        ASSERT_TRUE(writer->finishOne()) << writer->written().size();
    // The loop above ends at 101 writes; this short wait shows that no further one follows.
    EXPECT_FALSE(waitUntil([&] { return writer->pendingCount() > 0; }, std::chrono::milliseconds(100)));

    // 151 chunks go in. Chunk 0 is already with the writer, and of the 150 behind it the hundred
    // newest stay: 51 to 150. Chunks 1 to 50 are dropped as the oldest, which leaves 101 writes in
    // all.
    std::vector<QByteArray> expected {chunkNumbered(0)};
    for (int n = 51; n <= 150; ++n)
        expected.push_back(chunkNumbered(n));
    EXPECT_EQ(writer->written(), expected);
}

TEST(ScreenAudioSender, AFailedWriteLogsOnceAndClosesTheSenderForGood)
{
    // Set up before the sender, so that the failure's log line falls within its life.
    const qv::test::LogTail log(QStringLiteral("screen audio: "));
    auto writer = std::make_shared<ScriptedWriter>();
    ScreenAudioSender sender(writer);
    sender.enqueue("a");
    sender.enqueue("b");
    // Fails the write of "a" while "b" waits. "b" must be dropped and the later "c" refused, so
    // "a" stays the only chunk written.
    ASSERT_TRUE(writer->finishOne(qv::Error {QStringLiteral("LiveKit"), 22, QStringLiteral("stream closed")}));
    sender.enqueue("c");
    sender.close(); // the writer is closed only now
    ASSERT_TRUE(waitUntil([&] { return writer->closes() == 1; }));
    EXPECT_EQ(writer->written(), std::vector<QByteArray> {"a"});
    EXPECT_EQ(log.lines(),
              QStringList {QStringLiteral("screen audio: 共享声音写入失败,之后的共享声音不再发送:stream closed")});
}

TEST(ScreenAudioSender, CloseDropsWhatWaitsEvenWhileAWriteIsPending)
{
    auto writer = std::make_shared<ScriptedWriter>();
    ScreenAudioSender sender(writer);
    sender.enqueue("a");
    sender.enqueue("b");
    sender.close();
    // The writer is closed while the write of "a" is still held, so close() does not wait for it.
    ASSERT_TRUE(waitUntil([&] { return writer->closes() == 1; }));
    // A completion normally brings the next chunk; after close() it must not bring back "b".
    ASSERT_TRUE(writer->finishOne());
    sender.enqueue("c");
    EXPECT_FALSE(waitUntil([&] { return writer->pendingCount() > 0; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(writer->written(), std::vector<QByteArray> {"a"});
}

TEST(ScreenAudioSender, AWriteFinishingAfterTheSenderWentReachesNothing)
{
    auto writer = std::make_shared<ScriptedWriter>();
    {
        ScreenAudioSender sender(writer);
        sender.enqueue("a");
        // Makes sure that the write has been issued; otherwise the sender could go before there is
        // a completion to outlive it.
        ASSERT_TRUE(waitUntil([&] { return writer->pendingCount() == 1; }));
    }
    // The completion is released only now, so nothing it holds may rely on the sender still
    // existing.
    ASSERT_TRUE(writer->finishOne());
}

// Receives one byte stream in a C++ room.
class StreamCollector final : public livekit::ByteStreamHandler {
public:
    void onByteStreamOpened(const livekit::ByteStreamInfo &, const QString &sender) override
    {
        std::lock_guard guard(lock_);
        sender_ = sender;
    }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override
    {
        std::lock_guard guard(lock_);
        // Chunks are joined whatever stream they belong to, so one collector serves one stream.
        bytes_ += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &) override
    {
        std::lock_guard guard(lock_);
        // The reason for the close is ignored: closed() says that the stream ended, and only
        // comparing the bytes shows whether it was complete.
        closed_ = true;
    }
    bool closed() const
    {
        std::lock_guard guard(lock_);
        return closed_;
    }
    QByteArray bytes() const
    {
        std::lock_guard guard(lock_);
        return bytes_;
    }
    QString sender() const
    {
        std::lock_guard guard(lock_);
        return sender_;
    }

private:
    mutable std::mutex lock_;
    QString sender_;
    QByteArray bytes_;
    bool closed_ = false;
};

// The room's writer, counting the writes that succeeded: close() drops what still waits, so the
// test closes once everything is through.
class CountingWriter final : public ScreenAudioSender::Writer {
public:
    explicit CountingWriter(std::shared_ptr<ScreenAudioSender::Writer> inner)
        : inner_(std::move(inner))
    {}
    void write(QByteArray chunk, std::function<void(qv::Result<void>)> done, qv::Executor &where) override
    {
        // The callback holds a bare this, so the object must stay until the last inner write has
        // finished. sendToneTo() makes sure of that by waiting for the full count.
        inner_->write(
            std::move(chunk),
            [this, done = std::move(done)](qv::Result<void> outcome) {
                if (outcome)
                    ++succeeded;
                done(std::move(outcome));
            },
            where);
    }
    void close() override { inner_->close(); }

    // Atomic because completions raise it on the executor they are given while the test thread
    // polls it.
    std::atomic<int> succeeded {0};

private:
    const std::shared_ptr<ScreenAudioSender::Writer> inner_;
};

// Turns a missing answer into an error after 30 seconds, so callers have only ok() to check. T
// must be named at the call, since it can't be deduced from a lambda.
template <class T> qv::Result<T> await(const std::function<void(livekit::Completion<T>)> &start)
{
    const auto result = qv::test::awaitCompletion<qv::Result<T>>(
        [&](std::function<void(qv::Result<T>)> done) { start(std::move(done)); }, std::chrono::seconds(30));
    if (!result)
        return qv::Error {QStringLiteral("test"), 0, QStringLiteral("no answer")};
    return *result;
}

std::vector<std::int16_t> samplesOf(const QByteArray &pcm)
{
    std::vector<std::int16_t> samples(std::size_t(pcm.size() / 2));
    qFromLittleEndian<std::int16_t>(pcm.constData(), qsizetype(samples.size()), samples.data());
    return samples;
}

// One second of a 440 Hz tone in 10 ms chunks of 16-bit mono PCM at 48 kHz, as the capture hands
// them over, and the bytes they make together.
struct Tone {
    std::vector<QByteArray> chunks;
    QByteArray whole;
};

Tone tone()
{
    Tone tone;
    // One generator serves all chunks, so the wave runs on across their borders instead of
    // starting anew every 10 ms.
    qv::test::ToneGenerator generator(440, 0.5, 48000, 1);
    // 480 samples are 10 ms at 48 kHz and take 960 bytes, so the whole tone has 96000. A hundred
    // chunks are also no more than may wait behind a held write, so none is dropped however fast
    // they are handed over.
    for (int i = 0; i < 100; ++i) {
        std::vector<std::int16_t> samples(480);
        generator.fill(samples);
        QByteArray chunk(qsizetype(samples.size() * 2), Qt::Uninitialized);
        qToLittleEndian<std::int16_t>(samples.data(), qsizetype(samples.size()), chunk.data());
        tone.chunks.push_back(chunk);
        tone.whole += chunk;
    }
    return tone;
}

// The teacher's room sends the shared sound on "qv-screen-audio" to one participant through the
// local room server.
class ScreenAudioRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
        teacher_ = livekit::Room::create();
        const auto joined = await<void>([&](auto done) {
            teacher_->connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("teacher")), std::nullopt, done);
        });
        ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    }

    // Opens the stream to `identity`, hands the tone over from a capture queue of its own chunk by
    // chunk, and closes the sender once the last one is written.
    void sendToneTo(const QString &identity)
    {
        livekit::StreamByteOptions options;
        options.topic = QStringLiteral("qv-screen-audio");
        options.destinationIdentities = {identity};
        const auto opened = await<std::shared_ptr<livekit::ByteStreamWriter>>(
            [&](auto done) { teacher_->localParticipant()->streamBytes(options, done); });
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        auto writer = std::make_shared<CountingWriter>(ScreenAudioSender::byteStreamWriter(opened.value()));
        ScreenAudioSender sender(writer);
        // A serial queue keeps the chunks in order while enqueue() runs off the test thread. Its
        // lambdas refer to the local sender, so the wait below must see all chunks through before
        // this function ends.
        qv::SerialQueue capture(QStringLiteral("test.capture"));
        for (const QByteArray &chunk : tone_.chunks)
            capture.async([&sender, chunk] { sender.enqueue(chunk); });
        ASSERT_TRUE(waitUntil([&] { return writer->succeeded == int(tone_.chunks.size()); }, std::chrono::seconds(30)))
            << writer->succeeded;
        sender.close();
        // Closing finishes some time after close() returns, so the end of the stream is awaited on
        // the room's own writer.
        ASSERT_TRUE(waitUntil([&] { return opened.value()->isClosed(); }, std::chrono::seconds(30)));
    }

    void expectTheTone(const QByteArray &received)
    {
        EXPECT_EQ(received.size(), tone_.whole.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing both byte arrays.
        EXPECT_TRUE(received == tone_.whole) << "the PCM arrived changed or out of order";
        const auto samples = samplesOf(received);
        // Checks the sound apart from the byte comparison: the pitch must lie within 10 Hz of 440.
        const auto measured = qv::test::measureTone(samples, 48000, 1);
        EXPECT_NEAR(measured.hz, 440, 10);
    }

    static inline const QString kRoom = QStringLiteral("class-audio");
    qv::test::RoomServerProcess server_;
    std::shared_ptr<livekit::Room> teacher_;
    const Tone tone_ = tone();
};

TEST_F(ScreenAudioRelayTest, TheJavaScriptRecorderReceivesThePcmInOrderAndUnchanged)
{
    qv::test::JsPeer recorder;
    ASSERT_TRUE(recorder.start()) << recorder.diagnostics().toStdString();
    ASSERT_TRUE(recorder.joinAndWait(server_.url(), server_.joinToken(kRoom, QStringLiteral("recorder")),
                                     {QStringLiteral("qv-screen-audio")}))
        << recorder.diagnostics().toStdString();
    // The recorder may be in the room before the teacher's side has heard of it, and the stream is
    // addressed to it by identity.
    ASSERT_TRUE(waitUntil([&] { return teacher_->remoteParticipant(QStringLiteral("recorder")) != nullptr; },
                          std::chrono::seconds(30)));

    // An assertion that fails inside the helper returns only from the helper; this wrapper ends
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(sendToneTo(QStringLiteral("recorder")));
    const auto bytes =
        recorder.waitFor(qv::test::JsPeer::is("bytes", {{"from", "teacher"}, {"topic", "qv-screen-audio"}}));
    ASSERT_TRUE(bytes) << recorder.diagnostics().toStdString();
    expectTheTone(qv::test::JsPeer::payloadOf(*bytes));
}

TEST_F(ScreenAudioRelayTest, ASecondRoomOfThisClientReceivesThePcmInOrderAndUnchanged)
{
    const auto recorder = livekit::Room::create();
    auto collector = std::make_shared<StreamCollector>();
    ASSERT_TRUE(recorder->registerByteStreamHandler(QStringLiteral("qv-screen-audio"), collector).ok());
    const auto joined = await<void>([&](auto done) {
        recorder->connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("recorder")), std::nullopt, done);
    });
    ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return teacher_->remoteParticipant(QStringLiteral("recorder")) != nullptr; },
                          std::chrono::seconds(30)));

    ASSERT_NO_FATAL_FAILURE(sendToneTo(QStringLiteral("recorder")));
    // The sender's side can be closed while chunks are still on their way, so the receiver's close
    // marks the point where its bytes are complete.
    ASSERT_TRUE(waitUntil([&] { return collector->closed(); }, std::chrono::seconds(30)));
    EXPECT_EQ(collector->sender(), QStringLiteral("teacher"));
    expectTheTone(collector->bytes());
}

} // namespace
