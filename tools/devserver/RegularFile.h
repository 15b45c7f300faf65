#pragma once

#include "platform/base/Result.h"

#include <QFile>
#include <QString>

#include <memory>

namespace qv::devserver {

// A file a server may read while it serves: opened without following a final symbolic link and
// without waiting on a pipe or a device, and kept only when it is a regular file, whose reading
// ends; the reason otherwise.
Result<std::shared_ptr<QFile>, QString> openRegularFile(const QString &path);

} // namespace qv::devserver
