/*
 * Finds out whether windows may be see-through by asking the X server whether the screen's
 * compositing selection has an owner. Other platforms are ruled out before any connection is made.
 * Each check opens a connection of its own and closes it on return, so nothing is cached and the
 * answer holds for that moment only.
 */
#include "platform/window/Translucency.h"

#include <QGuiApplication>

#include <memory>
#include <xcb/xcb.h>

namespace qv::window {

bool compositingManagerRunning(const QString &displayName)
{
    int screen = 0;
    const QByteArray name = displayName.toLocal8Bit();
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screen);
    // xcb_connect returns an object even when it fails, so the error return has to disconnect it
    // as well.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return false;
    // `screen` now holds the display's default screen: for ":1.0" it is 0 and the atom is
    // _NET_WM_CM_S0.
    const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(atomName.size()), atomName.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever named it: no manager
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

bool seeThroughWindows()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    return compositingManagerRunning(qEnvironmentVariable("DISPLAY"));
}

} // namespace qv::window
