#pragma once

#include <QString>

// True when an upload or relay endpoint may be used: https and wss anywhere, http and ws only to
// 127.0.0.1, localhost or ::1. Anything that does not parse as a URL with a scheme is refused.
bool quorvaneTransportIsSecure(const QString &url);
