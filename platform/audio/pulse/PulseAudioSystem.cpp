/*
 * Keeps one PulseAudio connection and a copy of its device lists that can be read at once. Opening
 * waits for the context and then for a first listing; later, change events on the loop's thread
 * start further refreshes. A refresh gathers three replies in building_ and the last one publishes
 * them as listing_. The gathering state belongs to the loop's lock, the published fields to the
 * mutex, and the mutex is released before the change handler is called.
 */
#include "platform/audio/pulse/PulseAudioSystem.h"

#include "platform/audio/pulse/PulseStream.h"

#include <QCoreApplication>

#include <algorithm>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

namespace qv {
namespace {

QString utf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Gives up our reference only; the request itself goes on and its callback still comes. Null
// stands for a request that could not be made.
void unref(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

QString contextError(pa_context *context)
{
    return utf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

// The choice is made once and kept in held_, so the destructor unlocks exactly when this
// constructor locked.
PulseLoopLock::PulseLoopLock(pa_threaded_mainloop *loop)
    : loop_(loop)
    , held_(!pa_threaded_mainloop_in_thread(loop))
{
    if (held_)
        pa_threaded_mainloop_lock(loop_);
}

PulseLoopLock::~PulseLoopLock()
{
    if (held_)
        pa_threaded_mainloop_unlock(loop_);
}

PulseAudioSystem::PulseAudioSystem(std::chrono::milliseconds bound)
    : bound_(bound)
{}

// The object has to live in a shared_ptr, because starting a stream calls shared_from_this(). When
// open() fails, the only reference goes away here and the destructor takes down whatever was built
// so far.
Result<std::shared_ptr<PulseAudioSystem>> PulseAudioSystem::connect(std::chrono::milliseconds bound)
{
    std::shared_ptr<PulseAudioSystem> system(new PulseAudioSystem(bound));
    if (auto opened = system->open(); !opened)
        return opened.error();
    return system;
}

Result<void> PulseAudioSystem::open()
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return audioError(AudioErrorCode::NoServer, QStringLiteral("no sound server: cannot create a PulseAudio loop"));
    pa_threaded_mainloop_set_name(loop_, "qv.audio");
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty())
        name = "audio";
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name.constData());
    if (!context_)
        return audioError(AudioErrorCode::NoServer,
                          QStringLiteral("no sound server: cannot create a PulseAudio context"));
    // The loop's thread is not running yet, so the context is set up without the lock. The
    // callbacks go in before the connection starts, so that its state changes reach them.
    pa_context_set_state_callback(context_, &PulseAudioSystem::onContextState, this);
    pa_context_set_subscribe_callback(context_, &PulseAudioSystem::onEvent, this);
    // The server named by PULSE_SERVER or the client configuration, else the usual sockets. A
    // server is never started on our behalf: a machine without one gets the null system.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return audioError(AudioErrorCode::NoServer, QStringLiteral("no sound server: %1").arg(contextError(context_)));
    if (pa_threaded_mainloop_start(loop_) < 0)
        return audioError(AudioErrorCode::NoServer,
                          QStringLiteral("no sound server: cannot start the PulseAudio loop"));

    pa_threaded_mainloop_lock(loop_);
    // One deadline serves both waits: if a bound of 3000 ms spends 2000 on connecting, 1000 remain
    // for the device lists.
    const pa_usec_t deadline = pulseDeadline(bound_);
    const bool ready = pulseWaitUntil(
        loop_, context_,
        [this] {
            // The states on the way to ready count as good too, so the wait ends only at ready or
            // at a broken context.
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        deadline);
    QString failure;
    if (!ready)
        failure = QStringLiteral("the sound server did not answer within %1 ms").arg(bound_.count());
    else if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        failure = contextError(context_);
    if (failure.isEmpty()) {
        {
            // From here on lost() takes effect; a context that breaks earlier is reported by
            // open() alone.
            std::lock_guard guard(lock_);
            connected_ = true;
        }
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SERVER);
        // Subscribing comes before listing: a device that changes between the two then raises an
        // event and a second refresh, instead of being missed.
        unref(pa_context_subscribe(context_, mask, nullptr, nullptr));
        refresh();
        if (!pulseWaitUntil(
                loop_, context_, [this] { return refreshes_ > 0; }, deadline))
            failure = QStringLiteral("the sound server did not list its devices within %1 ms").arg(bound_.count());
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!failure.isEmpty())
        return audioError(AudioErrorCode::NoServer, QStringLiteral("no sound server: %1").arg(failure));
    return {};
}

// Must not run on the loop's thread, since stopping the loop joins that thread. The callbacks are
// removed before the disconnect, which changes the state and would otherwise call into an object
// being destroyed. The lock is released before the stop because the thread needs it to finish.
PulseAudioSystem::~PulseAudioSystem()
{
    if (!loop_)
        return;
    if (context_) {
        pa_threaded_mainloop_lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// A wait can end on a signal meant for something else, so `done` is tested again after each one.
// The timer sends a signal of its own, which wakes the wait when the server stays silent. The last
// test of `done` lets an answer that arrives together with the expiry still count.
bool pulseWaitUntil(pa_threaded_mainloop *loop, pa_context *context, const std::function<bool()> &done,
                    pa_usec_t deadline)
{
    struct Expiry {
        pa_threaded_mainloop *loop;
        bool expired = false;
    } expiry {loop};
    pa_time_event *timer = pa_context_rttime_new(
        context, deadline,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *expiry = static_cast<Expiry *>(data);
            expiry->expired = true;
            pa_threaded_mainloop_signal(expiry->loop, 0);
        },
        &expiry);
    while (!done() && !expiry.expired)
        pa_threaded_mainloop_wait(loop);
    // The timer points at `expiry` on this stack frame, so it has to be gone before the function
    // returns.
    if (timer)
        pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done();
}

// The clock counts microseconds: a bound of 3000 ms adds 3,000,000.
pa_usec_t pulseDeadline(std::chrono::milliseconds bound)
{
    return pa_rtclock_now() + pa_usec_t(bound.count()) * PA_USEC_PER_MSEC;
}

// Each call gets the full bound again, counted from now.
bool PulseAudioSystem::waitLocked(const std::function<bool()> &done)
{
    return pulseWaitUntil(loop_, context_, done, pulseDeadline(bound_));
}

// A waiter woken by the signal gets the lock only after this callback returns, so it already sees
// what lost() changed.
void PulseAudioSystem::onContextState(pa_context *context, void *self)
{
    auto *system = static_cast<PulseAudioSystem *>(self);
    pa_threaded_mainloop_signal(system->loop_, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        system->lost(contextError(context));
}

// connected_ makes this work once per connection: a second failure finds it false and leaves the
// first error in place. The lists are emptied, so the getters answer as if there were no devices.
void PulseAudioSystem::lost(const QString &why)
{
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        if (!connected_)
            return;
        connected_ = false;
        listing_ = {};
        error_ = audioError(AudioErrorCode::NoServer, QStringLiteral("the sound server went away: %1").arg(why));
        // Copied so that it can be called without the mutex: the handler may well read the
        // devices, and the getters take the same non-recursive mutex.
        handler = devicesChanged_;
    }
    if (handler)
        handler();
}

// The kind and index of the event do not matter, as everything is listed again.
void PulseAudioSystem::onEvent(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *self)
{
    static_cast<PulseAudioSystem *>(self)->refresh();
}

// Lists the server, its sinks and its sources afresh; events during a refresh ask for another.
void PulseAudioSystem::refresh()
{
    // A burst collapses: three events during one refresh set the same flag and cost one further
    // refresh.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    building_ = {};
    // Has to match the number of requests below, each of which ends in one replied(). Too low
    // publishes a partial listing, too high never publishes.
    pendingReplies_ = 3;
    unref(pa_context_get_server_info(context_, &PulseAudioSystem::onServerInfo, this));
    unref(pa_context_get_sink_info_list(context_, &PulseAudioSystem::onSinkInfo, this));
    unref(pa_context_get_source_info_list(context_, &PulseAudioSystem::onSourceInfo, this));
}

void PulseAudioSystem::onServerInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto *system = static_cast<PulseAudioSystem *>(self);
    // A failed request comes with null info; it still counts as a reply, or the refresh would
    // never end.
    if (info) {
        system->building_.defaultSink = utf8(info->default_sink_name);
        system->building_.defaultSource = utf8(info->default_source_name);
    }
    system->replied();
}

void PulseAudioSystem::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *system = static_cast<PulseAudioSystem *>(self);
    // Each sink comes in a call of its own with eol 0. A last call without a sink ends the list,
    // positive at its end and negative on an error, and both count as the reply.
    if (eol != 0) {
        system->replied();
        return;
    }
    system->building_.sinks.push_back(
        {{utf8(info->name), utf8(info->description), info->sample_spec.channels, int(info->sample_spec.rate), false},
         utf8(info->monitor_source_name)});
}

void PulseAudioSystem::onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *self)
{
    auto *system = static_cast<PulseAudioSystem *>(self);
    if (eol != 0) {
        system->replied();
        return;
    }
    // A source that monitors no sink carries the invalid index, so any other value marks a
    // monitor. The default flag stays false until replied() knows the default names.
    system->building_.sources.push_back(
        {{utf8(info->name), utf8(info->description), info->sample_spec.channels, int(info->sample_spec.rate), false},
         info->monitor_of_sink != PA_INVALID_INDEX});
}

// Does nothing until the third reply; then the default names and both lists are there to be
// matched.
void PulseAudioSystem::replied()
{
    if (--pendingReplies_ > 0)
        return;
    for (auto &source : building_.sources)
        source.endpoint.isDefault = source.endpoint.id == building_.defaultSource;
    for (auto &sink : building_.sinks)
        sink.endpoint.isDefault = sink.endpoint.id == building_.defaultSink;
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        listing_ = std::move(building_);
        handler = devicesChanged_;
    }
    building_ = {};
    refreshing_ = false;
    // Ends the second wait in open(). No handler can be set at that point, so the first listing is
    // published without a notice.
    ++refreshes_;
    pa_threaded_mainloop_signal(loop_, 0);
    if (handler)
        handler();
    // Runs after refreshing_ is cleared, else refresh() would only set the flag again. The flag is
    // reset first, so that events during the new round can set it anew.
    if (refreshAgain_) {
        refreshAgain_ = false;
        refresh();
    }
}

bool PulseAudioSystem::isSupported() const
{
    std::lock_guard guard(lock_);
    return connected_;
}

Error PulseAudioSystem::error() const
{
    std::lock_guard guard(lock_);
    return error_;
}

// Monitors are left out because they carry what a sink plays, not what a microphone hears.
std::vector<AudioEndpoint> PulseAudioSystem::microphones() const
{
    std::lock_guard guard(lock_);
    std::vector<AudioEndpoint> found;
    for (const auto &source : listing_.sources) {
        if (!source.isMonitor)
            found.push_back(source.endpoint);
    }
    return found;
}

std::vector<AudioEndpoint> PulseAudioSystem::speakers() const
{
    std::lock_guard guard(lock_);
    std::vector<AudioEndpoint> found;
    for (const auto &sink : listing_.sinks)
        found.push_back(sink.endpoint);
    return found;
}

// Goes from the default sink to the source named as its monitor, and gives nothing when either is
// not listed. The endpoint is a source, so its isDefault tells whether it is the default source,
// not whether its sink is the default.
std::optional<AudioEndpoint> PulseAudioSystem::systemAudio() const
{
    std::lock_guard guard(lock_);
    const auto sink =
        std::ranges::find(listing_.sinks, listing_.defaultSink, [](const Sink &sink) { return sink.endpoint.id; });
    if (sink == listing_.sinks.end())
        return std::nullopt;
    const auto monitor =
        std::ranges::find(listing_.sources, sink->monitor, [](const Source &source) { return source.endpoint.id; });
    if (monitor == listing_.sources.end())
        return std::nullopt;
    return monitor->endpoint;
}

bool PulseAudioSystem::hasSource(const QString &id) const
{
    std::lock_guard guard(lock_);
    return std::ranges::any_of(listing_.sources, [&](const Source &source) { return source.endpoint.id == id; });
}

bool PulseAudioSystem::hasSink(const QString &id) const
{
    std::lock_guard guard(lock_);
    return std::ranges::any_of(listing_.sinks, [&](const Sink &sink) { return sink.endpoint.id == id; });
}

// A notice already under way works on its own copy, so the old handler may still be called once
// after this returns.
void PulseAudioSystem::setDevicesChangedHandler(std::function<void()> handler)
{
    std::lock_guard guard(lock_);
    devicesChanged_ = std::move(handler);
}

Result<std::unique_ptr<AudioStream>> PulseAudioSystem::startCapture(const QString &deviceId, AudioFormat format,
                                                                    AudioCaptureHandler handler)
{
    return PulseStream::open(shared_from_this(), PulseStream::Direction::Capture, deviceId, format, std::move(handler),
                             {});
}

Result<std::unique_ptr<AudioStream>> PulseAudioSystem::startPlayback(const QString &deviceId, AudioFormat format,
                                                                     AudioPlaybackHandler handler)
{
    return PulseStream::open(shared_from_this(), PulseStream::Direction::Playback, deviceId, format, {},
                             std::move(handler));
}

} // namespace qv
