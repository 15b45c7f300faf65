#pragma once

namespace livekit {

enum class ConnectionState { Disconnected, Connecting, Reconnecting, Connected, Disconnecting };

// The server's estimate of a participant's link; Unknown until it has measured one.
enum class ConnectionQuality { Unknown, Lost, Poor, Good, Excellent };

} // namespace livekit
