#pragma once

#include "sdk/QuorvaneEngine.h"

#include <memory>

// How every engine hands its events out. An event observed on any thread is delivered later on
// the main thread, in the order observed: first to the event stream (once someone has asked for
// it), then to the delegate set at delivery time. Deliveries still queued when the owner is
// destroyed are dropped. Each engine owns one, built from a reference to itself.
class QuorvaneEventDelivery final {
public:
    // Untaken events the stream keeps; a newer one pushes the oldest out.
    static constexpr std::size_t kStreamCapacity = 64;

    explicit QuorvaneEventDelivery(QuorvaneEngine &engine);
    // Finishes the stream, so a reader that outlives the engine sees it end.
    ~QuorvaneEventDelivery();
    QuorvaneEventDelivery(const QuorvaneEventDelivery &) = delete;
    QuorvaneEventDelivery &operator=(const QuorvaneEventDelivery &) = delete;

    // Main thread only.
    QuorvaneEngineDelegate *delegate() const;
    void setDelegate(QuorvaneEngineDelegate *delegate);
    std::shared_ptr<QuorvaneEngine::EventStream> events();

    // Any thread.
    void deliver(Quorvane::QuorvaneEvent event);
    // Main thread. Finishes the stream and drops every delivery, queued or later, so an engine
    // torn down tells nobody anything more.
    void close();

private:
    struct Target;
    std::shared_ptr<Target> target_; // set once; what it points to is used on the main thread only
};
