/*
 * Feeds generated QR pictures to the decoder, both directly and through the application clipboard,
 * and compares the text that comes back with the text that was encoded. The clipboard test keeps
 * its cases in a table: each row becomes mime data, goes onto the clipboard and is read back with
 * one call. The files and the HTTP fixture created before the table must outlive the loop, because
 * rows point at them by URL.
 */
#include "app/Home/HomeQRCodeImport.h"

#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/QrPictures.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The format name selects Qt's image writer. TIFF support comes from an image plugin, so the tiff
// row needs that plugin at run time.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(HomeQRCodeImportTest, ReturnsTheFirstPayloadThatIsNotBlankExactlyAsRead)
{
    const QString link = QStringLiteral(" https://meet.example.invalid/m/123456789 ");
    EXPECT_EQ(HomeQRCodeImport::payload(qrPicture(link)), link);
    // Three spaces count as blank, so the second code wins. The link above keeps its outer spaces:
    // blankness decides whether a payload is taken, not how it is returned.
    EXPECT_EQ(HomeQRCodeImport::payload(qrPictures({QStringLiteral("   "), QStringLiteral("second")})),
              QStringLiteral("second"));
    QImage blank(120, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ErrorReporterHarness log; // reads the debug log from here on
    EXPECT_EQ(HomeQRCodeImport::payload(blank), std::nullopt);
    EXPECT_EQ(HomeQRCodeImport::payload(QImage()), std::nullopt);
    // The harness starts after the successful reads, so this covers just the white picture and the
    // null image.
    EXPECT_FALSE(log.log().contains(QStringLiteral("scan:")));
}

TEST(HomeQRCodeImportTest, ReadsTheClipboardsFirstFormOnlyAndNeverFetchesARemoteUrl)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("code.png"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(qrPicture(QStringLiteral("from-file")).save(picture));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    HttpFixture remote; // a picture with a code served over HTTP: must never be asked for
    remote.on("GET", "/code.png",
              {200, {{"Content-Type", "image/png"}}, encoded(qrPicture(QStringLiteral("remote")), "PNG")}, true);
    QImage blank(120, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);

    struct Case {
        const char *name;
        std::vector<std::pair<QString, QByteArray>> formats;
        QList<QUrl> urls;
        std::optional<QString> payload;
    };
    // Image data takes precedence over URLs even when it yields nothing: a blank PNG beside a file
    // holding a code gives nullopt, not "from-file". Among URLs, a text file is passed over and
    // the next picture is read.
    const std::vector<Case> cases {
        {"png", {{"image/png", encoded(qrPicture(QStringLiteral("from-png")), "PNG")}}, {}, QStringLiteral("from-png")},
        {"tiff",
         {{"image/tiff", encoded(qrPicture(QStringLiteral("from-tiff")), "TIFF")}},
         {},
         QStringLiteral("from-tiff")},
        {"png without a code before a file with one",
         {{"image/png", encoded(blank, "PNG")}},
         {QUrl::fromLocalFile(picture)},
         std::nullopt},
        {"png data that is no picture", {{"image/png", "garbage"}}, {QUrl::fromLocalFile(picture)}, std::nullopt},
        {"a text file, then a picture",
         {},
         {QUrl::fromLocalFile(text), QUrl::fromLocalFile(picture)},
         QStringLiteral("from-file")},
        {"a text file only", {}, {QUrl::fromLocalFile(text)}, std::nullopt},
        {"a remote url, then a missing file",
         {},
         {QUrl(remote.baseUrl() + "/code.png"), QUrl::fromLocalFile(dir.filePath("none.png"))},
         std::nullopt},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : c.formats)
            data->setData(format, bytes);
        if (!c.urls.isEmpty())
            data->setUrls(c.urls);
        // The clipboard takes ownership of the mime data, so it is allocated with new and not
        // deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        EXPECT_EQ(HomeQRCodeImport::detectFromPasteboard(), c.payload) << c.name;
    }
    // Checked once after the loop, so a request made by any row would show up.
    EXPECT_TRUE(remote.requests().empty());

    // A file the chooser picked is read the same way.
    EXPECT_EQ(HomeQRCodeImport::payload(QImage(picture)), QStringLiteral("from-file"));
}

} // namespace
