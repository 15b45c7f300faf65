#pragma once

#include "platform/audio/AudioSystem.h"

#include <mutex>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

namespace qv {

// Holds the loop's lock for a scope, unless the caller already runs on the loop's thread (where
// every callback runs with the lock held and locking again would deadlock).
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop *loop);
    ~PulseLoopLock();
    PulseLoopLock(const PulseLoopLock &) = delete;
    PulseLoopLock &operator=(const PulseLoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
    bool held_;
};

// Waits on `loop`, whose lock the caller holds, until `done` holds or the `deadline` (on the
// server's real-time clock) passes, and answers `done`. A server that accepted the connection
// may never say a word, so no wait on it goes unbounded.
bool pulseWaitUntil(pa_threaded_mainloop *loop, pa_context *context, const std::function<bool()> &done,
                    pa_usec_t deadline);
// The deadline `bound` from now.
pa_usec_t pulseDeadline(std::chrono::milliseconds bound);

// The sound system over one PulseAudio connection: a threaded main loop of its own and a context
// on it. The device lists are kept up to date from the server's change events, so reading them
// never waits for the server. Streams keep the connection alive until they are destroyed.
class PulseAudioSystem final : public AudioSystem, public std::enable_shared_from_this<PulseAudioSystem> {
public:
    // Connects without ever starting a server; fails when none answers within `bound`.
    static Result<std::shared_ptr<PulseAudioSystem>> connect(std::chrono::milliseconds bound);
    ~PulseAudioSystem() override;

    bool isSupported() const override;
    Error error() const override;
    std::vector<AudioEndpoint> microphones() const override;
    std::vector<AudioEndpoint> speakers() const override;
    std::optional<AudioEndpoint> systemAudio() const override;
    void setDevicesChangedHandler(std::function<void()> handler) override;
    Result<std::unique_ptr<AudioStream>> startCapture(const QString &deviceId, AudioFormat format,
                                                      AudioCaptureHandler handler) override;
    Result<std::unique_ptr<AudioStream>> startPlayback(const QString &deviceId, AudioFormat format,
                                                       AudioPlaybackHandler handler) override;

    // For the streams of this connection.
    pa_threaded_mainloop *loop() const { return loop_; }
    pa_context *context() const { return context_; }
    std::chrono::milliseconds bound() const { return bound_; }
    // With the loop locked: waits until `done` holds or the bound has passed; answers `done()`.
    bool waitLocked(const std::function<bool()> &done);
    // Whether a capture (any source, monitors included) or a playback device has that id.
    bool hasSource(const QString &id) const;
    bool hasSink(const QString &id) const;

private:
    struct Source {
        AudioEndpoint endpoint;
        bool isMonitor = false;
    };
    struct Sink {
        AudioEndpoint endpoint;
        QString monitor;
    };
    struct Listing {
        std::vector<Source> sources;
        std::vector<Sink> sinks;
        QString defaultSource;
        QString defaultSink;
    };

    explicit PulseAudioSystem(std::chrono::milliseconds bound);
    Result<void> open();
    void refresh();
    void replied();
    void lost(const QString &why);

    static void onContextState(pa_context *context, void *self);
    static void onEvent(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *self);
    static void onServerInfo(pa_context *context, const pa_server_info *info, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self);
    static void onSourceInfo(pa_context *context, const pa_source_info *info, int eol, void *self);

    const std::chrono::milliseconds bound_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;

    // Loop thread (or the loop's lock): the listing being gathered.
    Listing building_;
    int pendingReplies_ = 0;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    std::uint64_t refreshes_ = 0;

    mutable std::mutex lock_; // guards the fields below
    Listing listing_;
    bool connected_ = false;
    Error error_;
    std::function<void()> devicesChanged_;
};

} // namespace qv
