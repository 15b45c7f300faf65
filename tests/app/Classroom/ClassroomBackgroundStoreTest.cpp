/*
 * Tests the classroom background cache from the metadata request through the download to the image
 * that is finally loaded, against HTTP servers on the local machine. A Meta describes a picture's
 * address and version; ensure takes one and decides whether the cached files are replaced. The
 * outcome is judged from the outside: the returned value, the files in the cache directory, the
 * requests the server received and the lines added to the debug log. The directory and the log
 * outlive a single test, so the directory is emptied around each test and the log is read from a
 * mark taken just before the step under test.
 */
#include "app/Classroom/ClassroomBackgroundStore.h"

#include "platform/base/DebugLog.h"
#include "platform/base/HttpClient.h"
#include "sdk/ClassroomBackgroundImage.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <optional>

namespace {

using Meta = ClassroomBackgroundStore::Meta;
using qv::test::HttpFixture;

// The messages written since `from` lines of the log, without their time stamps.
QStringList logSince(int from)
{
    // A log that cannot be opened counts as having no lines, so a mark can be taken before
    // anything has been logged.
    QFile file(*qv::debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts keeps the final newline from counting as a line. Without it a mark
    // would be one too high and the first new message would be missed.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    lines = lines.mid(from);
    // Everything up to and including the first "] " is cut, which lets the tests compare how a
    // message starts.
    for (QString &line : lines)
        line = line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    return lines;
}

// Take this before the step under test and pass it to logSince afterwards. With 4 lines in the log
// the mark is 4, and logSince(4) begins with the fifth.
int logLength()
{
    return int(logSince(0).size());
}

// JPEG is lossy, so a decoded pixel may differ slightly from the colour given here. Compare
// decoded colours with a tolerance, and stored files byte by byte.
QByteArray jpeg(QSize size = QSize(64, 48), QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// JPEG's first bytes and then zeros up to `size` bytes.
QByteArray jpegOfSize(qsizetype size)
{
    // The size must be at least 2, as the next two lines write by index. The result has no
    // decodable image; it serves the size limits, where ensure is expected to accept it by its
    // first bytes alone.
    QByteArray bytes(size, '\0');
    bytes[0] = char(0xFF);
    bytes[1] = char(0xD8);
    return bytes;
}

// Gives 64 lower-case hexadecimal characters; the upper-case variant is made by the test that
// needs it.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A missing file and an empty one both read as empty bytes, so whether a file exists has to be
// checked through cacheEntries.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ClassroomBackgroundStoreTest : public ::testing::Test {
protected:
    // The table test below also calls this directly, to start each of its cases with no cache
    // directory.
    void SetUp() override { QDir(*ClassroomBackgroundImage::cacheDirectory()).removeRecursively(); }
    void TearDown() override { QDir(*ClassroomBackgroundImage::cacheDirectory()).removeRecursively(); }

    // Puts both files in place without going through the store, so a test can begin from any
    // cached state. A failed ASSERT leaves only this helper, not the calling test. The files are
    // flushed and closed when the two QFile objects go out of scope.
    static void storeCached(const QByteArray &picture, const QByteArray &version)
    {
        QDir().mkpath(*ClassroomBackgroundImage::cacheDirectory());
        QFile p(*ClassroomBackgroundImage::cacheFile()), v(*ClassroomBackgroundImage::versionFile());
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write(picture);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write(version);
    }
    static QStringList cacheEntries()
    {
        // Hidden files are listed too, so a leftover temporary file shows up even if its name
        // begins with a dot.
        return QDir(*ClassroomBackgroundImage::cacheDirectory()).entryList(QDir::Files | QDir::Hidden);
    }

    std::optional<Meta> fetch(const QString &base)
    {
        // The store is a local captured by reference, which works because the wait returns only
        // after the callback has run or the time is up. A timeout fails the test here and then
        // reads as no metadata.
        const ClassroomBackgroundStore store(client, base);
        const auto got = qv::test::awaitCompletion<std::optional<Meta>>([&](auto done) { store.fetchMeta(done); },
                                                                        std::chrono::seconds(15));
        EXPECT_TRUE(got.has_value()) << "fetchMeta completes";
        return got.value_or(std::nullopt);
    }
    bool ensure(const Meta &meta)
    {
        const ClassroomBackgroundStore store(client, http.baseUrl());
        const auto got =
            qv::test::awaitCompletion<bool>([&](auto done) { store.ensure(meta, done); }, std::chrono::seconds(15));
        EXPECT_TRUE(got.has_value()) << "ensure completes";
        // A timeout is returned as false, the same as a refused update, but the expectation above
        // has already marked the test as failed.
        return got.value_or(false);
    }
    QString pictureUrl() const { return http.baseUrl() + QStringLiteral("/pic.jpg"); }

    HttpFixture http;
    qv::HttpClient client;
};

TEST_F(ClassroomBackgroundStoreTest, TheEndpointFollowsTheBusinessBase)
{
    struct Case {
        const char *base;
        std::optional<const char *> endpoint;
    };
    for (const Case &c :
         {Case {"https://biz.example.com", "https://biz.example.com/api/v1/classroom/background"},
          Case {" https://biz.example.com/base/// \n", "https://biz.example.com/base/api/v1/classroom/background"},
          Case {"", std::nullopt}, Case {" //\n", std::nullopt}, Case {"   ", std::nullopt}}) {
        const auto endpoint = ClassroomBackgroundStore::endpointURL(QString::fromUtf8(c.base));
        ASSERT_EQ(endpoint.has_value(), c.endpoint.has_value()) << c.base;
        if (endpoint) {
            EXPECT_EQ(endpoint->toString(), QString::fromUtf8(*c.endpoint)) << c.base;
        }
    }
}

TEST_F(ClassroomBackgroundStoreTest, MetadataIsTakenFromAnyCompleteEnvelopeAndEveryFailureIsLoggedOnce)
{
    const std::string prefix = "classroom-bg: ";
    struct Case {
        const char *name;
        HttpFixture::Reply reply;
        std::optional<QString> url;    // the Meta expected, when one
        std::optional<QString> logged; // the log line's start, when one
    };
    // The first case shows that a non-zero code does not reject complete data, and that the url is
    // handed on with its spaces. A wrong type, such as the number 3 for a version, counts as a
    // failed parse, while null data or a blank url is reported as missing fields, with a different
    // message.
    const Case cases[] = {
        {"a non-zero code with complete data",
         HttpFixture::Reply::json(
             200, {{"code", 7}, {"data", {{"url", " https://x/a.jpg "}, {"version", "v2"}, {"isDefault", true}}}}),
         QStringLiteral(" https://x/a.jpg "), std::nullopt},
        {"a server error", HttpFixture::Reply::json(500, {{"code", 0}}), std::nullopt,
         QStringLiteral("classroom-bg: 元数据 HTTP 500,沿用本地缓存/内置图")},
        {"not JSON", HttpFixture::Reply::text(200, "<html>"), std::nullopt,
         QStringLiteral("classroom-bg: 元数据获取失败 ")},
        {"data without a version", HttpFixture::Reply::json(200, {{"data", {{"url", "https://x/a.jpg"}}}}),
         std::nullopt, QStringLiteral("classroom-bg: 元数据获取失败 ")},
        {"a version that is a number",
         HttpFixture::Reply::json(200, {{"data", {{"url", "https://x"}, {"version", 3}}}}), std::nullopt,
         QStringLiteral("classroom-bg: 元数据获取失败 ")},
        {"a code that is text",
         HttpFixture::Reply::json(200, {{"code", "0"}, {"data", {{"url", "https://x"}, {"version", "1"}}}}),
         std::nullopt, QStringLiteral("classroom-bg: 元数据获取失败 ")},
        {"null data", HttpFixture::Reply::json(200, {{"code", 0}, {"data", nullptr}}), std::nullopt,
         QStringLiteral("classroom-bg: 元数据缺 url/version,沿用本地缓存/内置图")},
        {"a blank url", HttpFixture::Reply::json(200, {{"data", {{"url", " \n"}, {"version", "v1"}}}}), std::nullopt,
         QStringLiteral("classroom-bg: 元数据缺 url/version,沿用本地缓存/内置图")},
    };
    for (const Case &c : cases) {
        http.on("GET", "/api/v1/classroom/background", c.reply);
        // The mark is taken anew for each case, so a message from an earlier case is not counted
        // again.
        const int mark = logLength();
        const auto meta = fetch(http.baseUrl() + QStringLiteral("/"));
        EXPECT_EQ(meta ? std::optional(meta->url) : std::nullopt, c.url) << c.name;
        const QStringList lines = logSince(mark);
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].startsWith(*c.logged)) << c.name << ": " << lines[0].toStdString();
            // The parse failures carry variable detail in the middle of the line, so the start and
            // the end are checked separately.
            EXPECT_TRUE(lines[0].endsWith(QStringLiteral("沿用本地缓存/内置图"))) << c.name;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
        }
    }
    const auto requests = http.requests();
    // One request per case also proves that a failure is not retried.
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].path, QByteArray("/api/v1/classroom/background"));

    const int mark = logLength();
    // This base trims to nothing, so there is no address to ask; the request count below must stay
    // where it was.
    EXPECT_FALSE(fetch(QStringLiteral(" / \n")));
    EXPECT_TRUE(logSince(mark).isEmpty()) << "an empty base sends nothing and logs nothing";
    EXPECT_EQ(http.requests().size(), std::size(cases));
}

TEST_F(ClassroomBackgroundStoreTest, ThePictureIsStoredOnlyWhenNewAndSoundAndNothingIsHalfWritten)
{
    // The old and new pictures differ in size and colour, so their bytes differ and the file
    // checks can tell which one is on disk.
    const QByteArray oldPicture = jpeg(QSize(32, 24), Qt::red), picture = jpeg();
    const QString digest = sha256(picture);
    struct Case {
        const char *name;
        std::optional<QByteArray> storedVersion; // with the old picture; none: an empty cache
        bool pictureFile = true;                 // the old picture present with its version
        QString url;                             // "{}" stands for the fixture's picture address
        QString version;
        std::optional<HttpFixture::Reply> reply; // the picture's answer; none: nothing may be asked
        bool written;
        std::optional<QString> logged;
    };
    const QString here = QStringLiteral("{}");
    const auto ok = [](const QByteArray &bytes) {
        return HttpFixture::Reply {200, {{"Content-Type", "image/jpeg"}}, bytes};
    };
    const QString refusedAddress = QStringLiteral("classroom-bg: 图片地址不合法,沿用本地缓存/内置图");
    const QString notJpeg = QStringLiteral("classroom-bg: 下载内容不是 JPEG,放弃本次更新");
    const QString diskOrDownload = QStringLiteral("classroom-bg: 下载/落盘失败 ");
    // A version of 64 hexadecimal characters in either case is treated as the picture's SHA-256
    // and must match the download. Any other version is a plain label: 63 times "a" followed by
    // "g" has the right length but is not hexadecimal, so the picture is stored unchecked. The
    // size limit is inclusive, since 8 * 1024 * 1024 = 8388608 bytes are still accepted. Two bytes
    // are too few even when they are the right JPEG start.
    const std::vector<Case> cases = {
        {"the same version", QByteArray("v1"), true, here, QStringLiteral("v1"), std::nullopt, false, std::nullopt},
        {"the same version with white space around either", QByteArray(" v1\n"), true, here, QStringLiteral("\tv1 "),
         std::nullopt, false, std::nullopt},
        {"the version file without its picture", QByteArray("v1"), false, here, QStringLiteral("v1"), ok(picture), true,
         std::nullopt},
        {"an empty cache", std::nullopt, false, here, QStringLiteral("label-3"), ok(picture), true, std::nullopt},
        {"a lower-case digest", QByteArray("v1"), true, here, digest, ok(picture), true, std::nullopt},
        {"an upper-case digest", QByteArray("v1"), true, here, digest.toUpper(), ok(picture), true, std::nullopt},
        {"a digest of other bytes", QByteArray("v1"), true, here, sha256("other"), ok(picture), false,
         QStringLiteral("classroom-bg: sha256 校验失败,放弃本次更新")},
        {"64 characters that are not all hexadecimal", QByteArray("v1"), true, here, QString(63, u'a') + u'g',
         ok(picture), true, std::nullopt},
        {"8 MiB exactly", QByteArray("v1"), true, here, QStringLiteral("v2"), ok(jpegOfSize(8388608)), true,
         std::nullopt},
        {"one byte more than 8 MiB", QByteArray("v1"), true, here, QStringLiteral("v2"), ok(jpegOfSize(8388609)), false,
         diskOrDownload},
        {"a 2-byte JPEG", QByteArray("v1"), true, here, QStringLiteral("v2"), ok(QByteArray("\xFF\xD8", 2)), false,
         notJpeg},
        {"a PNG", QByteArray("v1"), true, here, QStringLiteral("v2"), ok(QByteArray("\x89PNG\r\n")), false, notJpeg},
        {"a non-2xx answer", QByteArray("v1"), true, here, QStringLiteral("v2"), HttpFixture::Reply::text(404, "no"),
         false, diskOrDownload},
        {"the scheme HTTP in upper case", QByteArray("v1"), true, QStringLiteral("HTTP://127.0.0.1:%1/pic.jpg"),
         QStringLiteral("v2"), ok(picture), true, std::nullopt},
        {"localhost over http", QByteArray("v1"), true, QStringLiteral("http://localhost:%1/pic.jpg"),
         QStringLiteral("v2"), ok(picture), true, std::nullopt},
        {"ftp", QByteArray("v1"), true, QStringLiteral("ftp://127.0.0.1:%1/pic.jpg"), QStringLiteral("v2"),
         std::nullopt, false, refusedAddress},
        {"no scheme", QByteArray("v1"), true, QStringLiteral("127.0.0.1:%1/pic.jpg"), QStringLiteral("v2"),
         std::nullopt, false, refusedAddress},
        // Anyone on the way could swap a picture fetched over plain http from elsewhere.
        {"plain http from another host with a label version", QByteArray("v1"), true,
         QStringLiteral("http://192.0.2.7:%1/pic.jpg"), QStringLiteral("v2"), std::nullopt, false, refusedAddress},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.storedVersion)
            storeCached(oldPicture, *c.storedVersion);
        // storeCached writes both files, so the picture is removed again to leave a version on its
        // own. An equal version must not stop the download then.
        if (!c.pictureFile && c.storedVersion)
            QFile::remove(*ClassroomBackgroundImage::cacheFile());
        // The fixture keeps its requests across cases, so each case looks only at the growth of
        // the count.
        const std::size_t asked = http.requests().size();
        if (c.reply)
            http.on("GET", "/pic.jpg", *c.reply);
        // The fixture's port is known only at run time. The "{}" cases get the full address, the
        // others have the port put in place of %1.
        const QString url = c.url == here ? pictureUrl() : c.url.arg(http.port());
        const int mark = logLength();
        EXPECT_EQ(ensure(Meta {url, c.version}), c.written) << c.name;
        // A case without a reply must be settled before any request is sent, either because the
        // version is already cached or because the address is refused.
        EXPECT_EQ(http.requests().size(), asked + (c.reply ? 1 : 0)) << c.name;
        if (c.reply && http.requests().size() > asked)
            EXPECT_EQ(http.requests().back().header("Accept"), QByteArray("application/octet-stream")) << c.name;
        const QStringList lines = logSince(mark);
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].startsWith(*c.logged)) << c.name << ": " << lines[0].toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.name << ": " << lines.join(u'|').toStdString();
        }
        // The whole listing is compared, so an extra file fails the case as well as a missing one.
        // A stored update leaves both files; a refused one leaves what was there before, so "a
        // PNG" still ends with the old picture and its version.
        QStringList expectedFiles;
        if (c.written || (c.storedVersion && c.pictureFile))
            expectedFiles << QStringLiteral("host-background.jpg");
        if (c.written || c.storedVersion)
            expectedFiles << QStringLiteral("host-background.jpg.version");
        expectedFiles.sort();
        EXPECT_EQ(cacheEntries(), expectedFiles) << c.name << ": no partial file is left";
        if (c.written) {
            EXPECT_EQ(readFile(*ClassroomBackgroundImage::cacheFile()), c.reply->body) << c.name;
            // The version is stored exactly as received: the upper-case digest stays in upper
            // case.
            EXPECT_EQ(readFile(*ClassroomBackgroundImage::versionFile()), c.version.toUtf8()) << c.name;
        } else if (c.storedVersion) {
            EXPECT_EQ(readFile(*ClassroomBackgroundImage::versionFile()), *c.storedVersion) << c.name;
            if (c.pictureFile) {
                EXPECT_EQ(readFile(*ClassroomBackgroundImage::cacheFile()), oldPicture) << c.name;
            }
        }
    }
}

TEST_F(ClassroomBackgroundStoreTest, AnAdvertisedLengthAboveTheLimitEndsTheDownloadAtOnce)
{
    // A server that announces one byte more than 8 MiB, sends a JPEG's first bytes and then holds
    // the connection open: without the length check the download would wait out its 10 s.
    QTcpServer server;
    // The server lives in the test's own thread, so its handlers run only while the wait inside
    // ensure processes events.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 8388609\r\n\r\n\xFF\xD8\xFF\xE0");
        });
    });
    storeCached(jpeg(), "v1");
    const int mark = logLength();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        ensure(Meta {QStringLiteral("http://127.0.0.1:%1/pic.jpg").arg(server.serverPort()), QStringLiteral("v2")}));
    // 5 s lies well below the 10 s the download would otherwise wait, yet leaves room for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const QStringList lines = logSince(mark);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("classroom-bg: 下载/落盘失败 "))) << lines[0].toStdString();
    // The directory is polled until only the picture and its version remain, so clean-up that ends
    // shortly after the callback still passes.
    EXPECT_TRUE(qv::test::waitUntil([&] { return cacheEntries().size() == 2; }));
    EXPECT_EQ(readFile(*ClassroomBackgroundImage::versionFile()), QByteArray("v1"));
}

TEST_F(ClassroomBackgroundStoreTest, TheImageFollowsTheFileAndFallsBackToTheBuiltInPicture)
{
    // The application's resources are not in this binary: a built-in picture of its own.
    QImage builtIn(40, 30, QImage::Format_RGB32);
    builtIn.fill(Qt::blue);
    // The loader is set for the whole process, not for this test object, and is taken out again on
    // the last line. It answers for one asset name and gives a null image for others. The 40 x 30
    // size is what later identifies the built-in picture.
    VirtualBackgroundProcessors::installAssetLoader([builtIn](const QString &asset) {
        return asset == QStringLiteral("UnifiedAIBackground") ? builtIn : QImage();
    });
    // The centre pixel is enough because each test picture is a single colour. A null image gives
    // an invalid colour.
    const auto colour = [](const QImage &image) {
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // Each channel may be off by up to 11, which absorbs JPEG loss but still separates red, green
    // and blue.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    };

    const QString path = *ClassroomBackgroundImage::cacheFile();
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Sets the bytes and the modification time together. The first handle is closed before the
    // time is set, so that no late flush can move the time again. The second open uses ReadWrite
    // because WriteOnly would truncate the file just written.
    const auto write = [&](const QByteArray &bytes, const QDateTime &when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // Only the directory and the version file matter here; the empty picture is overwritten by the
    // next line.
    storeCached(QByteArray(), "v1");
    write(jpeg(QSize(64, 48), Qt::red), date);
    EXPECT_TRUE(near(colour(ClassroomBackgroundImage::load()), Qt::red));
    // A new picture of the same date is not read again; a new date is.
    write(jpeg(QSize(64, 48), Qt::green), date);
    EXPECT_TRUE(near(colour(ClassroomBackgroundImage::load()), Qt::red)) << "an unchanged date is served from memory";
    {
        // The green bytes are already on disk, so only the date changes here. That shows the date
        // alone decides whether the file is read again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(date.addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(near(colour(ClassroomBackgroundImage::load()), Qt::green)) << "a new date reloads";
    // An unreadable picture, or a 1 x 1 one, gives the built-in picture.
    for (const QByteArray &bad : {QByteArray("\xFF\xD8 not a picture"), jpeg(QSize(1, 1))}) {
        // Adding the byte count gives each bad picture a date of its own: the 16-byte text gets 26
        // s, the larger JPEG more. With a repeated date the second one would be answered from
        // memory and never read.
        write(bad, date.addSecs(10 + bad.size()));
        EXPECT_EQ(ClassroomBackgroundImage::load().size(), builtIn.size());
    }
    QFile::remove(path);
    EXPECT_EQ(ClassroomBackgroundImage::load().size(), builtIn.size()) << "no file: the built-in picture";
    VirtualBackgroundProcessors::installAssetLoader(nullptr);
}

} // namespace
