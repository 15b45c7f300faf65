/*
 * Passes share operations to the host, if it still exists, and turns the host's events into
 * delegate calls. start() hands the host a sink from makeSink(); sound goes from that sink
 * straight to the delegate, while other events reach deliver() on the main thread. The sink holds
 * the service weakly and the service holds its delegate weakly, so either may go away while the
 * host keeps reporting.
 */
#include "sdk/ScreenShare/LiveKitScreenShareService.h"

#include "platform/base/Executor.h"

#include <QWidget>

namespace events = ScreenShareAdapterEvents;

namespace {

// Joins several lambdas into one callable with an overload for each event type. std::visit does
// not compile if an event type has no matching overload.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

LiveKitScreenShareService::LiveKitScreenShareService(LiveKitScreenShareHost *host)
    : host_(host)
{}

std::shared_ptr<Quorvane::ScreenShareDelegate> LiveKitScreenShareService::delegate() const
{
    std::lock_guard guard(delegateLock_);
    // The shared pointer returned keeps the delegate alive through the callback, after the lock is
    // released.
    return delegate_.lock();
}

void LiveKitScreenShareService::setDelegate(const std::shared_ptr<Quorvane::ScreenShareDelegate> &delegate)
{
    std::lock_guard guard(delegateLock_);
    delegate_ = delegate;
}

void LiveKitScreenShareService::start(const Quorvane::ScreenShareConfig &config)
{
    // Stored before the host is called, because a host that reports Connected from inside the call
    // reaches deliver() at once, which reads the room id from here.
    config_ = config;
    LiveKitScreenShareHost *host = host_.get();
    if (!host)
        return;
    if (config.role() == Quorvane::ScreenShareRole::sender)
        host->startScreenShare(config, makeSink());
    else
        host->setScreenShareSink(makeSink());
}

void LiveKitScreenShareService::stop()
{
    if (LiveKitScreenShareHost *host = host_.get())
        host->stopScreenShare();
    // Cleared after the host call, so a Connected event delivered later carries an empty room id.
    config_.reset();
}

QWidget *LiveKitScreenShareService::createReceiveView()
{
    if (LiveKitScreenShareHost *host = host_.get())
        return host->createScreenShareView();
    return new QWidget;
}

void LiveKitScreenShareService::setLocalPreview(QWidget *view)
{
    if (LiveKitScreenShareHost *host = host_.get())
        host->setScreenSharePreview(view);
}

void LiveKitScreenShareService::clearRemoteShare()
{
    if (LiveKitScreenShareHost *host = host_.get())
        host->clearRemoteScreenShare();
}

ScreenShareSink LiveKitScreenShareService::makeSink()
{
    // weak_from_this() is empty unless a shared_ptr owns the service; the sink would then drop
    // every event.
    return [weak = weak_from_this()](const ScreenShareAdapterEvent &event) {
        if (const auto *audio = std::get_if<events::Audio>(&event)) {
            // Locking keeps the service alive while the delegate uses it, even if its last owner
            // lets go on another thread.
            const auto self = weak.lock();
            if (const auto delegate = self ? self->delegate() : nullptr)
                delegate->onReceiveShareAudio(*self, audio->pcm, audio->sampleRate, audio->channels);
            return;
        }
        if (qv::mainExecutor().isCurrent()) {
            if (const auto self = weak.lock())
                self->deliver(event);
            return;
        }
        // The weak reference is the guard: looked up again on the main thread.
        qv::onMain([weak, event] {
            if (const auto self = weak.lock())
                self->deliver(event);
        });
    };
}

void LiveKitScreenShareService::deliver(const ScreenShareAdapterEvent &event)
{
    // Looked up once on delivery, so an event posted earlier goes to the delegate set by now.
    const auto delegate = this->delegate();
    if (!delegate)
        return;
    Quorvane::ScreenShareDelegate &to = *delegate;
    std::visit(Overloaded {
                   [&](const events::Error &e) { to.onError(*this, e.error); },
                   [&](const events::RemoteStarted &e) { to.onStartRemoteShare(*this, e.shareId); },
                   [&](const events::RemoteEnded &e) { to.onEndRemoteShare(*this, e.shareId); },
                   [&](const events::Resize &e) { to.onResize(*this, e.width, e.height); },
                   [&](const events::WindowFrame &e) { to.onTrackWindowFrame(*this, e.frame); },
                   [](const events::Audio &) {}, // the sink delivers sound itself, on its own thread
                   [&](const events::Connected &) { to.onConnect(*this, config_ ? config_->roomId() : QString()); },
                   [&](const events::Started &) { to.onStart(*this); },
                   [&](const events::Stopped &) { to.onStop(*this); },
               },
               event);
}
