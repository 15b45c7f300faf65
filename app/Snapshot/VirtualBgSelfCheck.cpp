/*
 * Runs one grey frame repeatedly through the background processor and judges from samples whether
 * the person mask it keeps has pixels of its own. run() builds the picture, the processor and the
 * frame; check() feeds one frame on the calling thread, waits for a mask, then gives a detached
 * worker its own copies of subject and frame and waits on its semaphore. The worker appends
 * samples under a lock, and check() copies them after the semaphore is released. Shared ownership
 * of the Worker and the processor lets a timed-out check return while the worker still runs.
 */
#include "app/Snapshot/VirtualBgSelfCheck.h"

#include "platform/vision/PersonSegmenter.h"
#include "sdk/BrandBackgroundVideoProcessor.h"

#include <pthread.h>

#include <QStringList>

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <thread>

// Reads the processor's kept mask and its per-frame working buffers under its lock.
struct BrandBackgroundMaskProbe {
    static bool materialised(const BrandBackgroundVideoProcessor &processor)
    {
        const std::lock_guard guard(processor.lock_);
        // The spans point into the processor's buffers, so the comparison has to finish before the
        // lock is released. constBits() matters too: bits() could detach a shared image and report
        // a new address.
        std::vector<std::span<const std::uint8_t>> buffers;
        const auto add = [&](const QImage &image) {
            if (!image.isNull())
                buffers.emplace_back(image.constBits(), std::size_t(image.sizeInBytes()));
        };
        for (const auto &[key, image] : processor.inputBuffers_)
            add(image);
        for (const auto &[key, image] : processor.uprightBuffers_)
            add(image);
        for (const auto &[key, frame] : processor.outputFrames_)
            for (int plane = 0; plane < frame.planeCount(); ++plane)
                buffers.push_back(frame.plane(plane));
        return VirtualBgSelfCheck::ownsPixels(processor.personMask_, buffers);
    }
};

namespace VirtualBgSelfCheck {

namespace {

constexpr std::chrono::milliseconds kWarmUpPoll {10};
constexpr int kSampleEvery = 100;

// The samples the worker takes; the calling thread reads them once the worker is done.
struct MaterializationSamples {
    std::mutex lock;
    std::vector<bool> storage;
};

struct Worker {
    Subject subject;
    qv::VideoFrame frame;
    MaterializationSamples samples;
    std::counting_semaphore<1> done {0};
};

void *workerBody(void *argument)
{
    // The worker keeps its state alive by itself: a caller that timed out no longer waits for it.
    const std::unique_ptr<std::shared_ptr<Worker>> owned(static_cast<std::shared_ptr<Worker> *>(argument));
    Worker &worker = **owned;
    for (int round = 0; round < kRounds; ++round) {
        worker.subject.process(worker.frame);
        // Rounds 0, 100 and so on to 700 give eight samples, and the last round, 799, gives the
        // ninth.
        if (round % kSampleEvery == 0 || round == kRounds - 1) {
            const bool materialised = worker.subject.keptMaskMaterialised();
            const std::lock_guard guard(worker.samples.lock);
            worker.samples.storage.push_back(materialised);
        }
    }
    worker.done.release();
    return nullptr;
}

bool startWorker(const std::shared_ptr<Worker> &worker)
{
    // A pthread is used because std::thread offers no way to choose the stack size. It is
    // detached, so nobody joins it and `done` is the sign that it has finished.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // This heap copy of the shared pointer passes to workerBody, which deletes it on return; when
    // no thread starts it still belongs here and must be deleted.
    auto *argument = new std::shared_ptr<Worker>(worker);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, workerBody, argument) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        delete argument;
    return started;
}

QString listText(const std::vector<bool> &samples)
{
    QStringList words;
    for (const bool sample : samples)
        words << QLatin1String(sample ? "true" : "false");
    return QLatin1Char('[') + words.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

qv::VideoFrame makeFrame()
{
    qv::VideoFrame frame = qv::VideoFrame::create(qv::PixelFormat::BGRA, 640, 480);
    if (frame.isNull())
        return frame;
    const std::span<std::uint8_t> bytes = frame.mutablePlane(0);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t(128));
    return frame;
}

bool ownsPixels(const QImage &mask, const std::vector<std::span<const std::uint8_t>> &buffers)
{
    if (mask.isNull())
        return false;
    const std::uint8_t *begin = mask.constBits();
    const std::uint8_t *end = begin + mask.sizeInBytes();
    // Two half-open ranges overlap when each begins before the other ends. A mask at 1000 to 1100
    // and a buffer at 1100 to 1200 merely touch, since 1100 < 1100 is false; a buffer starting at
    // 1050 overlaps.
    return std::none_of(buffers.begin(), buffers.end(), [&](std::span<const std::uint8_t> buffer) {
        return begin < buffer.data() + buffer.size() && buffer.data() < end;
    });
}

Subject subjectOf(std::shared_ptr<BrandBackgroundVideoProcessor> processor)
{
    // Both lambdas hold the shared pointer, so the processor lives as long as any copy of the
    // subject, including the worker's.
    return {[processor](const qv::VideoFrame &frame) { processor->process(frame); },
            [processor] { return BrandBackgroundMaskProbe::materialised(*processor); }};
}

Result check(const Subject &subject, const qv::VideoFrame &frame, const Limits &limits)
{
    // This frame gets the first mask going; the loop below polls without feeding more. A mask
    // still absent when a sample is taken counts as false there.
    subject.process(frame);
    const auto warmUpEnd = std::chrono::steady_clock::now() + limits.warmUp;
    // A mask that never comes in time is no failure: the rounds start anyway.
    while (!subject.keptMaskMaterialised() && std::chrono::steady_clock::now() < warmUpEnd)
        std::this_thread::sleep_for(kWarmUpPoll);

    const auto worker = std::make_shared<Worker>();
    worker->subject = subject;
    worker->frame = frame;
    if (!startWorker(worker) || !worker->done.try_acquire_for(limits.rounds))
        return {false, 0, QStringLiteral("%1 轮处理超时(>180s),疑似图深或性能异常").arg(kRounds)};

    std::vector<bool> samples;
    {
        const std::lock_guard guard(worker->samples.lock);
        samples = worker->samples.storage;
    }
    QStringList failures;
    // Without this branch an empty list would hold no false sample and so count as a pass.
    if (samples.empty())
        failures << QStringLiteral("没有拿到 mask 落地抽查结果");
    else if (std::find(samples.begin(), samples.end(), false) != samples.end())
        failures << QStringLiteral("跨轮保留的 mask 未落地(CIImage.pixelBuffer == nil):") + listText(samples);
    if (!failures.isEmpty())
        return {false, kRounds, failures.join(QLatin1Char(';'))};
    return {true, kRounds, QStringLiteral("%1 轮通过,保留 mask 已落地(%2 次抽查)").arg(kRounds).arg(samples.size())};
}

Result run()
{
    QImage brand(64, 48, QImage::Format_RGBA8888_Premultiplied);
    if (brand.isNull())
        return {false, 0, QStringLiteral("无法生成测试底图")};
    brand.fill(QColor::fromRgbF(0.16f, 0.42f, 0.80f, 1.0f));
    auto segmenter = qv::vision::PersonSegmenter::create(qv::vision::PersonSegmenter::Model::square);
    // Without a segmenter the processor stays null, so both failures end in the one message below.
    const std::shared_ptr<BrandBackgroundVideoProcessor> processor =
        segmenter ? BrandBackgroundVideoProcessor::create(*segmenter, brand, std::chrono::milliseconds(0)) : nullptr;
    if (!processor)
        return {false, 0, QStringLiteral("BrandBackgroundVideoProcessor 初始化失败")};
    const qv::VideoFrame frame = makeFrame();
    if (frame.isNull())
        return {false, 0, QStringLiteral("无法生成测试帧")};
    return check(subjectOf(processor), frame);
}

} // namespace VirtualBgSelfCheck
