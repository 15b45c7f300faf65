/*
 * Turns a picture into 8-bit grey, has ZXing search it for QR codes, and returns the texts of the
 * valid ones.
 */
#include "platform/vision/QrCodeReader.h"

// Makes text() return UTF-8, which fromStdString() expects; it has to precede the ZXing header.
#define ZX_USE_UTF8 1
#include <QImage>

#include <ZXing/ReadBarcode.h>
#include <exception>

namespace qv::vision {

Result<std::vector<QString>> readQrCodes(const QImage &image)
{
    if (image.isNull())
        return std::vector<QString>();
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    try {
        // The view borrows gray's pixels. QImage pads rows to four bytes, so a width of 5 has a
        // stride of 8.
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        std::vector<QString> payloads;
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints))
            if (result.isValid())
                payloads.push_back(QString::fromStdString(result.text()));
        return payloads;
    } catch (const std::exception &error) {
        return Error {QStringLiteral("QrCodeReader"), 1, QString::fromUtf8(error.what())};
    }
}

} // namespace qv::vision
