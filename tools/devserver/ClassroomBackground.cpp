/*
 * Draws a picture in memory and serves its bytes with a version derived from them. The constructor
 * draws the first one, so meta and picture have something to answer from the start. next advances
 * the generation and redraws, which replaces bytes and version together.
 */
#include "tools/devserver/ClassroomBackground.h"

#include "tools/devserver/Envelope.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>

namespace qv::devserver {

ClassroomBackground::ClassroomBackground()
{
    draw();
}

void ClassroomBackground::draw()
{
    // A plain field with the 4:3 card in the middle; each generation has its own colours.
    static constexpr QRgb fields[] = {0xff1f4e79, 0xff7a3b12, 0xff245c36};
    static constexpr QRgb cards[] = {0xffe8eef5, 0xfff6ead9, 0xffe4f1e6};
    // The colours repeat after three generations: generation 4 uses index 1 again.
    const int index = generation_ % 3;
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(fields[index]));
    QPainter painter(&image);
    // The centred 1440 x 1080 area, inset by 120 on each side: x runs from 360 to 1560 and y from
    // 120 to 960.
    painter.fillRect(QRect(240 + 120, 120, 1440 - 240, 840), QColor::fromRgb(cards[index]));
    // Painting has to be finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    jpeg_ = bytes;
    version_ = QString::fromLatin1(QCryptographicHash::hash(jpeg_, QCryptographicHash::Sha256).toHex());
}

net::HttpServerResponse ClassroomBackground::meta(const net::HttpServerRequest &request) const
{
    // Built from the Host header, so the client gets the address by which it reached this server.
    const std::string url = "http://" + request.header("Host").toStdString() + kPicturePath;
    return envelope({{"url", url},
                     {"version", version_.toStdString()},
                     {"updatedAt", "2026-01-01T00:00:00Z"},
                     {"isDefault", generation_ == 0},
                     {"source", "devserver"}});
}

net::HttpServerResponse ClassroomBackground::picture() const
{
    return net::HttpServerResponse {200, {{"Content-Type", "image/jpeg"}}, jpeg_};
}

net::HttpServerResponse ClassroomBackground::next()
{
    ++generation_;
    draw();
    return envelope({{"version", version_.toStdString()}});
}

} // namespace qv::devserver
