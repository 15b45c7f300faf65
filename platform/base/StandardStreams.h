#pragma once

#include <QString>

namespace qv {

// Write the text's UTF-8 bytes as they are, in one call, and flush. Standard output carries the
// log's echo and the lines a mode prints as its result; standard error carries what goes to the
// system log.
void writeStandardOutput(const QString &text);
void writeStandardError(const QString &text);

} // namespace qv
