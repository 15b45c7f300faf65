#pragma once

#include "platform/codec/FfmpegVideoEncoder.h"

#include <QStringList>

namespace bench {

// The socket meeting's screen encoder settings: what its session gives the encoder (30 fps,
// 2.5 Mbit/s) and what MeetingVideoEncoder sets on libx264.
constexpr int kMeetingScreenFrameRate = 30;
constexpr int kMeetingScreenBitrate = 2'500'000;

// The same settings for the ffmpeg command line: veryfast, zerolatency, Main, no B-frames, a key
// frame every two seconds, the bit rate with a one-second buffer of twice it.
inline QStringList meetingX264Options()
{
    const QString rate = QString::number(kMeetingScreenBitrate);
    const QString peak = QString::number(2 * kMeetingScreenBitrate);
    return {QStringLiteral("-c:v"),        QStringLiteral("libx264"),
            QStringLiteral("-preset"),     QStringLiteral("veryfast"),
            QStringLiteral("-tune"),       QStringLiteral("zerolatency"),
            QStringLiteral("-profile:v"),  QStringLiteral("main"),
            QStringLiteral("-bf"),         QStringLiteral("0"),
            QStringLiteral("-g"),          QString::number(2 * kMeetingScreenFrameRate),
            QStringLiteral("-b:v"),        rate,
            QStringLiteral("-maxrate"),    peak,
            QStringLiteral("-bufsize"),    peak,
            QStringLiteral("-forced-idr"), QStringLiteral("1"),
            QStringLiteral("-threads"),    QString::number(qv::encoderThreadCount())};
}

} // namespace bench
