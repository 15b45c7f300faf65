// Encodes the same 1920x1080 pictures through the platform encoder and through the ffmpeg
// command line with the same encoder and settings, and prints how the two compare.

#include "bench/BenchmarkTimes.h"
#include "bench/Figure.h"
#include "bench/RegistryEncoderOptions.h"
#include "platform/codec/EncoderRegistry.h"
#include "platform/codec/FfmpegVideoEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The values that stand when an option is not given; the bitrate is in bits per second.
struct Options {
    QString encoder = QStringLiteral("libx264");
    QString ffmpeg = QStringLiteral("ffmpeg");
    int frames = 100;
    int bitrate = 3'000'000;
    int rounds = 3;
};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 25;
constexpr double kFrameIntervalMs = 1000.0 / kFrameRate;

// The encoder options the registry entry sets, spelled for the ffmpeg command line.
QStringList ffmpegEncoderOptions(const QString &encoder, int bitrate)
{
    // Must describe the same picture size, rate and bitrate as the configuration in encodeOurs, or
    // the two sides would encode under different settings.
    qv::VideoEncoderConfig config;
    config.codec = qv::VideoCodec::H265;
    config.width = kWidth;
    config.height = kHeight;
    config.frameRate = kFrameRate;
    config.bitrateBps = bitrate;
    // The 3000 matches the keyframe interval in encodeOurs; change both together.
    return bench::registryEncoderOptions(encoder, bitrate, 3000, qv::x265Parameters({}, config));
}

// A screen-like picture: fixed fine detail (text), a moving gradient window and a scrolling band.
void paint(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v, int index)
{
    // Starting from the same seed gives every picture the same series of numbers, so the rows
    // above the window do not change from one picture to the next.
    std::uint32_t seed = 12345;
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            std::uint8_t value;
            // The window moves 12 pixels a picture: in picture 10 it starts at column 320. From
            // picture 144 on its start, column 1928, lies beyond the right edge. Its brightness
            // stays within 16 to 235.
            const int windowX = col - 200 - 12 * index;
            if (windowX >= 0 && windowX < 640 && row >= 300 && row < 780)
                value = std::uint8_t(16 + (windowX + row + 5 * index) % 220);
            else if (row >= 900 && row < 1000)
                value = std::uint8_t(((col + 8 * index) / 6 + row / 6) % 2 ? 220 : 30);
            else {
                // The series advances only on text pixels, and the unsigned product wraps around
                // as the generator needs.
                seed = seed * 1664525u + 1013904223u;
                // Cells of 8 by 12 pixels stand in for letters: one cell in three may hold dark
                // pixels, and there a pixel is dark when the top four bits are 7 to 15.
                value = (row / 12 + col / 8) % 3 == 0 && (seed >> 28) > 6 ? 40 : 230;
            }
            y[std::size_t(row) * kWidth + col] = value;
        }
    }
    for (int row = 0; row < kHeight / 2; ++row) {
        for (int col = 0; col < kWidth / 2; ++col) {
            // Colour stays close to neutral: this plane runs from 128 to 143 and shifts with each
            // picture, the other from 113 to 128 and stands still.
            u[std::size_t(row) * (kWidth / 2) + col] = std::uint8_t(128 + ((col + index) % 64) / 4);
            v[std::size_t(row) * (kWidth / 2) + col] = std::uint8_t(128 - (row % 64) / 4);
        }
    }
}

// Both sides take their pictures from this file, ffmpeg directly and ours through readRawFrames,
// so they encode the same bytes. A short write counts as a failure.
bool writeRawFrames(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // One byte of brightness per pixel and two quarter-size colour planes: 3,110,400 bytes a
    // picture, so the default 100 pictures take about 311 MB on disk and again in memory.
    std::vector<std::uint8_t> picture(std::size_t(kWidth) * kHeight * 3 / 2);
    std::uint8_t *y = picture.data();
    // The planes lie back to back, at 2,073,600 and 2,592,000 bytes, the order ffmpeg expects for
    // yuv420p.
    std::uint8_t *u = y + std::size_t(kWidth) * kHeight;
    std::uint8_t *v = u + std::size_t(kWidth) * kHeight / 4;
    for (int i = 0; i < count; ++i) {
        paint(y, u, v, i);
        if (file.write(reinterpret_cast<const char *>(picture.data()), qint64(picture.size())) !=
            qint64(picture.size()))
            return false;
    }
    return true;
}

// Loads every picture before a clock runs, so our time holds no file reading. An unopened or short
// file gives an empty list, which main takes as a failure.
std::vector<qv::VideoFrame> readRawFrames(const QString &path, int count)
{
    QFile file(path);
    std::vector<qv::VideoFrame> frames;
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    for (int i = 0; i < count; ++i) {
        // Time stamps are 40,000 microseconds apart, which is 25 fps; a change of the frame rate
        // must change this too.
        qv::VideoFrame frame = qv::VideoFrame::create(qv::PixelFormat::I420, kWidth, kHeight, std::int64_t(i) * 40'000);
        for (int p = 0; p < 3; ++p) {
            auto plane = frame.mutablePlane(p);
            // Reads a whole plane at once, which fits the packed file only as long as a plane has
            // no padding between its rows.
            if (file.read(reinterpret_cast<char *>(plane.data()), qint64(plane.size())) != qint64(plane.size()))
                return {};
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

struct Run {
    double seconds = 0;    // wall clock
    double cpuSeconds = 0; // user + system, over all threads
    // Ours adds up the packets the encoder returned; for ffmpeg it is the size of the output file.
    qint64 bytes = 0;
};

// Opens a new encoder on each call, so no round starts with the state of the one before. An
// unknown entry or a failing step prints its reason and gives no result.
std::optional<Run> encodeOurs(const Options &options, const std::vector<qv::VideoFrame> &frames)
{
    const qv::EncoderDescriptor *entry = nullptr;
    for (const qv::EncoderDescriptor &descriptor : qv::encoderRegistry()) {
        if (descriptor.id == options.encoder)
            entry = &descriptor;
    }
    if (!entry) {
        std::fprintf(stderr, "no encoder entry %s\n", qPrintable(options.encoder));
        return std::nullopt;
    }
    qv::VideoEncoderConfig config;
    config.codec = entry->codec;
    config.width = kWidth;
    config.height = kHeight;
    config.frameRate = kFrameRate;
    config.bitrateBps = options.bitrate;
    config.keyframeInterval = 3000;
    auto encoder = entry->create(config);
    if (!encoder) {
        std::fprintf(stderr, "%s\n", qPrintable(encoder.error().message));
        return std::nullopt;
    }
    Run run;
    // Both clocks start after the encoder is open, so opening it is not counted. The CPU figure is
    // the difference of two readings for the whole process, which takes in the encoder's own
    // threads.
    const double cpuBefore = bench::processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (const qv::VideoFrame &frame : frames) {
        auto packets = encoder.value()->encode(frame);
        if (!packets) {
            std::fprintf(stderr, "%s\n", qPrintable(packets.error().message));
            return std::nullopt;
        }
        for (const qv::EncodedVideoFrame &packet : packets.value())
            run.bytes += qint64(packet.data.size());
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.cpuSeconds = bench::processCpuSeconds() - cpuBefore;
    return run;
}

std::optional<Run> encodeWithFfmpeg(const Options &options, const QString &rawPath, const QString &outPath)
{
    // The raw file has no header, so format, pixel layout, size and rate must come before the
    // input they describe. The benchmark switch makes ffmpeg print the times read below.
    QStringList arguments {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                           QStringLiteral("-y"),           QStringLiteral("-benchmark"),
                           QStringLiteral("-f"),           QStringLiteral("rawvideo"),
                           QStringLiteral("-pix_fmt"),     QStringLiteral("yuv420p"),
                           QStringLiteral("-s"),           QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
                           QStringLiteral("-r"),           QString::number(kFrameRate),
                           QStringLiteral("-i"),           rawPath};
    // Placed after the input, these apply to the output.
    arguments << ffmpegEncoderOptions(options.encoder, options.bitrate);
    arguments << QStringLiteral("-f")
              << (options.encoder == QLatin1String("libx264") ? QStringLiteral("h264") : QStringLiteral("hevc"))
              << outPath;
    QProcess ffmpeg;
    // ffmpeg writes its log and times to standard error; merging the channels lets readAll return
    // them.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(options.ffmpeg, arguments);
    // Waits without a time limit. A program that cannot be started fails here as well, as does a
    // crash or a non-zero exit code.
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return std::nullopt;
    }
    // Its real time is that of its read, encode and write loop.
    const QString output = QString::fromLocal8Bit(ffmpeg.readAll());
    const auto times = bench::ffmpegTimes(output);
    if (!times) {
        std::fprintf(stderr, "ffmpeg printed no benchmark line:\n%s\n", qPrintable(output));
        return std::nullopt;
    }
    // The times are ffmpeg's own, so starting the process is not counted against it.
    return Run {times->realSeconds, times->cpuSeconds, QFile(outPath).size()};
}

// Takes the arguments in pairs of key and value: an unknown key is skipped with its value, and a
// last key without a value is ignored. Text that is no number reads as 0 and is raised to the
// lower limit, so "--frames abc" encodes one picture.
Options parse(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &key = arguments[i];
        const QString &value = arguments[i + 1];
        if (key == QLatin1String("--encoder"))
            options.encoder = value;
        else if (key == QLatin1String("--ffmpeg"))
            options.ffmpeg = value;
        else if (key == QLatin1String("--frames"))
            options.frames = std::clamp(value.toInt(), 1, 1000);
        else if (key == QLatin1String("--bitrate"))
            options.bitrate = std::clamp(value.toInt(), 50'000, 50'000'000);
        else if (key == QLatin1String("--rounds"))
            options.rounds = std::clamp(value.toInt(), 1, 20);
    }
    return options;
}

} // namespace

// Exits with 1 when a step fails. The targets are only printed: missing one does not change the
// exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    // Holds the raw pictures and ffmpeg's output, and is deleted with them when main returns, on
    // the error paths too.
    QTemporaryDir dir;
    const QString rawPath = dir.filePath(QStringLiteral("frames.yuv"));
    if (!dir.isValid() || !writeRawFrames(rawPath, options.frames)) {
        std::fprintf(stderr, "cannot write the raw frames under %s\n", qPrintable(dir.path()));
        return 1;
    }
    const std::vector<qv::VideoFrame> frames = readRawFrames(rawPath, options.frames);
    if (frames.empty())
        return 1;

    std::printf("%d frames of %dx%d at %d fps, %s at %d bit/s, best of %d rounds, ffmpeg options: %s\n", options.frames,
                kWidth, kHeight, kFrameRate, qPrintable(options.encoder), options.bitrate, options.rounds,
                qPrintable(ffmpegEncoderOptions(options.encoder, options.bitrate).join(QLatin1Char(' '))));
    // Alternate the two and keep each side's fastest round, so a burst of other load on the
    // machine hits both alike and the best case of each is compared.
    std::optional<Run> ours;
    std::optional<Run> theirs;
    for (int round = 0; round < options.rounds; ++round) {
        const auto mine = encodeOurs(options, frames);
        const auto reference = encodeWithFfmpeg(options, rawPath, dir.filePath(QStringLiteral("out.bin")));
        // One failed round ends the whole run, since a comparison needs both sides.
        if (!mine || !reference)
            return 1;
        // The whole round is kept, so the CPU time and bytes printed are those of the round with
        // the shortest wall time, not the best of each.
        if (!ours || mine->seconds < ours->seconds)
            ours = mine;
        if (!theirs || reference->seconds < theirs->seconds)
            theirs = reference;
    }

    // Divides by the number of pictures: 2.5 s over 100 pictures prints as 25 ms each.
    const auto report = [&](const char *name, const Run &run) {
        std::printf("%s %.3f s wall, %.2f ms per frame, %.2f ms CPU per frame, %lld bytes\n", name, run.seconds,
                    run.seconds * 1000.0 / options.frames, run.cpuSeconds * 1000.0 / options.frames, run.bytes);
    };
    // Both sides hold a value here, because parse allows no fewer than one round.
    report("ours:  ", *ours);
    report("ffmpeg:", *theirs);
    // At 12 ms a picture the share of the 40 ms interval is 0.3, within the 0.4 target.
    const double perFrameMs = ours->seconds * 1000.0 / options.frames;
    std::printf("time ours/ffmpeg: %.3f (target <= 1.1)\n", ours->seconds / theirs->seconds);
    std::printf("encode time per frame / %.0f ms frame interval: %.3f (target <= 0.4 on 8 cores)\n", kFrameIntervalMs,
                perFrameMs / kFrameIntervalMs);
    // On a busy machine the wall clock measures the other load; CPU time spread over 8 idle
    // cores is the bound the encoder itself sets.
    std::printf("CPU time per frame / 8 cores / %.0f ms: %.3f\n", kFrameIntervalMs,
                ours->cpuSeconds * 1000.0 / options.frames / 8.0 / kFrameIntervalMs);
    using bench::FigureKind;
    // The limits 1.1 and 0.4 also stand as text in the lines printed above, and the 40 ms in the
    // next label is fixed text too; keep them in step.
    bench::printFigure("time ours/ffmpeg", ours->seconds, theirs->seconds, 1.1, FigureKind::ratio);
    bench::printFigure("encode time per frame / 40 ms", perFrameMs, kFrameIntervalMs, 0.4, FigureKind::absolute);
    return 0;
}
