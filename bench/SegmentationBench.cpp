// Times the person segmenter and the room library's background blur on drawn camera pictures and
// prints each against the budget it has to fit, and the blur against ffmpeg's gblur filter.

#include "bench/BenchmarkTimes.h"
#include "bench/Figure.h"
#include "livekit/BackgroundBlurVideoProcessor.h"
#include "platform/vision/PersonSegmenter.h"
#include "tests/fixtures/PersonPhotos.h"
#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/SelfieReference.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using livekit::BackgroundBlurVideoProcessor;
using Quality = BackgroundBlurVideoProcessor::Quality;
using qv::vision::PersonSegmenter;

constexpr int kFrames = 60;
// The brand compositor's segmentation input for the 640x480 camera, and the cost under which it
// keeps its 33 ms mask interval.
constexpr QSize kMaskInput(512, 384);
constexpr double kMaskBudgetMs = 25.0;
constexpr int kOurRounds = 5;
constexpr int kReferenceRounds = 4;
constexpr double kFrameIntervalMs = 1000.0 / 30;

// The moving figure of the tests' camera as I420 frames.
std::vector<qv::VideoFrame> cameraFrames(int count)
{
    std::vector<qv::VideoFrame> frames;
    for (int i = 0; i < count; ++i) {
        const QImage picture = qv::test::personPicture(QSize(640, 480), 0.1 * std::sin(i * 0.2));
        const qv::VideoFrame bgra = qv::VideoFrame::fromImage(picture, i * 33'333);
        qv::VideoFrame frame = qv::VideoFrame::create(qv::PixelFormat::I420, 640, 480, i * 33'333);
        const auto src = bgra.plane(0);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint8_t *p = src.data() + std::size_t(y) * bgra.stride(0) + 4 * x;
                frame.mutablePlane(0)[std::size_t(y) * frame.stride(0) + x] =
                    std::uint8_t(16 + (66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256);
                if (y % 2 == 0 && x % 2 == 0) {
                    frame.mutablePlane(1)[std::size_t(y / 2) * frame.stride(1) + x / 2] =
                        std::uint8_t(128 + (-38 * p[2] - 74 * p[1] + 112 * p[0] + 128) / 256);
                    frame.mutablePlane(2)[std::size_t(y / 2) * frame.stride(2) + x / 2] =
                        std::uint8_t(128 + (112 * p[2] - 94 * p[1] - 18 * p[0] + 128) / 256);
                }
            }
        frames.push_back(frame);
    }
    return frames;
}

double maskMs(PersonSegmenter &segmenter, const std::vector<QImage> &pictures)
{
    segmenter.segment(pictures.front()); // warm up
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kOurRounds; ++round)
        for (const QImage &picture : pictures)
            segmenter.segment(picture);
    return double(timer.nsecsElapsed()) / 1e6 / double(kOurRounds * pictures.size());
}

// The photographs at `size` and the frames of a clip made from each, the person cut out with the
// runtime's mask; empty when a photograph or a mask is missing.
std::vector<QImage> photoPictures(qv::test::SelfieReference &reference, QSize size)
{
    std::vector<QImage> pictures;
    const auto photos = qv::test::personPhotos(size);
    for (const qv::test::PersonPhoto &photo : photos) {
        const QImage matte = reference.segment(PersonSegmenter::Model::square, photo.picture);
        if (matte.isNull())
            return {};
        pictures.push_back(photo.picture);
        for (const QImage &frame : qv::test::personClip(photo.picture, matte))
            pictures.push_back(frame);
    }
    return pictures;
}

// The model's first mask, then, until released, none: the processor asks for the next mask as soon
// as it has one, and the model's threads beside the timed frames would take the CPUs that ffmpeg's
// filter has to itself.
class FirstMaskSegmenter final : public PersonSegmenter {
public:
    explicit FirstMaskSegmenter(std::shared_ptr<PersonSegmenter> model)
        : model_(std::move(model))
    {}
    qv::Result<QImage> segment(const QImage &picture) override
    {
        std::unique_lock lock(lock_);
        if (first_.isNull()) {
            auto mask = model_->segment(picture);
            if (mask)
                first_ = *mask;
            return mask;
        }
        released_.wait(lock, [this] { return release_; });
        return first_;
    }
    void release()
    {
        const std::lock_guard guard(lock_);
        release_ = true;
        released_.notify_all();
    }

private:
    const std::shared_ptr<PersonSegmenter> model_;
    std::mutex lock_;
    std::condition_variable released_;
    bool release_ = false;
    QImage first_;
};

// Per blurred frame, once the processor has a mask for the frames' size.
double blurMs(BackgroundBlurVideoProcessor &processor, const std::vector<qv::VideoFrame> &frames)
{
    const qv::VideoFrame &first = frames.front();
    QElapsedTimer wait;
    wait.start();
    while (processor.process(first).plane(0).data() == first.plane(0).data() && wait.elapsed() < 20'000)
        QThread::msleep(5);
    QElapsedTimer timer;
    timer.start();
    for (const qv::VideoFrame &frame : frames)
        processor.process(frame);
    return double(timer.nsecsElapsed()) / 1e6 / double(frames.size());
}

// The frames as one raw yuv420p file for ffmpeg.
bool writeRawFrames(const std::vector<qv::VideoFrame> &frames, const QString &path)
{
    QFile raw(path);
    if (!raw.open(QIODevice::WriteOnly))
        return false;
    for (const qv::VideoFrame &frame : frames)
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < frame.rows(p); ++y)
                raw.write(reinterpret_cast<const char *>(frame.plane(p).data()) + std::size_t(y) * frame.stride(p),
                          p == 0 ? 640 : 320);
    return raw.error() == QFileDevice::NoError;
}

// ffmpeg's loop time per frame (-benchmark) with `filter` on the raw frames, to a null output.
double ffmpegMs(const QString &raw, int frames, const QString &filter)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-benchmark"), QStringLiteral("-f"),
                  QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-s"), QStringLiteral("640x480"), QStringLiteral("-i"), raw, QStringLiteral("-vf"),
                  filter, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return -1;
    const auto times = bench::ffmpegTimes(QString::fromUtf8(ffmpeg.readAll()));
    return times ? times->realSeconds * 1000.0 / double(frames) : -1;
}

// ffmpeg's Gaussian blur with the same sigma, in as many steps as our blur has box passes, over the
// same frames: its loop time per frame less that of the same run without the filter (reading the
// file, the null output), which ours, blurring frames in memory, does not pay.
double ffmpegBlurMs(const QString &raw, int frames, double sigma)
{
    const double blurred = ffmpegMs(
        raw, frames, QStringLiteral("gblur=sigma=%1:steps=%2").arg(sigma).arg(BackgroundBlurVideoProcessor::boxPasses));
    const double plain = ffmpegMs(raw, frames, QStringLiteral("null"));
    return blurred > 0 && plain >= 0 && blurred > plain ? blurred - plain : -1;
}

// The Gaussian sigma of our box passes of radius r: each box has variance ((2r + 1)^2 - 1) / 12.
double boxSigma(int radius)
{
    const double width = 2.0 * radius + 1;
    return std::sqrt(BackgroundBlurVideoProcessor::boxPasses * (width * width - 1) / 12.0);
}

// The segmenter's figures: 0, or 1 when something it needs is missing.
int maskFigures(const QString &models)
{
    qv::test::SelfieReference reference;
    if (!reference.start()) {
        std::fprintf(stderr, "the package's runtime did not start: %s\n", qPrintable(reference.diagnostics()));
        return 1;
    }
    const std::vector<QImage> pictures = photoPictures(reference, kMaskInput);
    if (pictures.empty()) {
        std::fprintf(stderr, "no photographs in %s (scripts/bootstrap unpacks them) or no mask of them: %s\n",
                     qPrintable(qv::test::personPhotoDirectory()), qPrintable(reference.diagnostics()));
        return 1;
    }
    std::printf("person mask at %dx%d, %zu photographs and clip frames; ours against the %.0f ms budget and against "
                "the package's runtime in headless Chromium (target at most 1):\n",
                kMaskInput.width(), kMaskInput.height(), pictures.size(), kMaskBudgetMs);
    for (const auto model : {PersonSegmenter::Model::square, PersonSegmenter::Model::landscape}) {
        auto segmenter = PersonSegmenter::create(model, models);
        if (!segmenter) {
            std::fprintf(stderr, "%s\n", qPrintable(segmenter.error().message));
            return 1;
        }
        const double ms = maskMs(**segmenter, pictures);
        const auto runtime = reference.msPerMask(model, pictures, kReferenceRounds);
        if (!runtime) {
            std::fprintf(stderr, "the package's runtime gave no time: %s\n", qPrintable(reference.diagnostics()));
            return 1;
        }
        std::printf("  %-36s ours %6.2f ms, / budget = %.2f;  runtime %7.2f ms, ours/runtime = %.3f\n",
                    qPrintable(PersonSegmenter::fileName(model)), ms, ms / kMaskBudgetMs, *runtime, ms / *runtime);
        bench::printFigure(QStringLiteral("mask %1 / 25 ms").arg(PersonSegmenter::fileName(model)).toStdString(), ms,
                           kMaskBudgetMs, 1, bench::FigureKind::absolute);
        bench::printFigure(
            QStringLiteral("mask %1 / package runtime").arg(PersonSegmenter::fileName(model)).toStdString(), ms,
            *runtime, 1, bench::FigureKind::ratio);
    }

    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString models =
        qEnvironmentVariable("QUORVANE_SEGMENTATION_MODEL_DIR", QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR));
    const std::vector<qv::VideoFrame> frames = cameraFrames(kFrames);
    QTemporaryDir rawDir;
    const QString raw = rawDir.filePath(QStringLiteral("frames.yuv"));
    if (!writeRawFrames(frames, raw)) {
        std::fprintf(stderr, "cannot write the frames for ffmpeg to %s\n", qPrintable(raw));
        return 1;
    }
    // --blur: the blur's figures alone.
    if (!app.arguments().contains(QStringLiteral("--blur")) && maskFigures(models) != 0)
        return 1;

    std::printf("background blur per 640x480 I420 frame, %d frames (target at most 0.3 of the interval):\n", kFrames);
    for (const Quality quality : {Quality::standard, Quality::high}) {
        auto segmenter = PersonSegmenter::create(BackgroundBlurVideoProcessor::modelFor(quality), models);
        if (!segmenter)
            return 1;
        const auto held = std::make_shared<FirstMaskSegmenter>(*segmenter);
        BackgroundBlurVideoProcessor processor(held, quality);
        const double ms = blurMs(processor, frames);
        held->release();
        const double sigma = boxSigma(BackgroundBlurVideoProcessor::blurRadius(quality, 480));
        const double ffmpeg = ffmpegBlurMs(raw, kFrames, sigma);
        std::printf(
            "  %-8s %6.2f ms  blur time / %.1f ms frame interval = %.2f;  ffmpeg gblur sigma %.2f steps %d %6.2f ms, "
            "ours/ffmpeg = %.2f\n",
            quality == Quality::high ? "high" : "standard", ms, kFrameIntervalMs, ms / kFrameIntervalMs, sigma,
            BackgroundBlurVideoProcessor::boxPasses, ffmpeg, ffmpeg > 0 ? ms / ffmpeg : 0.0);
        const std::string name = quality == Quality::high ? "blur high" : "blur standard";
        bench::printFigure(name + " / 33.3 ms", ms, kFrameIntervalMs, 0.3, bench::FigureKind::absolute);
        bench::printFigure(name + " ours/ffmpeg gblur", ms, ffmpeg, 1, bench::FigureKind::ratio);
    }
    std::printf("(measured while the machine may be busy: read the ratios, not the times)\n");
    return 0;
}
