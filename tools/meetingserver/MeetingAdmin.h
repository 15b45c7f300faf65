#pragma once

#include "tools/net/HttpServer.h"

#include <cstdint>

namespace qv::meetingserver {

class MeetingServer;

// The meeting server's admin API, an HTTP server on 127.0.0.1 only; every call is a POST whose
// answer is {"ok":true}, 404 {"error":…} when the meeting or the participant is not there, and
// 400 for a malformed call:
//   /admin/meetings/<meeting>/end                     "ended" to everyone, then their connections close
//   /admin/meetings/<meeting>/recording               body {"recording":true|false}: "record-state"
//   /admin/meetings/<meeting>/participants/<uid>/drop  the connection is cut without a close frame
//   /admin/meetings/<meeting>/participants/<uid>/close the connection is closed
class MeetingAdmin {
public:
    explicit MeetingAdmin(MeetingServer &server);

    // Listens on 127.0.0.1:`port` (0: any free port); false when the port cannot be had.
    bool listen(std::uint16_t port = 0);
    std::uint16_t port() const;

private:
    net::HttpServerResponse handle(const net::HttpServerRequest &request);

    MeetingServer &meetings_;
    net::HttpServer http_;
};

} // namespace qv::meetingserver
