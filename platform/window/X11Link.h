#pragma once

#include <QObject>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

class QSocketNotifier;

namespace qv::window {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
// An xcb reply, freed with its owner.
template <class T> std::unique_ptr<T, FreeReply> owned(T *reply)
{
    return std::unique_ptr<T, FreeReply>(reply);
}

// A connection of our own to the X display Qt shows on, which watches the root's children come,
// go, move and restack (Qt's connection keeps the event masks it chose: it reads the root's
// configure events as screen changes). Every event that comes goes to `onEvent`, also those read
// while waiting for a reply. Not connected when Qt does not run on xcb or the display cannot be
// reached. Main thread.
class X11Link final : public QObject {
public:
    explicit X11Link(std::function<void(const xcb_generic_event_t &)> onEvent, QObject *parent = nullptr);
    ~X11Link() override;

    bool connected() const { return connection_ != nullptr; }
    xcb_connection_t *connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // The child of the root that holds `id` (the manager's frame, or the window itself).
    std::optional<xcb_window_t> topLevelOf(xcb_window_t id) const;
    // The root's children from the bottom of the stacking up.
    std::vector<xcb_window_t> stacking() const;
    // Hands on every event that has come.
    void drain();

private:
    std::function<void(const xcb_generic_event_t &)> onEvent_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool draining_ = false;
};

} // namespace qv::window
