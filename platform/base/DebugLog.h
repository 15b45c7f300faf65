#pragma once

#include <QString>

#include <optional>

// The one logging call of the system. Appends "[YYYY-MM-DD HH:MM:SS +0000] message\n" to
// quorvane-mac.log in the application-support directory and echoes "QUORVANE_LOG message" to
// standard output. Callable from any thread; the line is on disk when the call returns.
void quorvaneDebugLog(const QString &message);

namespace qv {
// Where quorvaneDebugLog writes now; absent when there is no application-support directory.
std::optional<QString> debugLogPath();
} // namespace qv
