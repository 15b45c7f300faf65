/*
 * Hides, shows and limits windows through their opacity and X shapes, and queries or activates
 * windows by X id, all over the connection Qt already holds. setWindowAlpha stores the alpha as a
 * property, which windowAlpha reads back, and turns to shapes only where seeThroughWindows says
 * no. In that case it sets the same input shape as setInputRegion, so the later of the two calls
 * decides where the window takes the pointer.
 */
#include "platform/window/WindowAlpha.h"

#include "platform/window/Translucency.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

#include <cstring>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace qv::window {
namespace {

constexpr const char *kAlphaProperty = "quorvaneWindowAlpha";

xcb_connection_t *x11Connection()
{
    // Null before the application exists and on platforms other than X11, which the callers test
    // for. Qt owns the connection, so it must not be disconnected here.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void setWindowAlpha(QWindow &window, double alpha, const std::optional<QRegion> &drawn)
{
    window.setProperty(kAlphaProperty, alpha);
    window.setOpacity(alpha);
    xcb_connection_t *connection = x11Connection();
    if (!connection || seeThroughWindows())
        return;
    const auto id = xcb_window_t(window.winId());
    // Device pixels: the X server's.
    const qreal scale = window.devicePixelRatio();
    // Stays empty both for alpha 0 and for a missing `drawn`; the loop over the shape kinds tells
    // the two apart.
    std::vector<xcb_rectangle_t> rectangles;
    if (alpha > 0 && drawn)
        for (const QRect &r : *drawn)
            rectangles.push_back({int16_t(r.x() * scale), int16_t(r.y() * scale), uint16_t(r.width() * scale),
                                  uint16_t(r.height() * scale)});
    for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
        // Setting a shape from an empty list leaves an empty shape, which hides the window.
        // Setting it from the mask XCB_NONE removes the shape, which gives the whole window back.
        if (alpha <= 0 || drawn)
            xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                                 uint32_t(rectangles.size()), rectangles.data());
        else
            xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
    }
    xcb_flush(connection);
}

void setInputRegion(QWindow &window, const QRegion &region)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const qreal scale = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    // At a scale of 2, a rectangle at x 10 with width 50 is sent as x 20, width 100.
    for (const QRect &r : region)
        rectangles.push_back({int16_t(r.x() * scale), int16_t(r.y() * scale), uint16_t(r.width() * scale),
                              uint16_t(r.height() * scale)});
    // Only the input shape changes, so what is drawn stays. An empty region sends no rectangles
    // and the window then takes no pointer input at all.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window.winId()), 0, 0, uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

double windowAlpha(const QWindow &window)
{
    const QVariant alpha = window.property(kAlphaProperty);
    // A stored 0 is a valid variant, so a hidden window gives 0 and not the default.
    return alpha.isValid() ? alpha.toDouble() : 1.0;
}

bool windowViewable(std::uint32_t windowId)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || windowId == 0)
        return false;
    // Both queries wait for the server. An unknown id gives null replies, which count as not
    // viewable and which free() accepts.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, windowId), nullptr);
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, windowId), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry &&
                          geometry->width >= 1 && geometry->height >= 1;
    free(attributes);
    free(geometry);
    return viewable;
}

void requestActiveWindow(std::uint32_t windowId)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || windowId == 0)
        return;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowId;
    event.type = atom->atom;
    event.data.data32[0] = 1; // from an application
    event.data.data32[1] = XCB_CURRENT_TIME;
    free(atom);
    // Goes to the root with both substructure masks, where the window manager listens. The server
    // just passes the message on; whether the window is raised is the manager's decision.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

} // namespace qv::window
