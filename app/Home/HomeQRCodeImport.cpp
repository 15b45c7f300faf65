/*
 * Finds QR code text in an image, in clipboard data or on the system clipboard, each function
 * building on the one before. Failures end as an empty result; a reader error is also logged.
 */
#include "app/Home/HomeQRCodeImport.h"

#include "platform/base/DebugLog.h"
#include "platform/vision/QrCodeReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace HomeQRCodeImport {

std::optional<QString> payload(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const auto payloads = qv::vision::readQrCodes(image);
    if (!payloads) {
        quorvaneDebugLog(QStringLiteral("scan: ZXing 识别失败 ") + payloads.error().message);
        return std::nullopt;
    }
    for (const QString &text : *payloads)
        if (!text.trimmed().isEmpty())
            return text;
    return std::nullopt;
}

std::optional<QString> detect(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    // The first format present decides: a PNG that cannot be decoded or holds no code ends the
    // search, without trying TIFF or URLs.
    for (const char *format : {"image/png", "image/tiff"}) {
        if (!data->hasFormat(QLatin1String(format)))
            continue;
        const QImage image = QImage::fromData(data->data(QLatin1String(format)));
        return image.isNull() ? std::nullopt : payload(image);
    }
    if (!data->hasUrls())
        return std::nullopt;
    // Here an unreadable file or one without a code just moves on to the next.
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QImage image(url.toLocalFile());
        if (image.isNull())
            continue;
        if (auto text = payload(image))
            return text;
    }
    return std::nullopt;
}

// Needs a running QGuiApplication; detect handles null clipboard data.
std::optional<QString> detectFromPasteboard()
{
    return detect(QGuiApplication::clipboard()->mimeData());
}

} // namespace HomeQRCodeImport
