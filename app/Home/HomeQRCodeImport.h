#pragma once

#include <QString>

#include <optional>

class QImage;
class QMimeData;

// Reads the text of a QR code from a picture, so a user can join from a screenshot of an
// invitation. What the text means is the join road's business.
namespace HomeQRCodeImport {

// The first QR payload of `image` that is not blank, exactly as read; nothing otherwise.
std::optional<QString> payload(const QImage &image);
// The payload of a picture on the clipboard: its first available form of PNG, TIFF and file URLs,
// in that order. Only local files are read; other URLs are skipped, never fetched.
std::optional<QString> detect(const QMimeData *data);
// The same on the system clipboard.
std::optional<QString> detectFromPasteboard();

} // namespace HomeQRCodeImport
