/*
 * Asks the X11 window manager for a window's future frame and waits for the answer within a time
 * limit. The request goes out as a client message to the root window, and the answer arrives as a
 * property on the window itself, so the code watches that property on a private connection. It
 * gives up early when the platform, the connection or the manager cannot serve the request.
 */
#include "platform/window/FrameExtents.h"

#include <poll.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace qv::window {
namespace {

// xcb hands out replies and events from malloc, so they are released with free, not delete.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The four CARDINALs left, right, top, bottom of _NET_FRAME_EXTENTS, once the manager has set them.
std::optional<QMargins> readExtents(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extents)
{
    // The length counts 32-bit units, so 4 here matches the 16 bytes tested below. A property that
    // is not set comes back with type none and fails that test too.
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        std::free);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // QMargins takes left, top, right, bottom, hence the swapped indices: the values 1, 2, 30, 4
    // become QMargins(1, 30, 2, 4).
    return QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
}

// Looks for the request among the atoms the manager lists on the root window. Without this check a
// manager that ignores the request would cost the caller the whole timeout.
bool offered(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
                               nullptr),
        std::free);
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, request) != atoms + count;
}

} // namespace

std::optional<QMargins> frameExtentsBeforeShowing(QWindow &window, std::chrono::milliseconds timeout)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return std::nullopt;
    // A connection of our own: the events asked for here stay out of Qt's queue.
    int screenNumber = 0;
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so the
    // guard comes before the error check.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks to the display's default screen; rem is the number of screens left, and at 0 `data`
    // must not be read.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || !offered(connection, root, request))
        return std::nullopt;

    const auto id = xcb_window_t(window.winId());
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Events are selected before the first read: a value set between the two is then either read
    // or announced, never missed. The mask belongs to this connection, so Qt's own selection on
    // the window stays.
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    if (const auto known = readExtents(connection, id, extents))
        return known;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    QElapsedTimer clock;
    clock.start();
    pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        // Queued events are taken before poll() is called, because the reply round trips above may
        // already have pulled them off the socket, where poll() would no longer see them.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const Reply<xcb_generic_event_t> owned(event, std::free);
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->window == id && property->atom == extents)
                return readExtents(connection, id, extents);
        }
        // The time left is worked out afresh each round, so unrelated events cannot stretch the
        // wait: with a timeout of 200 and 150 elapsed, poll() gets 50.
        const qint64 left = timeout.count() - clock.elapsed();
        if (left <= 0 || xcb_connection_has_error(connection) || poll(&descriptor, 1, int(left)) <= 0)
            return std::nullopt;
    }
}

} // namespace qv::window
