/*
 * Sends the sound of a screen share into a LiveKit room as a byte stream, to one chosen
 * participant or to everyone. start() remembers the source and attach() picks the receiver and
 * requests the stream; opened() then connects a capture to a sender and records both in running_.
 * refresh() repeats this when the receiver changes. Since opening is asynchronous, attach() and
 * stop() advance generation_, and an answer carrying an older number is closed unused. Sound is
 * optional throughout: a failure is logged and the done callback still runs.
 */
#include "sdk/ScreenShare/ScreenAudioRelay.h"

#include "livekit/Room.h"
#include "platform/base/Executor.h"
#include "platform/base/StandardStreams.h"
#include "sdk/ScreenShare/LiveKitScreenAudioCapture.h"
#include "sdk/ScreenShare/ScreenAudioSender.h"

namespace {

// How LiveKitScreenAudioCapture begins the error of a sound stream that did not start; its other
// errors (a buffer it could not convert) leave the capture running.
const QString kCaptureStartFailed = QStringLiteral("共享声音启动失败:");

// An empty callback is allowed, as refresh() attaches without one.
void finish(const std::function<void()> &done)
{
    if (done)
        done();
}

// A free function taking the log by reference, so the capture's error handler can use it with its
// own copy after the relay is gone. The newline is added only for standard error.
void write(const ScreenAudioRelay::Log &log, const QString &line)
{
    if (log)
        log(line);
    else
        qv::writeStandardError(line + QLatin1Char('\n'));
}

} // namespace

// Exists only once the capture has started, so a set running_ means sound is being sent. The
// receiver is kept for refresh() to compare with the current choice.
struct ScreenAudioRelay::Running {
    std::unique_ptr<LiveKitScreenAudioCapture> capture;
    std::shared_ptr<ScreenAudioSender> sender;
    Receiver receiver;
};

// Fills exactly one of the two members, window or display.
ScreenAudioRelay::Source ScreenAudioRelay::Source::of(const livekit::ScreenCaptureSource &source)
{
    if (source.kind == livekit::ScreenCaptureSource::Kind::Window)
        return {qv::capture::CaptureWindow {.id = source.id,
                                            .title = source.title,
                                            .pid = source.processId,
                                            .frame = source.frame,
                                            .onScreen = true},
                std::nullopt};
    return {std::nullopt, qv::capture::CaptureDisplay {source.id, source.title, source.frame}};
}

ScreenAudioRelay::ScreenAudioRelay(Owner owner, std::shared_ptr<qv::SharedSound> sound, Log log)
    : owner_(std::move(owner))
    , sound_(std::move(sound))
    , log_(std::move(log))
{}

ScreenAudioRelay::~ScreenAudioRelay()
{
    stop();
}

// An "asr-" identity wins as soon as it is met; the first "recorder-" is used only if the whole
// list has none. With recorder-1 listed before asr-2, the result is asr-2.
std::shared_ptr<livekit::RemoteParticipant> ScreenAudioRelay::preferredParticipant(const livekit::Room *room)
{
    if (!room)
        return nullptr;
    std::shared_ptr<livekit::RemoteParticipant> recorder;
    for (const auto &participant : room->remoteParticipants()) {
        const QString identity = participant->identity();
        if (identity.startsWith(u"asr-"))
            return participant;
        if (!recorder && identity.startsWith(u"recorder-"))
            recorder = participant;
    }
    return recorder;
}

// Empty when no sound is running, but a present, blank string when sending to everyone.
std::optional<QString> ScreenAudioRelay::identity() const
{
    return running_ ? std::optional(running_->receiver.identity) : std::nullopt;
}

void ScreenAudioRelay::log(const QString &text) const
{
    write(log_, owner_.logPrefix + text);
}

// Also compares with the owner's current room, so a stream opened for a room since replaced is
// turned away even if that room is still connected.
bool ScreenAudioRelay::connected(const std::shared_ptr<livekit::Room> &room) const
{
    return room && owner_.room() == room && room->connectionState() == livekit::ConnectionState::Connected;
}

// A blank Receiver means everyone and is returned even in a room with no one else; nullopt means
// there is nobody to send to.
std::optional<ScreenAudioRelay::Receiver> ScreenAudioRelay::receiver(const livekit::Room *room) const
{
    if (owner_.toEveryone)
        return Receiver {};
    const auto participant = preferredParticipant(room);
    return participant ? std::optional(Receiver {participant->identity(), participant->sid()}) : std::nullopt;
}

void ScreenAudioRelay::start(Source source, std::function<void()> done)
{
    // Kept even if attaching fails, so refresh() can try again when a receiver joins.
    source_ = std::move(source);
    attach(std::move(done));
}

void ScreenAudioRelay::attach(std::function<void()> done)
{
    const std::shared_ptr<livekit::Room> room = owner_.room();
    if (!connected(room) || !source_) {
        qv::onMain([done = std::move(done)] { finish(done); });
        return;
    }
    const auto quiet = [&](const QString &text) {
        log(text);
        qv::onMain([done = std::move(done)] { finish(done); });
    };
    if (!source_->window && !source_->display)
        return quiet(QStringLiteral("共享声音缺少 SCWindow/SCDisplay 源,只共享画面"));
    const std::optional<Receiver> bot = receiver(room.get());
    if (!bot)
        return quiet(QStringLiteral("房间内没有录制/转写 bot,共享声音暂不可用(只共享画面)"));

    // From here an earlier attach still waiting for its stream is out of date and will be closed
    // in opened().
    const std::uint64_t generation = ++generation_;
    livekit::StreamByteOptions options;
    options.topic = kTopic;
    if (!bot->identity.isEmpty())
        options.destinationIdentities = {bot->identity};
    room->localParticipant()->streamBytes(
        std::move(options), [self = qv::WeakRef<ScreenAudioRelay>(this), generation, room, bot = *bot,
                             done = std::move(done)](qv::Result<std::shared_ptr<livekit::ByteStreamWriter>> stream) {
            auto *relay = self.get();
            if (!stream) {
                if (relay)
                    relay->log(QStringLiteral("共享声音启动失败(只共享画面): ") + stream.error().message);
                return finish(done);
            }
            // Made even when the relay is gone, since the stream is open by now and has to be
            // closed through its sender.
            auto sender = std::make_shared<ScreenAudioSender>(ScreenAudioSender::byteStreamWriter(stream.value()));
            if (relay)
                relay->opened(generation, room, bot, sender);
            else
                sender->close();
            finish(done);
        });
}

void ScreenAudioRelay::opened(std::uint64_t generation, const std::shared_ptr<livekit::Room> &room,
                              const Receiver &receiver, std::shared_ptr<ScreenAudioSender> sender)
{
    // A stop or a newer attach came while the stream opened, or the share or the room is gone.
    if (generation != generation_ || !owner_.shareRunning() || !connected(room)) {
        sender->close();
        return;
    }
    auto capture = std::make_unique<LiveKitScreenAudioCapture>(sound_);
    // Straight from the capture queue: the sender takes chunks in the order they are handed over.
    capture->setOnPCM([sender](const QByteArray &pcm, int) { sender->enqueue(pcm); });
    // Captures copies of the log and prefix instead of the relay, which may be destroyed before an
    // error arrives.
    capture->setOnError([self = qv::WeakRef<ScreenAudioRelay>(this), prefix = owner_.logPrefix, log = log_,
                         generation](const QString &text) {
        write(log, prefix + text);
        // A capture that never started sends nothing: its stream is closed and a later refresh
        // may try again.
        if (text.startsWith(kCaptureStartFailed))
            qv::onMain([self, generation] {
                // The number check keeps a late error from an old capture from stopping the one
                // that replaced it.
                if (auto *relay = self.get(); relay && relay->generation_ == generation)
                    relay->stop();
            });
    });
    // Set whenever the generation matches, because reset() advances the number through stop()
    // before it clears the source.
    const auto &source = *source_;
    if (const auto started = capture->start(source.window, source.display); !started) {
        log(QStringLiteral("共享声音启动失败(只共享画面): ") + started.error().message);
        capture->stop();
        sender->close();
        return;
    }
    running_ = std::make_unique<Running>(Running {std::move(capture), std::move(sender), receiver});
    log(receiver.identity.isEmpty() ? QStringLiteral("共享声音已开始(DataStream ") + kTopic + u')'
                                    : QStringLiteral("共享声音已开始(DataStream → ") + receiver.identity + u')');
}

// Leaves a stream alone while its receiver is unchanged, stops it when there is none left, and
// otherwise attaches again. If asr-2 joins while recorder-1 is being served, the sound moves to
// asr-2.
void ScreenAudioRelay::refresh()
{
    if (!source_ || !owner_.shareRunning())
        return;
    const std::optional<Receiver> bot = receiver(owner_.room().get());
    if (running_) {
        if (!bot)
            return stop();
        if (*bot == running_->receiver)
            return;
    } else if (!bot) {
        return;
    }
    // Needed even with nothing running: it advances the generation, so an attach still in flight
    // is discarded.
    stop();
    qv::onMain([self = qv::WeakRef<ScreenAudioRelay>(this)] {
        if (auto *relay = self.get())
            relay->attach();
    });
}

void ScreenAudioRelay::stop()
{
    ++generation_;
    // Moved out first, so a nested call during the shutdown finds nothing left to stop.
    const std::unique_ptr<Running> running = std::move(running_);
    if (!running)
        return;
    // The capture feeds the sender, so it ends before the sender is closed.
    running->capture->stop();
    running->sender->close();
    log(QStringLiteral("共享声音已停止"));
}

// Forgetting the source turns refresh() into a no-op until the next start().
void ScreenAudioRelay::reset()
{
    stop();
    source_.reset();
}
