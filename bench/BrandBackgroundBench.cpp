// Times the brand background compositor's process() on 1280x720 camera frames once a mask is
// stored, against the 33 ms camera frame interval and against ffmpeg's maskedmerge filter blending
// the same frames, background and mask on the command line. The masks themselves are timed by
// segmentation_bench.

#include "bench/BenchmarkTimes.h"
#include "bench/Figure.h"
#include "platform/vision/PersonSegmenter.h"
#include "sdk/BrandBackgroundVideoProcessor.h"
#include "tests/fixtures/PersonPicture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 60;
// 1000 / 30 is about 33.3 ms, the time budget for one frame at 30 frames per second.
constexpr double kFrameIntervalMs = 1000.0 / 30;
const QSize kSize(1280, 720);

// 1920x1080 has the same 16:9 shape as the frames, so scaling it to 1280x720 later does not
// distort it, though the aspect ratio is ignored.
QImage brandPicture()
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(31, 78, 121));
    QPainter painter(&picture);
    painter.fillRect(QRect(360, 120, 1200, 840), QColor(232, 238, 245));
    return picture;
}

// Appends one picture as headerless pixels. On a little-endian machine ARGB32 lies in memory as B,
// G, R, A, which is the order ffmpeg calls bgra.
bool writeBgra(QFile &file, const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Row by row, so that only the 4 * width pixel bytes of a line are written. A 1280x720 picture
    // takes 3,686,400 bytes, and the 60 camera frames about 221 MB of temporary space.
    for (int y = 0; y < argb.height(); ++y)
        if (file.write(reinterpret_cast<const char *>(argb.constScanLine(y)), 4 * argb.width()) != 4 * argb.width())
            return false;
    return true;
}

// ffmpeg's loop time per frame blending `frames` over `background` through `mask` (white: camera).
double ffmpegMaskedMergeMs(const std::vector<qv::VideoFrame> &frames, const QImage &background, const QImage &mask)
{
    QTemporaryDir dir;
    QFile camera(dir.filePath(QStringLiteral("camera.bgra"))), plate(dir.filePath(QStringLiteral("background.bgra"))),
        weights(dir.filePath(QStringLiteral("mask.bgra")));
    if (!camera.open(QIODevice::WriteOnly) || !plate.open(QIODevice::WriteOnly) || !weights.open(QIODevice::WriteOnly))
        return -1;
    for (const qv::VideoFrame &frame : frames)
        if (!writeBgra(camera, frame.toImage()))
            return -1;
    // maskedmerge blends each gbrp plane with the same plane of the mask, so the mask needs its
    // weight in all three colours.
    if (!writeBgra(plate, background) || !writeBgra(weights, mask.convertToFormat(QImage::Format_RGB32)))
        return -1;
    // Closing flushes QFile's buffer; ffmpeg could otherwise read truncated files.
    camera.close();
    plate.close();
    weights.close();
    const QString size = QStringLiteral("%1x%2").arg(kSize.width()).arg(kSize.height());
    QStringList arguments {QStringLiteral("-hide_banner"), QStringLiteral("-benchmark")};
    // Raw video carries no header, so format and size must be stated for each input. ffmpeg
    // applies these options to the next -i, so they have to come before the path.
    const auto input = [&](const QString &path, bool loop) {
        if (loop)
            arguments << QStringLiteral("-stream_loop") << QStringLiteral("-1");
        arguments << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
                  << QStringLiteral("bgra") << QStringLiteral("-s") << size << QStringLiteral("-i") << path;
    };
    // The order fixes the stream numbers in the filter graph: 0 background, 1 camera, 2 mask. The
    // two still pictures loop endlessly, and -frames:v ends the run.
    input(plate.fileName(), true);
    input(camera.fileName(), false);
    input(weights.fileName(), true);
    // maskedmerge: 0 keeps the first input (the background), 255 takes the second (the camera).
    arguments << QStringLiteral("-filter_complex")
              << QStringLiteral("[0:v]format=gbrp[b];[1:v]format=gbrp[c];[2:v]format=gbrp[m];[b][c][m]maskedmerge")
              << QStringLiteral("-frames:v") << QString::number(frames.size()) << QStringLiteral("-f")
              << QStringLiteral("null") << QStringLiteral("-");
    QProcess ffmpeg;
    // ffmpeg prints its benchmark line on stderr; merging the channels lets readAll() return it.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // waitForFinished() also returns false when ffmpeg cannot be started, so a machine without it
    // gets -1 as well.
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", ffmpeg.readAll().constData());
        return -1;
    }
    const auto times = bench::ffmpegTimes(QString::fromUtf8(ffmpeg.readAll()));
    // An rtime of 0.3 s over 60 frames gives 5 ms. That time includes reading the raw files and
    // converting to gbrp, not the blend alone.
    return times ? times->realSeconds * 1000.0 / double(frames.size()) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The environment variable overrides the model folder set at build time.
    const QString models =
        qEnvironmentVariable("QUORVANE_SEGMENTATION_MODEL_DIR", QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR));
    auto segmenter = qv::vision::PersonSegmenter::create(qv::vision::PersonSegmenter::Model::square, models);
    if (!segmenter) {
        std::fprintf(stderr, "%s\n", qPrintable(segmenter.error().message));
        return 1;
    }
    std::vector<qv::VideoFrame> frames;
    // The sine varies the picture by at most 0.02 either way, with a period of about 31 frames.
    // All frames are built before the timer starts.
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(
            qv::test::cameraFrame(qv::test::personPicture(kSize, 0.02 * std::sin(i * 0.2)), qv::PixelFormat::I420));
    const QImage brand = brandPicture();
    // A long override keeps one stored mask for the whole run, so only the compositing is timed.
    const auto processor = BrandBackgroundVideoProcessor::create(*segmenter, brand, std::chrono::hours(1));
    const qv::VideoFrame &first = frames.front();
    // This first call gets the segmentation going; the mask arrives later, so the loop below polls
    // for it for up to 20 s.
    processor->process(first);
    QElapsedTimer wait;
    wait.start();
    while (processor->storedMask().first.isNull() && wait.elapsed() < 20'000)
        QThread::msleep(5);
    // An output that shares its first plane with the input is the frame passed through unblended,
    // so timing it would measure nothing. When a mask is there, this call also serves as an
    // untimed first blend.
    if (processor->process(first).plane(0).data() == first.plane(0).data()) {
        std::fprintf(stderr, "no mask was stored\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    for (const qv::VideoFrame &frame : frames)
        processor->process(frame);
    // Nanoseconds to milliseconds, then per frame: 120,000,000 ns over 60 frames is 2 ms.
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kFrames;

    // ffmpeg takes all inputs at the frame size, so mask and background are scaled up front,
    // outside both measurements.
    const QImage mask = processor->storedMask().first.scaled(kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage background = brand.scaled(kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double ffmpeg = ffmpegMaskedMergeMs(frames, background, mask);
    std::printf("brand background per 1280x720 I420 frame with a stored mask, %d frames:\n", kFrames);
    std::printf("  process(frame:) %6.2f ms  / %.1f ms frame interval = %.2f\n", ms, kFrameIntervalMs,
                ms / kFrameIntervalMs);
    // A failed ffmpeg run returns -1, and the ratio then prints as 0.00.
    std::printf("  ffmpeg maskedmerge %6.2f ms  ours/ffmpeg = %.2f\n", ffmpeg, ffmpeg > 0 ? ms / ffmpeg : 0.0);
    bench::printFigure("process / 33.3 ms", ms, kFrameIntervalMs, std::nullopt, bench::FigureKind::absolute);
    bench::printFigure("ours/ffmpeg maskedmerge", ms, ffmpeg, 1, bench::FigureKind::ratio);
    std::printf("(measured while the machine may be busy: read the ratios, not the times)\n");
    // Slow figures do not fail the run; exit code 1 is kept for a segmenter that cannot be created
    // or a mask that never arrives.
    return 0;
}
