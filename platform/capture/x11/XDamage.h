#pragma once

#include <cstdint>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace qv::capture {

// The few requests of the X Damage extension the capture uses, sent through libxcb's extension
// interface (the distribution's libxcb-damage is not a dependency). A damage object gathers where
// a window has been drawn since it was last emptied, so that unchanged pixels need no read.
class XDamage {
public:
    // Whether the server has the extension (version 1.1, announced to it as the protocol asks).
    static bool query(xcb_connection_t *connection);

    // A damage object on `drawable` that reports no events beyond the first change after each
    // emptying; the events are not needed, the region is fetched.
    static void create(xcb_connection_t *connection, std::uint32_t damage, xcb_drawable_t drawable);
    static void destroy(xcb_connection_t *connection, std::uint32_t damage);
    // Moves what `damage` has gathered into `parts` (in the drawable's coordinates) and empties it.
    static void subtract(xcb_connection_t *connection, std::uint32_t damage, xcb_xfixes_region_t parts);
};

} // namespace qv::capture
