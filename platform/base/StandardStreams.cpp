#include "platform/base/StandardStreams.h"

#include <cstdio>

namespace qv {
namespace {

// One fwrite under stdio's stream lock, so lines written from several threads never interleave.
void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void writeStandardOutput(const QString &text)
{
    writeTo(stdout, text);
}

void writeStandardError(const QString &text)
{
    writeTo(stderr, text);
}

} // namespace qv
