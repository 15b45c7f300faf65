#pragma once

#include <QRegularExpression>
#include <QString>

#include <ctime>
#include <optional>

// CPU time, user and system over all threads, of this process and of an ffmpeg run.
namespace bench {

inline double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// From the summary `ffmpeg -benchmark` prints at its end: its transcoding's utime + stime.
inline std::optional<double> ffmpegCpuSeconds(const QString &output)
{
    const auto bench = QRegularExpression(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s")).match(output);
    if (!bench.hasMatch())
        return std::nullopt;
    return bench.captured(1).toDouble() + bench.captured(2).toDouble();
}

} // namespace bench
