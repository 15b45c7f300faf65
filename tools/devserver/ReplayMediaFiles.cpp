/*
 * Answers a request for one named file with the whole of it (200), one byte range (206), or a
 * refusal (404 or 416). The name is checked before any path is built, then the file is opened and
 * its size read, since a range can be judged only against that size. The open file is handed to
 * the response, positioned at the first byte to send.
 */
#include "tools/devserver/ReplayMediaFiles.h"

#include "tools/devserver/Envelope.h"
#include "tools/devserver/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>

namespace qv::devserver {
namespace {

struct Range {
    qint64 first = 0;
    qint64 last = 0;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range within `size`; none when it cannot be met.
std::optional<Range> parseRange(const QByteArray &header, qint64 size)
{
    static const QRegularExpression form(QStringLiteral(R"(^bytes=(\d*)-(\d*)$)"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()) || size <= 0)
        return std::nullopt;
    bool ok = true;
    if (m.captured(1).isEmpty()) {
        const qint64 suffix = m.captured(2).toLongLong(&ok);
        if (!ok || suffix <= 0)
            return std::nullopt;
        // With size 1000, "bytes=-200" gives 800 to 999; "bytes=-5000" asks for more than there is
        // and gives the whole file, 0 to 999.
        return Range {std::max<qint64>(size - suffix, 0), size - 1};
    }
    const qint64 first = m.captured(1).toLongLong(&ok);
    if (!ok || first >= size)
        return std::nullopt;
    qint64 last = size - 1;
    if (!m.captured(2).isEmpty()) {
        // An end past the file is cut to its last byte: with size 1000, "bytes=900-5000" gives 900
        // to 999.
        last = std::min(m.captured(2).toLongLong(&ok), size - 1);
        if (!ok || last < first)
            return std::nullopt;
    }
    return Range {first, last};
}

} // namespace

net::HttpServerResponse ReplayMediaFiles::serve(const net::HttpServerRequest &request, const QString &name) const
{
    // With no slash and no leading dot allowed, a name cannot be ".." or point into another
    // directory.
    static const QRegularExpression plainName(QStringLiteral(R"(^[A-Za-z0-9_][A-Za-z0-9._-]*$)"));
    if (directory_.isEmpty() || !plainName.match(name).hasMatch())
        return failure(404, 404, "not found");
    auto opened = openRegularFile(QDir(directory_).filePath(name));
    if (!opened)
        return failure(404, 404, "not found");
    std::shared_ptr<QFile> file = std::move(opened).value();
    const qint64 size = file->size();
    HttpHeaders headers = {{"Accept-Ranges", "bytes"}, {"Content-Type", "application/octet-stream"}};
    const QByteArray rangeHeader = request.header("Range");
    if (rangeHeader.isEmpty())
        return net::HttpServerResponse::fromFile(200, std::move(headers), std::move(file), size);
    const std::optional<Range> range = parseRange(rangeHeader, size);
    // An empty file can meet no range, so every Range header on it ends here.
    if (!range) {
        headers.emplace_back("Content-Range", "bytes */" + QByteArray::number(size));
        return {416, std::move(headers), {}};
    }
    if (!file->seek(range->first))
        return failure(404, 404, "not found");
    headers.emplace_back("Content-Range", "bytes " + QByteArray::number(range->first) + '-' +
                                              QByteArray::number(range->last) + '/' + QByteArray::number(size));
    // Both ends of the range are inclusive, hence the + 1: 900 to 999 is 100 bytes.
    return net::HttpServerResponse::fromFile(206, std::move(headers), std::move(file), range->last - range->first + 1);
}

} // namespace qv::devserver
