/*
 * Converts text to UTF-8 and flushes it to stderr, adding no line break.
 */
#include "platform/base/StandardError.h"

#include <cstdio>

namespace qv {

void writeStandardError(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace qv
