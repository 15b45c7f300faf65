/*
 * Builds X Damage requests by hand and sends them through one template that differs only in word
 * count and in whether an answer is expected; the query must succeed before the other requests are
 * sent on that connection.
 */
#include "platform/capture/x11/XDamage.h"

#include <sys/uio.h>

#include <array>
#include <cstdlib>
#include <xcb/xcbext.h>

namespace qv::capture {
namespace {

// Not const because libxcb writes the second field, its own index for the extension, on first use.
xcb_extension_t damageExtension = {"DAMAGE", 0};

enum Opcode : std::uint8_t { QueryVersion = 0, Create = 1, Destroy = 2, Subtract = 3 };
constexpr std::uint8_t kReportNonEmpty = 3;

// Each request's words after its four-byte header, which libxcb fills in.
template <std::size_t Words>
unsigned send(xcb_connection_t *connection, Opcode opcode, bool hasReply, const std::array<std::uint32_t, Words> &words)
{
    struct Request {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint16_t length = 0;
        std::array<std::uint32_t, Words> words;
    } request {0, opcode, 0, words};
    const xcb_protocol_request_t info {1, &damageExtension, opcode, std::uint8_t(hasReply ? 0 : 1)};
    // xcb_send_request uses the two iovecs before the one it is given for its own data, so the
    // request sits in the third and the pointer passed skips two.
    std::array<iovec, 3> parts {};
    parts[2] = {&request, sizeof request};
    return xcb_send_request(connection, hasReply ? XCB_REQUEST_CHECKED : 0, parts.data() + 2, &info);
}

} // namespace

bool XDamage::query(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &damageExtension);
    // Sending a request of an absent extension makes libxcb shut the whole connection down, so
    // presence is settled first.
    if (!extension || !extension->present)
        return false;
    const unsigned sequence = send<2>(connection, QueryVersion, true, {1, 1});
    void *reply = xcb_wait_for_reply(connection, sequence, nullptr);
    std::free(reply);
    return reply != nullptr;
}

void XDamage::create(xcb_connection_t *connection, std::uint32_t damage, xcb_drawable_t drawable)
{
    send<3>(connection, Create, false, {damage, drawable, kReportNonEmpty});
}

void XDamage::destroy(xcb_connection_t *connection, std::uint32_t damage)
{
    send<1>(connection, Destroy, false, {damage});
}

void XDamage::subtract(xcb_connection_t *connection, std::uint32_t damage, xcb_xfixes_region_t parts)
{
    // XCB_NONE as the repair region takes the entire damage, not just a part; `parts` must already
    // exist as a region.
    send<3>(connection, Subtract, false, {damage, XCB_NONE, parts});
}

} // namespace qv::capture
