#include "platform/capture/OwnDrawing.h"

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

namespace qv::capture {

void waitForOwnDrawing()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // A round trip: the server answers only after the requests sent before it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace qv::capture
