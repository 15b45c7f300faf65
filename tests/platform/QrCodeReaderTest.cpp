/*
 * Encodes texts as QR pictures, reads them back and compares payloads, keeping a failed read
 * distinct from one that finds nothing.
 */
#include "platform/vision/QrCodeReader.h"

#include "tests/fixtures/QrPictures.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

using qv::test::qrPicture;
using qv::test::qrPictures;

TEST(QrCodeReaderTest, ReadsEveryQrCodeExactlyAsEncoded)
{
    // The outer spaces and non-ASCII characters make trimming or wrong decoding fail the exact
    // comparison.
    const QString link = QStringLiteral("  https://meet.example.invalid/m/123456789?src=邀请  ");
    const auto one = qv::vision::readQrCodes(qrPicture(link));
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, std::vector<QString> {link});

    const auto two = qv::vision::readQrCodes(qrPictures({QStringLiteral("first"), QStringLiteral("second")}));
    ASSERT_TRUE(two);
    // Vector equality also checks order and count, so a duplicate read fails.
    EXPECT_EQ(*two, (std::vector<QString> {QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(QrCodeReaderTest, APictureWithoutACodeAndANullImageGiveNothing)
{
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const QImage &image : {blank, QImage()}) {
        const auto payloads = qv::vision::readQrCodes(image);
        // Even the null image must yield a result, holding zero payloads.
        ASSERT_TRUE(payloads);
        EXPECT_TRUE(payloads->empty());
    }
}

} // namespace
