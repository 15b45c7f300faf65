// The dev server's replay media: the files of the directory it was started with, whole or by
// byte ranges, and nothing outside it.
#include "platform/base/HttpClient.h"
#include "tests/app/DevServerSession.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using qv::test::DevServerSession;

// Requests run against a live server, with a file whose bytes equal their own offsets, so an
// expected body can be read straight off the range.
TEST(DevServerReplayMediaTest, servesFilesWholeAndByByteRanges)
{
    QTemporaryDir media;
    const QByteArray clip = "0123456789";
    {
        // The inner scope closes both files, which flushes the clip to disk before the server
        // starts. The hidden file really exists, so its 404 comes from its name and not from
        // absence.
        QFile file(media.filePath(QStringLiteral("clip.mp4")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(clip);
        QFile secret(media.filePath(QStringLiteral(".hidden")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    }
    DevServerSession dev({QStringLiteral("--replay-media"), media.path()});
    ASSERT_TRUE(dev.listening());
    struct Case {
        const char *path;
        QByteArray range;
        int status;
        QByteArray body, contentRange;
    };
    // Range ends are inclusive: 2-5 gives four bytes. A suffix of 3 starts at 10 - 3 = 7, and an
    // end of 100 is cut to 9. A start at 10 or a reversed range gives 416 with the total size
    // alone. The encoded slashes test a path that climbs out of the directory.
    const std::vector<Case> cases = {
        {"clip.mp4", {}, 200, clip, {}},
        {"clip.mp4", "bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"clip.mp4", "bytes=7-", 206, "789", "bytes 7-9/10"},
        {"clip.mp4", "bytes=-3", 206, "789", "bytes 7-9/10"},
        {"clip.mp4", "bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"clip.mp4", "bytes=10-", 416, {}, "bytes */10"},
        {"clip.mp4", "bytes=5-2", 416, {}, "bytes */10"},
        {"missing.mp4", {}, 404, {}, {}},
        {".hidden", {}, 404, {}, {}},
        {"..%2F..%2Fetc%2Fpasswd", {}, 404, {}, {}},
    };
    qv::HttpClient client;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.range.toStdString());
        qv::HttpRequest request;
        request.url = QUrl(dev.base + QStringLiteral("/__dev/replay/media/") + QString::fromLatin1(c.path));
        if (!c.range.isEmpty())
            request.headers.emplace_back("Range", c.range);
        const auto reply = client.sendBlocking(request, std::chrono::seconds(5));
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->status, c.status);
        // For a refused path just the status matters; its body and headers are left open.
        if (c.status == 404)
            continue;
        EXPECT_EQ(reply->body, c.body);
        EXPECT_EQ(reply->header("Content-Range"), c.contentRange);
    }
}

} // namespace
