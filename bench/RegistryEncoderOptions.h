#pragma once

#include "platform/codec/FfmpegVideoEncoder.h"

#include <QStringList>

namespace bench {

// The encoder registry's settings for `encoder` (libx264 or libx265), spelled for the ffmpeg
// command line: no B-frames, a key picture every `keyInterval`, `bitrate` with a buffer of one
// second of it, zerolatency, forced IDR pictures, the encoders' thread count; libx264 veryfast
// Baseline, libx265 ultrafast with `x265Params` (qv::x265Parameters, as the encoder opens with).
inline QStringList registryEncoderOptions(const QString &encoder, int bitrate, int keyInterval,
                                          const QByteArray &x265Params = QByteArray())
{
    const QString rate = QString::number(bitrate);
    QStringList options {QStringLiteral("-c:v"),        encoder,
                         QStringLiteral("-bf"),         QStringLiteral("0"),
                         QStringLiteral("-g"),          QString::number(keyInterval),
                         QStringLiteral("-b:v"),        rate,
                         QStringLiteral("-maxrate"),    rate,
                         QStringLiteral("-bufsize"),    rate,
                         QStringLiteral("-tune"),       QStringLiteral("zerolatency"),
                         QStringLiteral("-forced-idr"), QStringLiteral("1"),
                         QStringLiteral("-threads"),    QString::number(qv::encoderThreadCount())};
    if (encoder == QLatin1String("libx264"))
        options << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-profile:v")
                << QStringLiteral("baseline");
    else
        options << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-x265-params")
                << QString::fromUtf8(x265Params);
    return options;
}

} // namespace bench
