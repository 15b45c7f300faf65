/*
 * Tests the process-wide cover cache against a local HTTP server: one fetch per address, immediate
 * answers on a hit, a lasting mark on failure, and seeding. A load either answers inside the call,
 * when the picture is cached, or later through the main thread, so tests wait on a condition or
 * drain that thread before they check counters. The last test looks at the same paths through
 * HomeCardLeadView, which takes its cover from the cache.
 */
#include "app/Shared/Cards/MeetingCoverCache.h"

#include "app/Shared/Cards/HomeCardLeadView.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::test::HttpFixture;
using Reply = HttpFixture::Reply;

// Encodes a one-colour picture in memory; the buffer writes straight into bytes, so nothing
// touches the disk.
QByteArray png(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG uses for its chunks, worked out bit by bit: start with all ones, invert at
// the end.
quint32 crc32(const QByteArray &data)
{
    quint32 c = 0xFFFFFFFF;
    for (const char byte : data) {
        // char may be signed; without the cast a byte of 0x80 or more would be sign-extended and
        // disturb the upper bits of c.
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Each test uses URLs of its own: the cache lives for the whole process.
TEST(MeetingCoverCacheTest, FetchesOnceThenAnswersAtOnce)
{
    HttpFixture server;
    server.on("GET", "/ok.png", Reply {200, {{"Content-Type", "image/png"}}, png(8, 4, Qt::red)});
    const QString url = server.baseUrl() + QStringLiteral("/ok.png");
    // Shared with the callback, so a late answer still has a valid target if the wait below fails
    // and the test returns early.
    const auto fetched = std::make_shared<std::optional<QImage>>();
    MeetingCoverCache::load(url, [fetched](const QImage &image) { *fetched = image; });
    EXPECT_FALSE(*fetched) << "a fetch answers later";
    ASSERT_TRUE(qv::test::waitUntil([&] { return fetched->has_value(); }));
    EXPECT_EQ((*fetched)->size(), QSize(8, 4));

    std::optional<QImage> hit;
    // Capturing a local by reference works here because a hit runs the callback before load
    // returns.
    MeetingCoverCache::load(url, [&](const QImage &image) { hit = image; });
    ASSERT_TRUE(hit) << "a hit answers at once";
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(MeetingCoverCacheTest, AFailedCoverIsFetchedOnceAndNeverAgain)
{
    HttpFixture server;
    // Each failing reply carries status 200, so the failure has to be found in the body:
    // undecodable, too long or too large in pixels.
    server.setFallback([](const qv::net::HttpServerRequest &request) {
        if (request.path == "/big.png") {
            // A good picture followed by padding that takes the body past the limit.
            const QByteArray picture = png(2, 2, Qt::red);
            // One byte over the limit in total. The picture at the front would decode, so the
            // length is the reason for the failure.
            return Reply {200, {}, picture + QByteArray(MeetingCoverCache::kMaxBodyBytes + 1 - picture.size(), '\0')};
        }
        if (request.path == "/huge.png") {
            // A valid PNG header claiming 100000 × 100000 pixels: beyond Qt's allocation limit.
            QByteArray bytes = png(1, 1, Qt::blue);
            // PNG stores width and height as big-endian 32-bit numbers at offsets 16 and 20, after
            // the signature, the chunk length and the chunk type.
            const quint32 side = qToBigEndian<quint32>(100000);
            bytes.replace(16, 4, reinterpret_cast<const char *>(&side), 4);
            bytes.replace(20, 4, reinterpret_cast<const char *>(&side), 4);
            // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12. It has
            // to be redone after both sizes are changed, or the header would be refused for its
            // checksum instead of its size.
            const quint32 crc = qToBigEndian<quint32>(crc32(bytes.mid(12, 17)));
            bytes.replace(29, 4, reinterpret_cast<const char *>(&crc), 4);
            return Reply {200, {}, bytes};
        }
        return Reply {200, {}, "not a picture"};
    });
    for (const char *path : {"/bad.png", "/big.png", "/huge.png"}) {
        const QString url = server.baseUrl() + QLatin1String(path);
        // The server keeps counting over the whole loop, so requests are compared with the count
        // before this path.
        const std::size_t before = server.requests().size();
        int calls = 0;
        MeetingCoverCache::load(url, [&](const QImage &) { ++calls; });
        ASSERT_TRUE(qv::test::waitUntil([&] { return MeetingCoverCache::hasFailed(url); })) << path;
        MeetingCoverCache::load(url, [&](const QImage &) { ++calls; });
        // Waits 300 ms for a second request that must not come.
        EXPECT_FALSE(server.waitForRequests(before + 2, 300ms)) << path;
        EXPECT_EQ(server.requests().size(), before + 1) << path;
        // Lets queued callbacks run first, so that a wrongly delivered one would show up in calls.
        EXPECT_TRUE(qv::test::drainMainThread());
        EXPECT_EQ(calls, 0) << path;

        // Seeding clears the mark and answers at once.
        QImage seeded(3, 3, QImage::Format_ARGB32);
        seeded.fill(Qt::green);
        MeetingCoverCache::seed(url, seeded);
        EXPECT_FALSE(MeetingCoverCache::hasFailed(url));
        MeetingCoverCache::load(url, [&](const QImage &) { ++calls; });
        EXPECT_EQ(calls, 1) << path;
    }
}

TEST(MeetingCoverCacheTest, OnlyHttpAndHttpsAreFetched)
{
    for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/a.png"),
                               QStringLiteral("not a url"), QStringLiteral("data:image/png;base64,AAAA")}) {
        int calls = 0;
        MeetingCoverCache::load(url, [&](const QImage &) { ++calls; });
        // A refused scheme is marked during the call itself, so no waiting is needed.
        EXPECT_TRUE(MeetingCoverCache::hasFailed(url)) << url.toStdString();
        EXPECT_EQ(calls, 0);
    }
    MeetingCoverCache::load(QString(), [](const QImage &) { FAIL(); });
    // An empty address is neither answered nor marked as failed.
    EXPECT_FALSE(MeetingCoverCache::hasFailed(QString()));
}

TEST(MeetingCoverCacheTest, TheLeadViewTakesItsCoverFromTheCache)
{
    QImage seeded(6, 6, QImage::Format_ARGB32);
    seeded.fill(Qt::yellow);
    // Seeding has to come first: the view looks its cover up while it is being built, and the next
    // lines expect the picture at once.
    MeetingCoverCache::seed(QStringLiteral("https://covers.test/seeded.png"), seeded);
    HomeCardLeadView seededView(HomeCardLeadView::Content::makeCover(QStringLiteral("https://covers.test/seeded.png")));
    ASSERT_TRUE(seededView.coverImage());
    EXPECT_EQ(seededView.coverImage()->size(), QSize(6, 6));

    HttpFixture server;
    server.on("GET", "/lead.png", Reply {200, {}, png(5, 5, Qt::red)});
    HomeCardLeadView fetched(HomeCardLeadView::Content::makeCover(server.baseUrl() + QStringLiteral("/lead.png")));
    EXPECT_FALSE(fetched.coverImage());
    EXPECT_TRUE(qv::test::waitUntil([&] { return fetched.coverImage().has_value(); }));

    // A view gone before its cover arrives is left alone.
    server.on("GET", "/gone.png", Reply {200, {}, png(5, 5, Qt::red)});
    const QString gone = server.baseUrl() + QStringLiteral("/gone.png");
    {
        HomeCardLeadView view(HomeCardLeadView::Content::makeCover(gone));
    }
    // The fetch goes on without the view and still fills the cache. Draining afterwards gives a
    // notification meant for the destroyed view the chance to run.
    EXPECT_TRUE(qv::test::waitUntil([&] { return MeetingCoverCache::cached(gone).has_value(); }));
    EXPECT_TRUE(qv::test::drainMainThread());
}

} // namespace
