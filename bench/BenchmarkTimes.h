#pragma once

#include <QRegularExpression>
#include <QString>

#include <ctime>
#include <optional>

// Time used, by this process and by an ffmpeg run.
namespace bench {

// The seconds a CPU-time clock reads: the process's, or a thread's (pthread_getcpuclockid).
inline double clockSeconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// User and system time over all threads.
inline double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The summary `ffmpeg -benchmark` prints at its end ("bench: utime=…s stime=…s rtime=…s"), which
// covers its transcoding from before its encoder opens to after it closes.
struct FfmpegTimes {
    double cpuSeconds = 0;  // utime + stime, over all its threads
    double realSeconds = 0; // rtime
};

inline std::optional<FfmpegTimes> ffmpegTimes(const QString &output)
{
    const auto bench =
        QRegularExpression(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s")).match(output);
    if (!bench.hasMatch())
        return std::nullopt;
    return FfmpegTimes {bench.captured(1).toDouble() + bench.captured(2).toDouble(), bench.captured(3).toDouble()};
}

} // namespace bench
