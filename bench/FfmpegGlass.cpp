/*
 * Measures how long a stamp drawn on the screen takes to come back through a command-line encode
 * and decode. Two ffmpeg processes joined by a shell pipe do the work, and the second writes raw
 * grey pictures to its standard output. The calling thread blocks while it cuts that byte stream
 * into pictures, reads each one's stamp with FrameStamp and subtracts it from the steady clock.
 * The stamps must therefore be steady-clock microseconds taken on this same machine.
 */
#include "bench/FfmpegGlass.h"

#include "bench/FrameStamp.h"
#include "bench/Median.h"
#include "bench/StampWindow.h"
#include "platform/codec/FfmpegVideoEncoder.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace bench {

std::optional<std::vector<double>> ffmpegGlassToGlass(const FfmpegGlass &run)
{
    const int width = run.screen.width(), height = run.screen.height();
    const int rate = H265ScreenShareService::averageBitRate(width, height, run.frameRate);
    qv::VideoEncoderConfig config;
    config.codec = qv::VideoCodec::H265;
    config.width = width;
    config.height = height;
    config.frameRate = run.frameRate;
    config.keyframeInterval = 2 * run.frameRate;
    config.bitrateBps = rate;
    const QByteArray x265Params = qv::x265Parameters({"libx265", "ultrafast", false, false, run.x265Params}, config);
    // Each arg() fills the lowest-numbered marker left, so the calls must keep the markers' order;
    // the bit rate fills all three %8 at once. With -bufsize equal to the rate, the rate control's
    // buffer holds one second of bits.
    const QString encode =
        QStringLiteral("%1 -hide_banner -loglevel error -nostdin -f x11grab -framerate %2 -video_size %3x%4 "
                       "-i %5+0,0 -t %6 -pix_fmt yuv420p -c:v libx265 -preset ultrafast -tune zerolatency "
                       "-forced-idr 1 -bf 0 -g %7 -b:v %8 -maxrate %8 -bufsize %8 -threads %9 "
                       "-x265-params %10 -flush_packets 1 -f nut -")
            .arg(run.ffmpeg)
            .arg(run.frameRate)
            .arg(width)
            .arg(height)
            .arg(run.display)
            .arg(run.seconds)
            .arg(2 * run.frameRate)
            .arg(rate)
            .arg(qv::encoderThreadCount())
            .arg(QString::fromUtf8(x265Params));
    // The tiny probe and zero analysis time keep the decoder from holding back input before its
    // first picture.
    const QString decode =
        QStringLiteral("%1 -hide_banner -loglevel error -nostdin -fflags nobuffer -flags low_delay "
                       "-threads 0 -thread_type slice -probesize 32 -analyzeduration 0 -f nut -i - -pix_fmt gray "
                       "-flush_packets 1 -f rawvideo -")
            .arg(run.ffmpeg);
    if (run.printCommand)
        std::printf("  ffmpeg: %s | %s\n", qPrintable(encode), qPrintable(decode));
    QProcess pipe;
    pipe.start(QStringLiteral("sh"), {QStringLiteral("-c"), encode + QStringLiteral(" | ") + decode});
    if (!pipe.waitForStarted()) {
        std::fprintf(stderr, "ffmpeg did not start\n");
        return std::nullopt;
    }
    // Grey output is one byte a pixel with no padding or header: 1280x720 gives 921600 bytes, and
    // only this count separates pictures.
    const qsizetype pictureBytes = qsizetype(width) * height;
    QByteArray pending;
    std::vector<double> latencies;
    std::int64_t pictures = 0;
    const std::int64_t startUs = steadyUs();
    // Output still buffered after the shell exits is drained too, so the last pictures count.
    while (pipe.state() != QProcess::NotRunning || pipe.bytesAvailable() > 0) {
        pipe.waitForReadyRead(100);
        pending += pipe.readAllStandardOutput();
        while (pending.size() >= pictureBytes) {
            // Taken before the copy and the stamp search, so this picture's own unpacking stays
            // out of its latency.
            const std::int64_t now = steadyUs();
            qv::VideoFrame frame = qv::VideoFrame::create(qv::PixelFormat::I420, width, height, 0);
            const auto luma = frame.mutablePlane(0);
            // Copied by rows because the frame's stride may exceed the width. The chroma stays
            // unfilled, as the stamp is read from plane 0 alone.
            for (int row = 0; row < height; ++row)
                std::copy_n(pending.constData() + qsizetype(row) * width, width,
                            luma.data() + std::size_t(row) * frame.stride(0));
            pending.remove(0, pictureBytes);
            ++pictures;
            const auto stamp = FrameStamp::read(frame);
            if (stamp && now - startUs > std::int64_t(run.warmupSeconds) * 1'000'000)
                latencies.push_back(double(now - std::int64_t(*stamp)) / 1000.0);
        }
    }
    if (pipe.exitCode() != 0)
        std::fprintf(stderr, "ffmpeg: %s\n", pipe.readAllStandardError().constData());
    std::printf("    ffmpeg: %lld pictures decoded in %d s, %zu stamps read after the warm-up (%.1f a second), median "
                "%.1f ms\n",
                static_cast<long long>(pictures), run.seconds, latencies.size(),
                double(latencies.size()) / (run.seconds - run.warmupSeconds), median(latencies));
    return latencies;
}

} // namespace bench
