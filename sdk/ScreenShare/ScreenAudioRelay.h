#pragma once

#include "livekit/CaptureDevices.h"
#include "platform/audio/SharedSound.h"
#include "platform/base/WeakRef.h"
#include "platform/capture/ShareableContent.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class LiveKitScreenAudioCapture;
class ScreenAudioSender;

namespace livekit {
class RemoteParticipant;
class Room;
} // namespace livekit

// The sound of the local share, relayed over the byte stream "qv-screen-audio" to one service
// participant of the room: the first "asr-" (transcription) identity, else the first "recorder-"
// (recording) one, followed through refresh(); or, when the owner says so, to everyone. Every attach and stop advances
// a generation counter, so a stream that opens for an outdated attach is closed again. Chunks go
// from the capture queue straight to the sender, which keeps their order. Main thread only; its
// log lines, each begun with the owner's prefix, go to standard error unless a test takes them.
class ScreenAudioRelay final : public qv::Trackable {
public:
    static inline const QString kTopic = QStringLiteral("qv-screen-audio");

    // What the sound is captured from: the window's process, else everything the machine plays
    // but this process (so remote voices we play never reach the relay).
    struct Source {
        std::optional<qv::capture::CaptureWindow> window;
        std::optional<qv::capture::CaptureDisplay> display;

        // The library's capture source is itself what its sound is captured from.
        static Source of(const livekit::ScreenCaptureSource &source);
    };

    // What the relay asks of the engine that owns it.
    struct Owner {
        QString logPrefix;                                    // "MeetingNative: ", "meetingBacked: "
        std::function<std::shared_ptr<livekit::Room>()> room; // the owner's room now, or null
        std::function<bool()> shareRunning;                   // the local share is still published
        bool toEveryone = false;                              // no service participant needed
    };
    using Log = std::function<void(const QString &line)>;

    explicit ScreenAudioRelay(Owner owner, std::shared_ptr<qv::SharedSound> sound = qv::SharedSound::create(),
                              Log log = {});
    ~ScreenAudioRelay();
    ScreenAudioRelay(const ScreenAudioRelay &) = delete;
    ScreenAudioRelay &operator=(const ScreenAudioRelay &) = delete;

    // The receiver the stream should go to: the first "asr-" identity, else the first "recorder-"
    // one, in the room's order of remote participants; none without a room.
    static std::shared_ptr<livekit::RemoteParticipant> preferredParticipant(const livekit::Room *room);

    // Keeps `source` for later refreshes and attaches; `done` runs on the main thread once the
    // attach has settled, whatever came of it.
    void start(Source source, std::function<void()> done = {});
    // Opens the stream to the preferred receiver and starts the capture. Every problem is logged
    // and leaves the share without sound.
    void attach(std::function<void()> done = {});
    // After a participant joined or left: moves the stream to the receiver now preferred (a new
    // session of the same identity included), stops it when there is none, and restarts it when
    // one comes back.
    void refresh();
    // Stops the capture and closes the stream; the source stays for a later refresh.
    void stop();
    // stop(), and the source is forgotten: nothing restarts until the next start().
    void reset();

    const std::optional<Source> &source() const { return source_; }
    bool running() const { return running_ != nullptr; }
    // The receiver of the running relay; empty when it goes to everyone.
    std::optional<QString> identity() const;
    std::uint64_t generation() const { return generation_; }

private:
    struct Running;
    // A stream is opened toward an identity but reaches only the session present then: a service
    // participant that joins again under the same identity needs a stream of its own.
    struct Receiver {
        QString identity; // empty for everyone
        QString session;  // the participant's sid; empty for everyone

        bool operator==(const Receiver &) const = default;
    };

    void opened(std::uint64_t generation, const std::shared_ptr<livekit::Room> &room, const Receiver &receiver,
                std::shared_ptr<ScreenAudioSender> sender);
    bool connected(const std::shared_ptr<livekit::Room> &room) const;
    // Whom the stream goes to now: a service participant, everyone, or nobody (none).
    std::optional<Receiver> receiver(const livekit::Room *room) const;
    void log(const QString &text) const;

    const Owner owner_;
    const std::shared_ptr<qv::SharedSound> sound_;
    const Log log_;
    std::optional<Source> source_;
    std::unique_ptr<Running> running_;
    std::uint64_t generation_ = 0;
};
