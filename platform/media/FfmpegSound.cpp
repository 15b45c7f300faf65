/*
 * Plays one file's sound in step with a shared clock. A thread of its own decodes frames, runs
 * them through a filter graph that changes their tempo, and queues the result as blocks stamped
 * with media time. The playback stream's handler takes from that queue, working out which media
 * time is due from the anchor, the clock and the stream's latency, and dropping or holding back
 * sound to match. The anchor, the queue and a pending seek are shared under one lock, while gain,
 * mute and abort are atomics. A seek empties the queue at once and leaves the decoder and graph
 * for the thread to reset.
 */
#include "platform/media/FfmpegSound.h"

#include "platform/media/FfmpegStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qv::media {
namespace {

// The graph's output, the blocks and the playback stream all use this format. The filter chain
// spells out stereo as text, so a change to kChannels has to be made there too.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Decoded sound kept ahead of the stream, in frames of the output.
constexpr std::size_t kAheadFrames = kRate / 2;
// How far a chunk may start from its due media time before it is dropped or waited for.
constexpr double kHoldMs = 20;

// Output sound from one media time on, `msPerFrame` of media per output frame.
struct Block {
    double mediaMs = 0;
    double msPerFrame = 0;
    std::vector<std::int16_t> samples; // interleaved stereo
    std::size_t offsetFrames = 0;

    std::size_t framesLeft() const { return samples.size() / kChannels - offsetFrames; }
    // Media time of the next unplayed frame. With 480 frames used at rate 1 (1000/48000 ms each),
    // it is 10 ms past mediaMs.
    double frontMs() const { return mediaMs + static_cast<double>(offsetFrames) * msPerFrame; }
};

// Two atempo stages at the square root of the rate: each stage keeps pitch within 0.5 to 2.
double stageTempo(float rate)
{
    // Rate 4 gives 2 per stage and rate 0.25 gives 0.5; the clamp keeps both stages inside those
    // bounds.
    return std::sqrt(std::clamp(static_cast<double>(rate), 0.25, 4.0));
}

} // namespace

struct FfmpegSound::State {
    const MediaClock &clock;
    std::mutex lock;
    std::condition_variable wake;
    SoundAnchor anchor;
    std::optional<std::int64_t> seekTargetMs;
    double tempo = 1; // the rate the graph runs at
    std::deque<Block> blocks;
    // Equals the sum of framesLeft() over `blocks`; whoever changes one changes the other under
    // the same lock, as the thread decides by it whether to decode more.
    std::size_t bufferedFrames = 0;
    bool stop = false;
    std::atomic<bool> abort {false};
    std::atomic<float> gain {1};
    std::atomic<bool> muted {false};
    // The running stream, once it has started; its handler asks it for the latency.
    std::atomic<AudioStream *> stream {nullptr};
    std::thread thread;

    explicit State(const MediaClock &clock)
        : clock(clock)
    {}

    void run(const QUrl &url, std::shared_ptr<AudioSystem> audio);
    void fill(std::span<std::int16_t> chunk);
};

namespace {

// Demuxer, decoder and filter graph of one file's sound, on the sound's thread only.
class SoundDecoder {
public:
    explicit SoundDecoder(std::atomic<bool> &abort)
        : stream_(abort)
    {}
    ~SoundDecoder()
    {
        avfilter_graph_free(&graph_);
        av_frame_free(&filtered_);
    }

    // Whether the file opened and has sound.
    bool open(const QUrl &url)
    {
        // A value from open() is an error code, so a true result here means failure.
        if (stream_.open(url, AVMEDIA_TYPE_AUDIO) || !stream_.hasStream())
            return false;
        filtered_ = av_frame_alloc();
        return true;
    }

    // Rebuilds the graph, so nothing decoded before stays in it.
    bool build(double tempo)
    {
        // Freeing the graph also frees the filters in it, so source_ and sink_ dangle until they
        // are created again below.
        avfilter_graph_free(&graph_);
        graph_ = avfilter_graph_alloc();
        const AVCodecContext *codec = stream_.codec();
        AVChannelLayout layout {};
        // Some streams give just a channel count. The source filter is told its layout by name, so
        // the default layout for that count stands in.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, codec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &codec->ch_layout);
        char described[128] = {};
        av_channel_layout_describe(&layout, described, sizeof described);
        av_channel_layout_uninit(&layout);
        // The time base is one tick per input sample, which is the unit decodeOne() rescales
        // timestamps to; the two must stay the same.
        const QByteArray source =
            QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=%2:channel_layout=%3")
                .arg(codec->sample_rate)
                .arg(QString::fromUtf8(av_get_sample_fmt_name(codec->sample_fmt)), QString::fromUtf8(described))
                .toUtf8();
        if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", source.constData(), nullptr,
                                         graph_) < 0 ||
            avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_) <
                0)
            return false;
        const QByteArray chain = QStringLiteral("atempo=%1,atempo=%1,aformat=sample_fmts=s16:sample_rates=%2:"
                                                "channel_layouts=stereo")
                                     .arg(stageTempo(static_cast<float>(tempo)), 0, 'f', 6)
                                     .arg(kRate)
                                     .toUtf8();
        // The names are seen from outside the chain: `outputs` is the source's open end that feeds
        // the chain, `inputs` is the sink's end that receives from it.
        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        const bool parsed = avfilter_graph_parse_ptr(graph_, chain.constData(), &inputs, &outputs, nullptr) >= 0 &&
                            avfilter_graph_config(graph_, nullptr) >= 0;
        // Parsing may take over or leave entries in these lists and updates the pointers to match,
        // so both are freed whether or not it succeeded.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        return parsed;
    }

    // Tempo changes on the running graph: what it holds is kept.
    void setTempo(double tempo)
    {
        const QByteArray stage = QByteArray::number(stageTempo(static_cast<float>(tempo)), 'f', 6);
        // Addressed by filter name rather than by instance, the command reaches both atempo
        // stages, which keeps their product equal to the rate.
        avfilter_graph_send_command(graph_, "atempo", "tempo", stage.constData(), nullptr, 0, 0);
    }

    void seek(std::int64_t ms) { stream_.seek(ms); }
    bool ended() const { return stream_.ended(); }

    // Decodes the next frame into the graph; its media time in ms, or none at the end.
    std::optional<double> decodeOne()
    {
        // Comparing the state before and after next() finds the one call that reaches the end.
        // After that flush the graph takes no more frames, so decoding again after a seek needs
        // build() first.
        const bool wasEnded = stream_.ended();
        AVFrame *frame = stream_.next();
        if (!frame) {
            // At the end, what the graph holds is flushed once; nothing is left to refuse.
            if (!wasEnded && stream_.ended())
                av_buffersrc_add_frame(source_, nullptr);
            return std::nullopt;
        }
        const AVStream *stream = stream_.stream();
        const std::int64_t start = stream_.startTime();
        // A frame without a timestamp counts as the start of the file, which makes its media time
        // 0.
        const std::int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame->best_effort_timestamp;
        const double ms = static_cast<double>(pts - start) * av_q2d(stream->time_base) * 1000.0;
        frame->pts = av_rescale_q(pts - start, stream->time_base, AVRational {1, stream_.codec()->sample_rate});
        if (av_buffersrc_add_frame(source_, frame) < 0)
            av_frame_unref(frame); // a frame the graph refuses is skipped
        return ms;
    }

    // The graph's next output, interleaved stereo; empty when it has none now.
    std::vector<std::int16_t> pull()
    {
        // Needing more input, having reached the end and failing all come back negative, and all
        // end the caller's loop as an empty result.
        if (av_buffersink_get_frame(sink_, filtered_) < 0)
            return {};
        // The chain's aformat makes the output packed 16-bit, so both channels lie interleaved in
        // the first plane.
        const auto *data = reinterpret_cast<const std::int16_t *>(filtered_->data[0]);
        std::vector<std::int16_t> samples(data, data + static_cast<std::size_t>(filtered_->nb_samples) * kChannels);
        av_frame_unref(filtered_);
        return samples;
    }

private:
    FfmpegStreamDecoder stream_;
    AVFrame *filtered_ = nullptr;
    AVFilterGraph *graph_ = nullptr;
    AVFilterContext *source_ = nullptr;
    AVFilterContext *sink_ = nullptr;
};

} // namespace

void FfmpegSound::State::fill(std::span<std::int16_t> chunk)
{
    std::lock_guard guard(lock);
    // Returning here leaves the chunk as it was handed in and the queue untouched. After unmuting,
    // whatever the clock has passed meanwhile is dropped below.
    if (anchor.rate == 0 || seekTargetMs || muted)
        return;
    // The handler can run before run() has stored the stream; the latency then counts as zero.
    AudioStream *const playing = stream;
    const double aheadMs = playing ? static_cast<double>(playing->latency().count()) / 1000.0 : 0.0;
    // What is written now is heard a latency later, so that is added before scaling by the rate.
    // With an anchor at media 10000 and clock 5000, rate 2, clock now 5100 and 50 ms latency,
    // 10000 + (100 + 50) * 2 = 10300 ms is due.
    const double dueMs = static_cast<double>(anchor.mediaMs) +
                         (static_cast<double>(clock.nowMs() - anchor.clockMs) + aheadMs) * anchor.rate;
    // Sound the clock has passed is dropped; sound not yet due waits.
    while (!blocks.empty() && blocks.front().frontMs() < dueMs - kHoldMs * anchor.rate) {
        Block &front = blocks.front();
        // At rate 1, a front 30 ms late is about 1440 frames behind. A block of 1024 frames goes
        // entirely, and the next one starts some 8.7 ms late, within the tolerance, so the loop
        // ends.
        const auto late = static_cast<std::size_t>((dueMs - front.frontMs()) / front.msPerFrame);
        const std::size_t dropped = std::min(late, front.framesLeft());
        front.offsetFrames += dropped;
        bufferedFrames -= dropped;
        if (front.framesLeft() == 0)
            blocks.pop_front();
        else
            break;
    }
    // The tolerance is scaled by the rate because it is meant in clock time: 20 ms at rate 2 is 40
    // ms of media.
    if (blocks.empty() || blocks.front().frontMs() > dueMs + kHoldMs * anchor.rate) {
        // Dropping may have made room, so the thread is woken even though nothing is played.
        wake.notify_all();
        return;
    }
    const float volume = gain;
    std::size_t at = 0;
    // `at` counts samples, not frames, and a chunk may span several blocks. Its length must be a
    // multiple of kChannels, or the last step could not advance.
    while (at < chunk.size() && !blocks.empty()) {
        Block &front = blocks.front();
        const std::size_t frames = std::min(front.framesLeft(), (chunk.size() - at) / kChannels);
        const std::int16_t *from = front.samples.data() + front.offsetFrames * kChannels;
        // The gain stays within 0 to 1, so the rounded product fits 16 bits.
        for (std::size_t i = 0; i < frames * kChannels; ++i)
            chunk[at + i] = static_cast<std::int16_t>(std::lround(from[i] * volume));
        at += frames * kChannels;
        front.offsetFrames += frames;
        bufferedFrames -= frames;
        if (front.framesLeft() == 0)
            blocks.pop_front();
    }
    wake.notify_all();
}

void FfmpegSound::State::run(const QUrl &url, std::shared_ptr<AudioSystem> audio)
{
    SoundDecoder decoder(abort);
    if (!decoder.open(url))
        return;
    double tempo = 1;
    {
        std::lock_guard guard(lock);
        tempo = this->tempo;
    }
    if (!decoder.build(tempo))
        return;
    Result<std::unique_ptr<AudioStream>> started = audio->startPlayback(
        QString(), AudioFormat {kRate, kChannels}, [this](std::span<std::int16_t> chunk) { fill(chunk); });
    if (!started)
        return;
    // Declared before `held` so that it is destroyed after it: the lock is released first, and a
    // handler waiting in fill() can finish while the stream shuts down.
    const std::unique_ptr<AudioStream> playback = std::move(started).value();
    stream = playback.get();
    std::optional<double> nextMediaMs;
    std::unique_lock held(lock);
    while (!stop) {
        // The timeout just bounds the sleep; a wake with nothing to do passes the checks below and
        // waits again.
        wake.wait_for(held, std::chrono::milliseconds(50), [&] {
            return stop || seekTargetMs || this->tempo != tempo || (!decoder.ended() && bufferedFrames < kAheadFrames);
        });
        if (stop)
            break;
        if (seekTargetMs) {
            const std::int64_t target = *seekTargetMs;
            // Cleared before unlocking, so a seek arriving while the decoder works sets it anew
            // and is picked up on the next turn.
            seekTargetMs.reset();
            tempo = this->tempo;
            held.unlock();
            decoder.seek(target);
            decoder.build(tempo);
            nextMediaMs.reset();
            held.lock();
            continue;
        }
        if (this->tempo != tempo) {
            tempo = this->tempo;
            decoder.setTempo(tempo);
        }
        if (decoder.ended() || bufferedFrames >= kAheadFrames)
            continue;
        // Decoding runs unlocked so that fill() and the main thread don't wait for it.
        held.unlock();
        const std::optional<double> decodedMs = decoder.decodeOne();
        // Only the first frame after a start or seek sets the media time; later blocks continue
        // from the output frames counted so far, so the graph's own delay doesn't matter here.
        if (decodedMs && !nextMediaMs)
            nextMediaMs = *decodedMs;
        std::vector<Block> out;
        for (std::vector<std::int16_t> samples = decoder.pull(); !samples.empty(); samples = decoder.pull()) {
            // At tempo 2 a frame covers 2 * 1000 / 48000, about 0.0417 ms of media, so 1024 frames
            // advance nextMediaMs by about 42.7 ms. Queued blocks keep their own value when the
            // tempo changes.
            Block block {nextMediaMs.value_or(0), tempo * 1000.0 / kRate, std::move(samples), 0};
            nextMediaMs = block.mediaMs + static_cast<double>(block.framesLeft()) * block.msPerFrame;
            out.push_back(std::move(block));
        }
        held.lock();
        if (seekTargetMs)
            continue; // decoded before the seek: dropped
        for (Block &block : out) {
            bufferedFrames += block.framesLeft();
            blocks.push_back(std::move(block));
        }
    }
    // The stream goes before the state it fills from; no handler runs once it is gone.
    stream = nullptr;
}

FfmpegSound::FfmpegSound(const QUrl &url, const MediaClock &clock, const std::shared_ptr<AudioSystem> &audio)
    : state_(std::make_shared<State>(clock))
{
    // The thread holds a plain pointer to the state, which is valid because the destructor joins
    // it before letting go.
    state_->thread = std::thread([state = state_.get(), url, audio] { state->run(url, audio); });
}

FfmpegSound::~FfmpegSound()
{
    {
        // Setting the flag under the lock keeps the thread from missing it between testing its
        // condition and falling asleep.
        std::lock_guard guard(state_->lock);
        state_->stop = true;
    }
    state_->abort = true;
    state_->wake.notify_all();
    state_->thread.join();
}

void FfmpegSound::follow(const SoundAnchor &anchor, bool seeked)
{
    {
        std::lock_guard guard(state_->lock);
        state_->anchor = anchor;
        // A pause leaves the tempo alone, so resuming at the same rate sends no command to the
        // graph.
        if (anchor.rate > 0)
            state_->tempo = std::clamp(static_cast<double>(anchor.rate), 0.25, 4.0);
        if (seeked) {
            // Set together with the new anchor and the emptied queue under one lock, so no chunk
            // can play old sound against the new position.
            state_->seekTargetMs = anchor.mediaMs;
            state_->blocks.clear();
            state_->bufferedFrames = 0;
        }
    }
    state_->wake.notify_all();
}

void FfmpegSound::setVolume(float volume)
{
    state_->gain = std::clamp(volume, 0.0F, 1.0F);
}

void FfmpegSound::setMuted(bool muted)
{
    state_->muted = muted;
}

} // namespace qv::media
