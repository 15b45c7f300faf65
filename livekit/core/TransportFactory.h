#pragma once

#include "livekit/core/RoomTransport.h"

#include <QUrl>

namespace livekit::detail {

// The URL of a room, or an invalid QUrl when the text is not one: a scheme of hub, ws, wss,
// http or https and a host; ws and http only to this machine.
QUrl parseRoomUrl(const QString &text);

// The one place where a room's backend is chosen: "hub://<name>" is the in-process hub of that
// name, the other schemes the LiveKit server at the URL.
qv::Result<std::shared_ptr<RoomTransport>> makeTransport(const QUrl &url);

} // namespace livekit::detail
