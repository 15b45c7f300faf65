#pragma once

#include "app/RoomViews/MeetingNativeTheme.h"

#include <QImage>

namespace qv::test {

// The share of sampled pixels of a grabbed tile that are neither its placeholder's fill nor its
// base: near 0 while no picture is drawn, near 1 for a camera picture.
inline double tilePictureShare(const QImage &image)
{
    const QRgb placeholder = MeetingNativeTheme::tile().rgb();
    const QRgb base = MeetingNativeTheme::tileDim().rgb();
    int other = 0, all = 0;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5, ++all) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            if (pixel != placeholder && pixel != base)
                ++other;
        }
    return all ? double(other) / all : 0;
}

} // namespace qv::test
