#pragma once

namespace Quorvane {

// Which side of a share this client plays; the relay spells it in its join.
enum class ScreenShareRole { sender, receiver };

} // namespace Quorvane
