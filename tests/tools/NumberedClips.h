#pragma once

// Clips whose every picture shows its own frame number, for tests that check which picture a
// player shows: 640x360 at 30 fps, bit i of the number lighting block i of 16 across the middle.

#include <QImage>
#include <QProcess>
#include <QString>

#include <cmath>
#include <cstdint>

namespace qv::test {

inline constexpr int kClipBits = 16;
inline constexpr int kClipBlock = 40; // 16 blocks of 40 px across 640

// Writes a clip of `seconds` with a key frame every second, so seeks decode and drop. The blocks
// are drawn one pixel each and scaled up, which takes a fraction of drawing every pixel.
inline bool makeNumberedClip(const QString &path, int seconds)
{
    const QString blocks =
        QStringLiteral("geq=lum='if(mod(floor(N/pow(2,X)),2),235,16)':cb=128:cr=128,scale=%1:360:flags=neighbor")
            .arg(kClipBits * kClipBlock);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  QStringLiteral("color=c=black:s=%1x2:r=30:d=%2").arg(kClipBits).arg(seconds),
                  "-vf",
                  blocks,
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-crf",
                  "12",
                  "-g",
                  "30",
                  "-pix_fmt",
                  "yuv420p",
                  path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// The frame number a picture of such a clip shows.
inline int clipFrameIndex(const QImage &picture)
{
    int index = 0;
    for (int bit = 0; bit < kClipBits; ++bit) {
        if (qGray(picture.pixel(bit * kClipBlock + kClipBlock / 2, picture.height() / 2)) > 128)
            index |= 1 << bit;
    }
    return index;
}

// The picture on screen at `ms`: the last one whose time (whole ms, rounded) is not later.
inline int clipFrameAt(std::int64_t ms)
{
    int k = 0;
    while (std::llround((k + 1) * 1000.0 / 30.0) <= ms)
        ++k;
    return k;
}

} // namespace qv::test
