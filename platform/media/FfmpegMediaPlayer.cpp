#include "platform/media/FfmpegMediaPlayer.h"

#include "platform/base/Executor.h"
#include "platform/codec/FfmpegSupport.h"
#include "platform/media/FfmpegStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace qv::media {
namespace {

// Pictures decoded ahead of the one shown.
constexpr std::size_t kAhead = 8;

struct Picture {
    std::int64_t ptsMs = 0;
    QImage image;
};

} // namespace

struct FfmpegMediaPlayer::Worker {
    // Shared with the decoding thread, under `lock`.
    std::mutex lock;
    std::condition_variable wake;
    MediaStatus status = MediaStatus::unknown;
    QString error;
    MediaFailure failure = MediaFailure::none;
    double durationSeconds = 0;
    std::deque<Picture> ahead;
    Picture shown;
    std::optional<std::int64_t> seekTargetMs;
    std::uint64_t seekGeneration = 0;
    bool stop = false;
    std::atomic<bool> abort {false};

    // Main thread only: seek completions by generation.
    std::map<std::uint64_t, std::function<void(bool)>> completions;

    std::thread thread;

    void run(const QUrl &url, std::weak_ptr<Worker> self);
    void fail(int averror);
    // Main thread: the seeks waiting on a load that failed complete unfinished.
    void abandonSeeks();
};

namespace {

// The memory of a player's converted pictures, taken back once the last image on it is gone (on
// whichever thread lets it go) and given to the next picture: a fresh image each picture had the
// kernel fault in and zero a full picture's pages thirty times a second, per tile.
class PictureBuffers {
public:
    static QImage image(const std::shared_ptr<PictureBuffers> &pool, int width, int height)
    {
        const qsizetype bytes = qsizetype(width) * height * 4;
        auto *loan = new Loan {pool, pool->take(bytes), bytes};
        return QImage(loan->data.get(), width, height, qsizetype(width) * 4, QImage::Format_RGB32,
                      &PictureBuffers::giveBack, loan);
    }

private:
    struct Loan {
        std::shared_ptr<PictureBuffers> pool;
        std::unique_ptr<uchar[]> data;
        qsizetype bytes = 0;
    };

    // More than the pictures decoded ahead and the one shown is never needed at once.
    static constexpr std::size_t kKept = kAhead + 2;

    std::unique_ptr<uchar[]> take(qsizetype bytes)
    {
        std::lock_guard guard(lock_);
        if (bytes != bytes_) {
            free_.clear();
            bytes_ = bytes;
        }
        if (free_.empty())
            return std::make_unique_for_overwrite<uchar[]>(std::size_t(bytes));
        std::unique_ptr<uchar[]> data = std::move(free_.back());
        free_.pop_back();
        return data;
    }

    static void giveBack(void *info)
    {
        std::unique_ptr<Loan> loan(static_cast<Loan *>(info));
        PictureBuffers &pool = *loan->pool;
        std::lock_guard guard(pool.lock_);
        if (loan->bytes == pool.bytes_ && pool.free_.size() < kKept)
            pool.free_.push_back(std::move(loan->data));
    }

    std::mutex lock_;
    qsizetype bytes_ = 0;
    std::vector<std::unique_ptr<uchar[]>> free_;
};

// The picture side of one file: its video stream's decoder and the scaler, on the worker's thread only.
class Decoder {
public:
    explicit Decoder(std::atomic<bool> &abort)
        : stream_(abort)
    {}
    ~Decoder()
    {
        av_frame_free(&held_);
        av_frame_free(&following_);
        sws_freeContext(scaler_);
    }

    // A libav error code, or none once the file is open.
    std::optional<int> open(const QUrl &url, double &durationSeconds)
    {
        const std::optional<int> failure = stream_.open(url, AVMEDIA_TYPE_VIDEO);
        if (!failure)
            durationSeconds = stream_.durationSeconds();
        return failure;
    }

    bool hasVideo() const { return stream_.hasStream(); }
    bool ended() const { return stream_.ended() && !holdingFollowing_; }

    // The next decoded picture; none at the end of the file or on an error.
    std::optional<Picture> next()
    {
        if (holdingFollowing_) {
            holdingFollowing_ = false;
            return convert(*following_);
        }
        if (AVFrame *frame = stream_.next())
            return convert(*frame);
        return std::nullopt;
    }

    // From the key frame before `targetMs`, decodes up to it: the last picture at or before the
    // target (or the first, when none is), which it converts, and the one after it, which the
    // next call to next() converts: the seek is done without waiting for it.
    std::optional<Picture> seekExactly(std::int64_t targetMs, const std::function<bool()> &overtaken)
    {
        stream_.seek(targetMs);
        if (!held_) {
            held_ = av_frame_alloc();
            following_ = av_frame_alloc();
        }
        av_frame_unref(following_);
        holdingFollowing_ = false;
        bool holding = false;
        while (AVFrame *frame = stream_.next()) {
            if (holding && ptsMs(*frame) > targetMs) {
                av_frame_move_ref(following_, frame);
                holdingFollowing_ = true;
                break;
            }
            av_frame_unref(held_);
            av_frame_move_ref(held_, frame);
            holding = true;
            if (overtaken())
                break;
        }
        std::optional<Picture> landed;
        if (holding)
            landed = convert(*held_);
        return landed;
    }

private:
    std::int64_t ptsMs(const AVFrame &frame) const
    {
        const std::int64_t pts = frame.best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame.best_effort_timestamp;
        return av_rescale_q(pts - stream_.startTime(), stream_.stream()->time_base, AVRational {1, 1000});
    }

    Picture convert(AVFrame &frame)
    {
        Picture picture;
        picture.ptsMs = ptsMs(frame);
        picture.image = PictureBuffers::image(buffers_, frame.width, frame.height);
        scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                                       frame.height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t *planes[4] = {picture.image.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(picture.image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
        av_frame_unref(&frame);
        return picture;
    }

    FfmpegStreamDecoder stream_;
    std::shared_ptr<PictureBuffers> buffers_ = std::make_shared<PictureBuffers>();
    SwsContext *scaler_ = nullptr;
    AVFrame *held_ = nullptr;      // a seek's candidate picture, still decoded only
    AVFrame *following_ = nullptr; // the picture after the one a seek landed on, not yet converted
    bool holdingFollowing_ = false;
};

} // namespace

void FfmpegMediaPlayer::Worker::fail(int averror)
{
    std::lock_guard guard(lock);
    status = MediaStatus::failed;
    error = ffmpeg::errorText(averror);
    failure = ffmpegMediaFailure(averror);
}

namespace {

// A completion that ends unfinished, on a later turn of the main thread.
void unfinishedLater(std::function<void(bool)> completion)
{
    if (completion)
        onMain([completion = std::move(completion)] { completion(false); });
}

} // namespace

void FfmpegMediaPlayer::Worker::abandonSeeks()
{
    // A completion may seek again, which finds the load failed and answers for itself.
    const auto abandoned = std::exchange(completions, {});
    for (const auto &[generation, completion] : abandoned)
        if (completion)
            completion(false);
}

void FfmpegMediaPlayer::Worker::run(const QUrl &url, std::weak_ptr<Worker> self)
{
    Decoder decoder(abort);
    double duration = 0;
    if (const std::optional<int> failure = decoder.open(url, duration)) {
        fail(*failure);
        onMain([self] {
            if (const std::shared_ptr<Worker> worker = self.lock())
                worker->abandonSeeks();
        });
        return;
    }
    {
        std::lock_guard guard(lock);
        durationSeconds = duration;
        status = MediaStatus::readyToPlay;
    }
    std::unique_lock held(lock);
    for (;;) {
        wake.wait(held, [&] {
            return stop || seekTargetMs || (decoder.hasVideo() && !decoder.ended() && ahead.size() < kAhead);
        });
        if (stop)
            return;
        if (seekTargetMs) {
            const std::int64_t target = *seekTargetMs;
            const std::uint64_t generation = seekGeneration;
            held.unlock();
            std::optional<Picture> landed;
            if (decoder.hasVideo()) {
                landed = decoder.seekExactly(target, [&] {
                    std::lock_guard peek(lock);
                    return stop || seekGeneration != generation;
                });
            }
            held.lock();
            if (stop)
                return;
            if (seekGeneration != generation)
                continue;
            seekTargetMs.reset();
            ahead.clear();
            if (landed)
                shown = std::move(*landed);
            onMain([self, generation] {
                if (const std::shared_ptr<Worker> worker = self.lock()) {
                    const auto it = worker->completions.find(generation);
                    if (it == worker->completions.end())
                        return;
                    std::function<void(bool)> completion = std::move(it->second);
                    worker->completions.erase(it);
                    if (completion)
                        completion(true);
                }
            });
            continue;
        }
        held.unlock();
        std::optional<Picture> picture = decoder.next();
        held.lock();
        if (picture && !seekTargetMs)
            ahead.push_back(std::move(*picture));
    }
}

FfmpegMediaPlayer::FfmpegMediaPlayer(const QUrl &url, const MediaClock &clock,
                                     const std::shared_ptr<AudioSystem> &audio)
    : clock_(clock)
    , worker_(std::make_shared<Worker>())
{
    if (audio && audio->isSupported())
        sound_ = std::make_unique<FfmpegSound>(url, clock_, audio);
    anchorClockMs_ = clock_.nowMs();
    worker_->thread =
        std::thread([worker = worker_.get(), url, self = std::weak_ptr<Worker>(worker_)] { worker->run(url, self); });
}

FfmpegMediaPlayer::~FfmpegMediaPlayer()
{
    {
        std::lock_guard guard(worker_->lock);
        worker_->stop = true;
    }
    worker_->abort = true;
    worker_->wake.notify_all();
    worker_->thread.join();
}

MediaStatus FfmpegMediaPlayer::status() const
{
    std::lock_guard guard(worker_->lock);
    return worker_->status;
}

QString FfmpegMediaPlayer::errorText() const
{
    std::lock_guard guard(worker_->lock);
    return worker_->error;
}

MediaFailure FfmpegMediaPlayer::failure() const
{
    std::lock_guard guard(worker_->lock);
    return worker_->failure;
}

double FfmpegMediaPlayer::durationSeconds() const
{
    std::lock_guard guard(worker_->lock);
    return worker_->durationSeconds;
}

std::int64_t FfmpegMediaPlayer::positionMs() const
{
    const std::int64_t at =
        anchorMediaMs_ + static_cast<std::int64_t>(static_cast<double>(clock_.nowMs() - anchorClockMs_) * rate_);
    const std::int64_t end = static_cast<std::int64_t>(durationSeconds() * 1000.0);
    return end > 0 ? std::min(at, end) : at;
}

double FfmpegMediaPlayer::currentTimeSeconds() const
{
    return static_cast<double>(positionMs()) / 1000.0;
}

float FfmpegMediaPlayer::rate() const
{
    // Reaching the end pauses.
    const double end = durationSeconds();
    if (rate_ != 0 && end > 0 && positionMs() >= static_cast<std::int64_t>(end * 1000.0))
        return 0;
    return rate_;
}

void FfmpegMediaPlayer::reanchor(float rate)
{
    anchorMediaMs_ = positionMs();
    anchorClockMs_ = clock_.nowMs();
    rate_ = rate;
    follow(false);
}

void FfmpegMediaPlayer::follow(bool seeked)
{
    if (sound_)
        sound_->follow({anchorMediaMs_, anchorClockMs_, rate_}, seeked);
}

void FfmpegMediaPlayer::setRate(float rate)
{
    // Decoded pictures stay: only the clock's slope changes.
    reanchor(rate);
}

void FfmpegMediaPlayer::playImmediately(float rate)
{
    reanchor(rate);
}

void FfmpegMediaPlayer::pause()
{
    reanchor(0);
}

void FfmpegMediaPlayer::setVolume(float volume)
{
    if (sound_)
        sound_->setVolume(volume);
}

void FfmpegMediaPlayer::setMuted(bool muted)
{
    if (sound_)
        sound_->setMuted(muted);
}

void FfmpegMediaPlayer::seek(std::int64_t ms, std::function<void(bool)> completion)
{
    // A player the end paused stays paused where the seek puts it.
    rate_ = rate();
    anchorMediaMs_ = std::max<std::int64_t>(ms, 0);
    anchorClockMs_ = clock_.nowMs();
    follow(true);
    std::uint64_t generation = 0;
    bool failed = false;
    {
        std::lock_guard guard(worker_->lock);
        failed = worker_->status == MediaStatus::failed;
        generation = ++worker_->seekGeneration;
        worker_->seekTargetMs = anchorMediaMs_;
    }
    worker_->wake.notify_all();
    // An overtaken seek completes unfinished, later; so does every seek of a failed load.
    for (auto &[older, pending] : worker_->completions)
        unfinishedLater(std::move(pending));
    worker_->completions.clear();
    if (failed)
        unfinishedLater(std::move(completion));
    else
        worker_->completions.emplace(generation, std::move(completion));
}

QImage FfmpegMediaPlayer::currentPicture() const
{
    const std::int64_t now = positionMs();
    std::lock_guard guard(worker_->lock);
    if (!worker_->seekTargetMs) {
        bool taken = false;
        while (!worker_->ahead.empty() && worker_->ahead.front().ptsMs <= now) {
            worker_->shown = std::move(worker_->ahead.front());
            worker_->ahead.pop_front();
            taken = true;
        }
        if (taken)
            worker_->wake.notify_all();
    }
    return worker_->shown.image;
}

std::unique_ptr<MediaPlayer> FfmpegMediaPlayerFactory::open(const QUrl &url)
{
    return std::make_unique<FfmpegMediaPlayer>(url, clock_, audio_);
}

} // namespace qv::media
