#pragma once

namespace livekit::network {

// Sends libwebrtc's warnings and errors to the debug log and silences its own output to
// standard error. Idempotent; the sink lives for the process.
void routeRtcLogging();

} // namespace livekit::network
