#pragma once

#include <QString>

namespace qv {

// Writes the text's UTF-8 bytes to standard error as they are and flushes: where self-check
// result lines go, apart from the log's echo on standard output.
void writeStandardError(const QString &text);

} // namespace qv
