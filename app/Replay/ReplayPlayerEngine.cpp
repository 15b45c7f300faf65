/*
 * Plays all tiles of a replay in step. With a timeline, a repeating tick reads the shared clock,
 * picks the segment for that position in each tile, opens its players, and corrects them when they
 * drift. Without one, each tile runs on its own and the tick only watches loading and the end.
 * User commands change the shared state (position, rate, playing, scrubbing) and mostly run a tick
 * at once instead of waiting for the timer. Players are polled, so inspectPlayers must see one
 * ready before its pending seek is carried out.
 */
#include "app/Replay/ReplayPlayerEngine.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Replay/ReplayMediaFailureText.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/media/FfmpegMediaPlayer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace ReplayTimelineLogic;
using qv::media::MediaPlayer;
using qv::media::MediaStatus;

namespace {

const QString kPage = QStringLiteral("replay_player");

// Seconds to whole milliseconds; what is not finite (or, for lengths, not positive) counts as 0.
std::int64_t timeMs(double seconds)
{
    return std::isfinite(seconds) ? static_cast<std::int64_t>(seconds * 1000.0) : 0;
}

std::int64_t lengthMs(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds * 1000.0) : 0;
}

// Only web addresses are opened, so a payload cannot point the player at local files or devices.
std::optional<QUrl> mediaUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Media links are signed: their queries stay out of logs and reports.
QString withoutQueries(const QString &text)
{
    // The first group keeps everything up to the question mark, and the match ends at white space
    // or a hash, so v.mp4?sig=1#t at the end of a link becomes v.mp4#t and the words around it
    // stay.
    static const QRegularExpression query(QStringLiteral(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)\?[^\s#]*)"));
    return QString(text).replace(query, QStringLiteral("\\1"));
}

} // namespace

ReplayEngineServices ReplayEngineServices::live()
{
    // Made on the first call and kept for the life of the process, so each engine made with live
    // services shares it.
    static qv::media::FfmpegMediaPlayerFactory players(qv::SystemClock::shared(), qv::AudioSystem::create());
    return {qv::SystemClock::shared(), qv::QtScheduler::shared(), players, quorvaneDebugLog,
            [](ErrorCategory category, const QString &message, const QString &exceptionType, const QString &page,
               const qv::json::Json &context) {
                ErrorReporter::shared().enqueue(category, message, exceptionType, QString(), page, context);
            }};
}

ReplayPlayerEngine::ReplayPlayerEngine(ReplayEngineServices services, ReplayPayload payload, QString preferredAudioRole,
                                       bool previewMode, std::shared_ptr<ReplayClock> clock)
    : services_(std::move(services))
    , payload_(std::move(payload))
    , previewMode_(previewMode)
    , preferredAudioTileRole_(std::move(preferredAudioRole))
{
    // No timeline means there is no common zero, so recording starts are not shifted and each tile
    // is played on its own.
    independent_ = !payload_.timeline.has_value();
    zeroAtMs_ = independent_ ? 0 : payload_.timeline->zeroAtMs;
    for (const ReplayTile &tile : payload_.tiles)
        tiles_.push_back(std::make_unique<ReplayTileState>(tile, zeroAtMs_));
    if (!independent_) {
        const std::optional<std::int64_t> duration = payload_.timeline->durationMs;
        // The length is at least one second: a duration of 640 or none at all gives 1000.
        totalMs_ = duration && *duration >= 1000 ? *duration : 1000;
    }
    clock_ = clock ? std::move(clock) : std::make_shared<ReplayClock>(ReplayClock::on(services_.clock));
    audioRole_ = defaultAudioRole();
    applyVolumes();
    if (previewMode_) {
        // A preview stands still at two fifths of the length, 24000 of 60000. It returns before
        // schedule, so no timer runs, and attach opens no players for it. playing_ is set directly
        // because play would start the clock.
        positionMs_ = totalMs_ > 0 ? totalMs_ * 2 / 5 : 0;
        clock_->seek(positionMs_);
        playing_ = true;
        tick();
        return;
    }
    schedule();
}

// Arms a single shot that arms the next one. The weak reference lets a shot that fires after the
// engine is gone do nothing.
void ReplayPlayerEngine::schedule()
{
    timer_ = services_.scheduler.after(kTick, qv::mainExecutor(), [engine = qv::WeakRef<ReplayPlayerEngine>(this)] {
        if (!engine || engine->disposed_)
            return;
        // Armed before the tick because the tick calls onUpdate, and the owner may dispose of the
        // engine there; dispose then finds the new timer and cancels it.
        engine->schedule();
        engine->tick();
    });
}

void ReplayPlayerEngine::notify()
{
    if (onUpdate)
        onUpdate();
}

// If several tiles share a role, the first one stands for it. Null when there is none.
ReplayTileState *ReplayPlayerEngine::firstTile(const QString &role) const
{
    for (const auto &tile : tiles_) {
        if (tile->runtime.tile.role == role)
            return tile.get();
    }
    return nullptr;
}

std::optional<QString> ReplayPlayerEngine::defaultAudioRole() const
{
    QStringList candidates {preferredAudioTileRole_, QStringLiteral("host"), QStringLiteral("participant"),
                            QStringLiteral("screen")};
    // Keeps the first occurrence, so a preferred "screen" gives the order screen, host,
    // participant.
    candidates.removeDuplicates();
    for (const QString &role : candidates) {
        const ReplayTileState *tile = firstTile(role);
        if (!tile)
            continue;
        for (const SegRuntime &seg : tile->runtime.segments) {
            const std::optional<ReplayVariant> main = mainVariant(seg);
            // One segment whose main variant is not "raw" is enough for the tile to qualify. If no
            // candidate does, the result is empty and applyVolumes mutes every tile.
            if (main && main->kind != QLatin1String("raw"))
                return role;
        }
    }
    return std::nullopt;
}

void ReplayPlayerEngine::applyVolumes()
{
    for (const auto &tile : tiles_) {
        // Sound comes from the chosen role alone. The main and the audio player of a tile get the
        // same volume.
        const float volume = audioRole_ && *audioRole_ == tile->runtime.tile.role ? 1.0F : 0.0F;
        for (MediaPlayer *player : {tile->mainPlayer.get(), tile->audioPlayer.get()}) {
            if (!player)
                continue;
            player->setVolume(volume);
            player->setMuted(volume == 0);
        }
    }
}

void ReplayPlayerEngine::applyPlayState()
{
    for (const auto &tile : tiles_)
        applyPlayState(*tile);
}

// Brings the players of one tile in line with the flags; it decides nothing about position. On the
// timeline a tile runs only if the replay plays and syncTile has marked the tile active, while
// without a timeline the tile's own playing flag decides.
void ReplayPlayerEngine::applyPlayState(ReplayTileState &tile)
{
    MediaPlayer *main = tile.mainPlayer.get();
    MediaPlayer *audio = tile.audioPlayer.get();
    if (!main)
        return;
    if (independent_) {
        for (MediaPlayer *player : {main, audio}) {
            if (player && tile.playing)
                player->playImmediately(rate_);
            else if (player)
                player->pause();
        }
        return;
    }
    const bool run = playing_ && tile.active;
    // Starting only from rate 0 matters because this runs at each tick: a repeated playImmediately
    // would undo the speed that mediaSync has adjusted.
    if (run && tile.prepared && !tile.mainHeld && main->rate() == 0)
        main->playImmediately(rate_);
    else if ((!run || tile.mainHeld) && main->rate() != 0)
        main->pause();
    // mainHeld is not consulted here: the sound goes on while the picture waits or has ended.
    if (audio && run && tile.audioPrepared && audio->rate() == 0)
        audio->playImmediately(rate_);
    else if (audio && !run && audio->rate() != 0)
        audio->pause();
}

void ReplayPlayerEngine::releasePlayers(ReplayTileState &tile)
{
    for (MediaPlayer *player : {tile.mainPlayer.get(), tile.audioPlayer.get()}) {
        if (player)
            player->pause();
    }
    // The layer must let go of the player before the player is destroyed below.
    if (qv::media::VideoLayer *layer = tile.mainLayer.get())
        layer->setPlayer(nullptr);
    tile.mainPlayer.reset();
    tile.audioPlayer.reset();
    // The attached key and addresses are left as they were; attach overwrites them when it opens
    // the next players.
    tile.prepared = tile.audioPrepared = tile.seeking = false;
}

// Replaces the tile's players with those for the given variants. The old ones go first, even when
// there is nothing to open, so a tile does not hold the players of two segments at once.
void ReplayPlayerEngine::attach(ReplayTileState &tile, SegRuntime &seg, const std::optional<ReplayVariant> &main,
                                const std::optional<ReplayVariant> &audio)
{
    releasePlayers(tile);
    if (!main || previewMode_)
        return;
    // Moves the recording start from the calendar to the timeline: with zero at 1000000 and a
    // start of 1004000 the anchor is 4000.
    seg.anchorRecStartMs = main->recStartMs ? std::optional<std::int64_t>(*main->recStartMs - zeroAtMs_) : std::nullopt;
    seg.activeUrl = main->viewUrl;
    seg.activeAudioUrl = audio ? audio->viewUrl : QString();
    // Records what the players belong to; attachedSegment uses the key to credit lengths and
    // failures to the right segment.
    tile.attachedKey = seg.seg.key;
    tile.attachedMainUrl = main->viewUrl;
    tile.attachedAudioUrl = audio ? audio->viewUrl : QString();
    tile.prepared = tile.audioPrepared = false;
    // The seek waits here until inspectPlayers finds the player ready. A negative wanted position
    // means there is nothing to seek to.
    tile.pendingSeekMs = tile.wantMs >= 0 ? std::optional<std::int64_t>(tile.wantMs) : std::nullopt;
    tile.audioPendingSeekMs = tile.audioWantMs >= 0 ? std::optional<std::int64_t>(tile.audioWantMs) : std::nullopt;
    if (const std::optional<QUrl> url = mediaUrl(main->viewUrl)) {
        tile.mainPlayer = services_.players.open(*url);
        if (qv::media::VideoLayer *layer = tile.mainLayer.get())
            layer->setPlayer(tile.mainPlayer.get());
    }
    if (audio) {
        if (const std::optional<QUrl> url = mediaUrl(audio->viewUrl))
            tile.audioPlayer = services_.players.open(*url);
    }
    // The new players have not been given a volume yet, so the chosen role is applied again.
    applyVolumes();
}

void ReplayPlayerEngine::attachFirstPlayable(ReplayTileState &tile)
{
    // A segment that failed is not opened again, or a broken file would be retried every tick.
    for (SegRuntime &seg : tile.runtime.segments) {
        if (!seg.playable() || seg.failed)
            continue;
        const std::optional<ReplayVariant> main = mainVariant(seg);
        attach(tile, seg, main, companionAudio(seg, main));
        return;
    }
}

// Does nothing while a main player exists. After a failure releasePlayers has cleared it and the
// segment is marked failed, so the next call moves on to the next playable segment.
void ReplayPlayerEngine::ensureAttached(ReplayTileState &tile)
{
    if (!tile.mainPlayer)
        attachFirstPlayable(tile);
}

// Null when no segment has the attached key, and also after pickVariant has cleared the key.
SegRuntime *ReplayPlayerEngine::attachedSegment(ReplayTileState &tile)
{
    for (SegRuntime &seg : tile.runtime.segments) {
        if (!tile.attachedKey.isEmpty() && seg.seg.key == tile.attachedKey)
            return &seg;
    }
    return nullptr;
}

// The completion may arrive after the tile is gone, hence the weak reference. It clears seeking
// whatever the result, or a seek that did not finish would keep mediaSync from correcting the tile
// again.
void ReplayPlayerEngine::seekPlayer(ReplayTileState &tile, MediaPlayer &player, std::int64_t ms)
{
    player.seek(ms, [state = qv::WeakRef<ReplayTileState>(&tile)](bool) {
        if (ReplayTileState *alive = state.get())
            alive->seeking = false;
    });
}

void ReplayPlayerEngine::reportFailure(const ReplayTileState &tile, const char *exceptionType, const QString &message)
{
    if (!services_.report)
        return;
    const qv::json::Json context {{"roomId", payload_.roomId.toStdString()},
                                  {"role", tile.runtime.tile.role.toStdString()}};
    services_.report(ErrorCategory::playback, message, QString::fromLatin1(exceptionType), kPage, context);
}

// Watches each player until it is ready or has failed; a prepared player is not looked at again.
// Returns true only if the main player failed and its segment is known, which tells tick to leave
// the failure text alone for this round.
bool ReplayPlayerEngine::inspectPlayers(ReplayTileState &tile)
{
    // Durations and failures belong to the segment the players were made for.
    SegRuntime *seg = attachedSegment(tile);
    const QString &role = tile.runtime.tile.role;
    const bool runs = independent_ ? tile.playing : playing_ && tile.active;
    if (MediaPlayer *main = tile.mainPlayer.get(); main && !tile.prepared) {
        if (main->status() == MediaStatus::failed) {
            // The tile says it in Chinese; the log and the report keep the library's own words.
            const QString msg = replayMediaFailureText(main->failure()).value_or(QStringLiteral("播放出错"));
            const QString said = withoutQueries(main->errorText());
            // The player's own words go to the log and the report; if there are none, the Chinese
            // sentence is used there too.
            const QString reason = said.isEmpty() ? msg : said;
            tile.errorNote = msg;
            if (seg) {
                seg->failed = true;
                seg->failureReason = msg;
            }
            // Destroys the main player, so its failure and error text had to be read above.
            releasePlayers(tile);
            tile.statusText = QStringLiteral("放不出来");
            tile.placeholder = QStringLiteral("这一路暂时放不出来:") + msg;
            if (services_.log)
                services_.log(QStringLiteral("replay: 这一路放不出来 role=") + role + QStringLiteral(" 原因=") +
                              reason);
            reportFailure(tile, "ReplayMediaError",
                          QStringLiteral("回放画面放不出来(role=") + role + QStringLiteral("): ") + reason);
            return seg != nullptr;
        }
        if (main->status() == MediaStatus::readyToPlay) {
            tile.prepared = true;
            tile.seeking = false;
            const std::int64_t d = lengthMs(main->durationSeconds());
            if (seg) {
                // Here the length is stored as it is for an audio recording or without a timeline.
                // Other recordings go through applyDuration instead.
                const std::optional<ReplayVariant> variant = mainVariant(*seg);
                if (independent_ || (variant && variant->kind == QLatin1String("audio")))
                    seg->mediaMs = d;
                else
                    applyDuration(*seg, d);
            }
            if (tile.pendingSeekMs) {
                // Carries out the seek parked while the player was loading, never to a point
                // before the start.
                seekPlayer(tile, *main, std::max<std::int64_t>(*tile.pendingSeekMs, 0));
                tile.pendingSeekMs.reset();
            }
            if (runs)
                main->playImmediately(rate_);
        }
    }
    if (MediaPlayer *audio = tile.audioPlayer.get(); audio && !tile.audioPrepared) {
        if (audio->status() == MediaStatus::failed) {
            const QString msg = replayMediaFailureText(audio->failure()).value_or(QStringLiteral("音频轨放不出来"));
            const QString said = withoutQueries(audio->errorText());
            tile.errorNote = msg;
            audio->pause();
            // Only the sound is lost: the main player stays, and the function still returns false
            // so that the tile keeps being synchronised.
            tile.audioPlayer.reset();
            reportFailure(tile, "ReplayAudioError",
                          QStringLiteral("回放音频放不出来(role=") + role + QStringLiteral("): ") +
                              (said.isEmpty() ? msg : said));
        } else if (audio->status() == MediaStatus::readyToPlay) {
            tile.audioPrepared = true;
            if (seg)
                seg->audioMs = lengthMs(audio->durationSeconds());
            if (tile.audioPendingSeekMs) {
                seekPlayer(tile, *audio, std::max<std::int64_t>(*tile.audioPendingSeekMs, 0));
                tile.audioPendingSeekMs.reset();
            }
            if (runs)
                audio->playImmediately(rate_);
        }
    }
    return false;
}

// One round of the engine. The order matters: first the position is settled, then each tile picks
// a segment, opens players if needed, checks their loading, and is synchronised; the owner is told
// last.
void ReplayPlayerEngine::tick()
{
    if (disposed_)
        return;
    if (independent_) {
        tickIndependent();
        notify();
        return;
    }
    // While the user drags, scrub sets the position, so neither the clock nor the players are
    // consulted until the drag ends.
    if (scrubbing_) {
        notify();
        return;
    }
    if (playing_ && !previewMode_) {
        const std::int64_t p = clock_->positionMs();
        if (totalMs_ > 0 && p > totalMs_) {
            // Set before pause, which notifies the owner, so the end position is what gets shown.
            // The loop below then runs with playing_ already false.
            positionMs_ = totalMs_;
            pause();
        } else {
            positionMs_ = p;
        }
    }
    for (const auto &owned : tiles_) {
        ReplayTileState &tile = *owned;
        TileRuntime &runtime = tile.runtime;
        if (!runtime.hasPlayable()) {
            tile.playing = false;
            for (MediaPlayer *player : {tile.mainPlayer.get(), tile.audioPlayer.get()}) {
                if (player)
                    player->pause();
            }
            continue;
        }
        // Finds the segment covering the position; if there is none, the neighbours in the pick
        // serve describeEmptyState.
        const SegmentPick pick = pickSegment(runtime.segments, positionMs_);
        if (pick.segment && pick.segment->playable()) {
            SegRuntime &seg = *pick.segment;
            const std::optional<ReplayVariant> main = mainVariant(seg);
            const std::optional<ReplayVariant> audio = companionAudio(seg, main);
            // Opened only when the segment or its variants differ from what is attached; otherwise
            // each tick would load the media anew.
            if (!tile.isAttached(seg, main, audio))
                attach(tile, seg, main, audio);
            const bool failed = inspectPlayers(tile);
            runtime.activeIndex = pick.index;
            // Synchronising after a failure would overwrite the status and placeholder just set.
            if (!failed)
                syncTile(tile, seg, main, audio, positionMs_);
            continue;
        }
        tile.playing = false;
        for (MediaPlayer *player : {tile.mainPlayer.get(), tile.audioPlayer.get()}) {
            if (player)
                player->pause();
        }
        // With no active segment, pickVariant has nothing to act on and returns early.
        runtime.activeIndex = -1;
        tile.active = false;
        const SegRuntime *firstFailed = nullptr;
        bool anyPlayable = false;
        bool allFailed = true;
        for (const SegRuntime &seg : runtime.segments) {
            if (!seg.playable())
                continue;
            anyPlayable = true;
            // Stays true only if every playable segment has failed. A single one that has not is
            // enough for the tile to be described by its place in time instead.
            allFailed = allFailed && seg.failed;
            if (seg.failed && !firstFailed)
                firstFailed = &seg;
        }
        if (anyPlayable && allFailed) {
            tile.statusText = QStringLiteral("放不出来");
            tile.placeholder = QStringLiteral("这一路暂时放不出来");
            if (firstFailed && !firstFailed->failureReason.isEmpty())
                tile.placeholder += QStringLiteral(":") + firstFailed->failureReason;
        } else {
            describeEmptyState(tile, pick);
        }
    }
    notify();
}

// Works out where in its media the tile should be at time t, writes the tile's texts, and then
// seeks, holds or runs its players.
void ReplayPlayerEngine::syncTile(ReplayTileState &tile, SegRuntime &seg, const std::optional<ReplayVariant> &main,
                                  const std::optional<ReplayVariant> &audio, std::int64_t t)
{
    const std::optional<std::int64_t> ms = mediaStartMs(seg, main);
    // At t 65000 a recording that starts at 60000 should be at 5000, and at t 58000 it is at
    // -2000. Negative means not begun, and -1 also stands for an unknown start.
    tile.wantMs = ms ? t - *ms : -1;
    const std::optional<std::int64_t> ams = audio ? mediaStartMs(seg, audio) : std::nullopt;
    tile.audioWantMs = ams ? t - *ams : -1;

    if (const std::optional<ReplayVariant> partial = partialVariant(&seg, main)) {
        // The percentage is shown only while an upload is running and its expected size is known.
        tile.shortNote =
            partial->uploadState == QLatin1String("uploading") && partial->expectedSize > 0
                ? QStringLiteral("这一路还没传完 · 已到 ") + QString::number(partial->progress) + QStringLiteral("%")
                : QStringLiteral("这一路还没传完(客户端已声明这份文件)");
    } else {
        tile.shortNote.clear();
    }
    if (seg.headAligned)
        tile.offsetNote = QStringLiteral("按录制起点 · ") + replayFmtClock(ms.value_or(0));
    else if (seg.tailAligned)
        tile.offsetNote = QStringLiteral("按结束对齐 · ") + replayFmtClock(ms.value_or(0));
    else
        tile.offsetNote.clear();

    // The end has 200 ms of tolerance: media of 10000 counts as ended once more than 10200 is
    // wanted. A length of 0 is still unknown and does not count as ended.
    const bool videoEnded = seg.mediaMs > 0 && seg.mediaMs + 200 < tile.wantMs;
    const bool videoBefore = tile.wantMs < 0;
    const bool audioStarted = audio && tile.audioWantMs >= 0;
    const bool audioEnded = audioStarted && seg.audioMs > 0 && seg.audioMs + 200 < tile.audioWantMs;
    enum class State { notStarted, ended, active } state = State::active;
    // Until separate audio has begun, the picture alone decides. Once it has, the tile stays
    // active as long as the audio has not ended: with 10000 of video and 30000 of audio, both
    // begun together, position 15000 is still active.
    if (!audioStarted)
        state = videoBefore ? State::notStarted : videoEnded ? State::ended : State::active;
    else if (seg.audioMs > 0 && videoBefore && audioEnded)
        state = State::notStarted;
    else if (seg.audioMs > 0 && videoEnded && audioEnded)
        state = State::ended;

    // Pauses the players but keeps them open, so that moving back into the segment needs no new
    // load.
    auto stopTile = [&](const QString &status, const QString &placeholder) {
        tile.playing = false;
        for (MediaPlayer *player : {tile.mainPlayer.get(), tile.audioPlayer.get()}) {
            if (player)
                player->pause();
        }
        tile.active = false;
        tile.mainHeld = false;
        tile.statusText = status;
        tile.placeholder = placeholder;
    };
    if (state == State::notStarted) {
        stopTile(QStringLiteral("未开始"), QStringLiteral("这一路还没开始 · 从 ") + replayFmtClock(ms.value_or(0)) +
                                               QStringLiteral(" 起才有画面"));
        return;
    }
    if (state == State::ended) {
        stopTile(QStringLiteral("已结束"), QStringLiteral("这一路已经播完"));
        return;
    }
    tile.active = true;
    tile.playing = playing_;
    tile.errorNote.clear();
    tile.statusText = playing_ ? QStringLiteral("播放中") : QStringLiteral("就绪");
    tile.placeholder.clear();

    // The tile is active for its sound although the picture has not begun or is over, so the main
    // player is held still.
    tile.mainHeld = videoBefore || videoEnded;
    if (MediaPlayer *player = tile.mainPlayer.get(); player && tile.prepared) {
        if (tile.mainHeld) {
            if (tile.playing)
                player->pause();
        } else {
            mediaSync(tile, *player, tile.wantMs);
        }
    } else if (tile.wantMs >= 0) {
        // Refreshed at each tick while loading, so the player starts at the position of the moment
        // it becomes ready and not at the one from when it was opened.
        tile.pendingSeekMs = tile.wantMs;
    }

    if (MediaPlayer *player = tile.audioPlayer.get()) {
        if (audio && !tile.audioPrepared) {
            if (tile.audioWantMs >= 0)
                tile.audioPendingSeekMs = tile.audioWantMs;
        } else if (audio && tile.audioWantMs >= 0 && !audioEnded) {
            mediaSync(tile, *player, tile.audioWantMs);
        }
    } else if (audio && tile.audioWantMs >= 0) {
        tile.audioPendingSeekMs = tile.audioWantMs;
    }
    // Comes last because it reads active and mainHeld as set above, and starts a main player again
    // once it is no longer held.
    applyPlayState(tile);
}

// Compares the player's position with the wanted one, w, and chooses by the distance: up to 300 ms
// the speed is left alone, up to 1200 ms it is adjusted while playing, and beyond that the player
// seeks, even when paused.
void ReplayPlayerEngine::mediaSync(ReplayTileState &tile, MediaPlayer &player, std::int64_t w)
{
    const std::int64_t c = timeMs(player.currentTimeSeconds());
    if (playing_ && player.rate() == 0)
        player.playImmediately(rate_);
    else if (!playing_ && player.rate() != 0)
        player.pause();
    // During a seek the current time says nothing useful about drift. Both players of a tile share
    // this flag, so a seek in one also suspends the correction of the other.
    if (tile.seeking)
        return;
    const float d = std::fabs(static_cast<float>(c - w));
    if (d > 1200) {
        tile.seeking = true;
        seekPlayer(tile, player, w);
    } else if (d > 300 && playing_) {
        // 1 % of speed per 100 ms of drift: slower when ahead, faster when behind.
        const float nudged = rate_ * (1.0F + static_cast<float>(c - w) / -10000.0F);
        player.setRate(std::min(4.0F, std::max(0.25F, nudged)));
    }
}

// Chooses the text for a tile with nothing at this position. A pending upload in the neighbouring
// segment comes first, then a segment still to come, and otherwise the tile is described as over.
void ReplayPlayerEngine::describeEmptyState(ReplayTileState &tile, const SegmentPick &pick)
{
    tile.playing = false;
    // The previous segment is preferred; the next one is looked at only when there is none before.
    if (const SegRuntime *looked = pick.previous ? pick.previous : pick.next) {
        for (const ReplayVariant &v : looked->seg.variants) {
            if (v.uploadState.isEmpty() || v.uploadState == QLatin1String("complete"))
                continue;
            const bool uploading = v.uploadState == QLatin1String("uploading");
            tile.statusText = uploading ? QStringLiteral("补传中") : QStringLiteral("待补传");
            tile.placeholder =
                uploading && v.expectedSize > 0
                    ? QStringLiteral("这一路正在补传 · ") + QString::number(v.progress) + QStringLiteral("%")
                    : QStringLiteral("这一路的内容还没传上来(客户端声明有这份文件)");
            return;
        }
    }
    if (pick.next) {
        tile.statusText = QStringLiteral("未开始");
        // A segment starting at 90000 seen from 60000 is announced as 30000 ms away.
        const std::optional<std::int64_t> s = pickStartMs(*pick.next);
        tile.placeholder =
            s ? QStringLiteral("这一路还没开始 · ") + replayFmtClock(*s - positionMs_) + QStringLiteral(" 后开始")
              : QStringLiteral("这一路还没开始");
        return;
    }
    tile.statusText = QStringLiteral("已结束");
    tile.placeholder = QStringLiteral("这一路已经播完");
}

// Gives each tile its own position, taken from its main player instead of the clock.
void ReplayPlayerEngine::tickIndependent()
{
    for (const auto &owned : tiles_) {
        ReplayTileState &tile = *owned;
        ensureAttached(tile);
        if (!tile.mainPlayer)
            continue;
        // The load watch without the timeline: readiness, the media length and failures.
        inspectPlayers(tile);
        // Read again because inspectPlayers destroys the player when loading has failed.
        MediaPlayer *main = tile.mainPlayer.get();
        if (!main || !tile.prepared)
            continue;
        tile.localPositionMs = timeMs(main->currentTimeSeconds());
        const std::int64_t d = lengthMs(main->durationSeconds());
        // The last 200 ms count as the end, so 60000 of media stops from 59800 on. An unknown
        // length, 0, does not stop it.
        if (tile.playing && d > 0 && tile.localPositionMs >= d - 200) {
            tile.playing = false;
            main->pause();
            if (tile.audioPlayer)
                tile.audioPlayer->pause();
        }
    }
}

void ReplayPlayerEngine::play()
{
    if (independent_) {
        playing_ = true;
        // Opens what is missing, then lets each tile follow its own playing flag.
        for (const auto &tile : tiles_)
            ensureAttached(*tile);
        applyPlayState();
        notify();
        return;
    }
    // Playing from the very end starts over; otherwise the clock would pass the end at once and
    // tick would pause again.
    if (totalMs_ > 0 && positionMs_ >= totalMs_)
        positionMs_ = 0;
    // The clock takes over the engine's position before it starts, because tick reads the position
    // back from it.
    clock_->seek(positionMs_);
    clock_->start();
    playing_ = true;
    tick();
}

void ReplayPlayerEngine::pause()
{
    // Cleared before applyPlayState, which reads it to decide that timeline tiles must stop.
    playing_ = false;
    if (!independent_)
        clock_->stop();
    applyPlayState();
    notify();
}

// Jumps in one step, limited to the range from 0 to the length. The owner sees the new position
// before the players are touched.
void ReplayPlayerEngine::seekToAndSync(std::int64_t ms)
{
    positionMs_ = std::max<std::int64_t>(ms, 0);
    if (totalMs_ > 0)
        positionMs_ = std::min(positionMs_, totalMs_);
    notify();
    // A tick during a scrub returns early, so the flag has to be cleared for the jump to reach the
    // players.
    scrubbing_ = false;
    if (!independent_)
        clock_->seek(positionMs_);
    tick();
}

void ReplayPlayerEngine::pickVariant(const QString &role, const QString &kind)
{
    ReplayTileState *tile = firstTile(role);
    if (!tile)
        return;
    const int index = tile->runtime.activeIndex;
    // Covers the -1 that tick stores when no segment is active.
    if (index < 0 || index >= static_cast<int>(tile->runtime.segments.size()))
        return;
    SegRuntime &seg = tile->runtime.segments[static_cast<std::size_t>(index)];
    if (seg.pickedKind == kind)
        return;
    seg.pickedKind = kind;
    // The present players no longer count as belonging to this segment, so their lengths and
    // failures are not credited to the newly picked variant.
    tile->attachedKey.clear();
    // Set ahead of the tick because attach turns it into the pending seek: at position 65000 a
    // variant starting at 62000 should open at 3000.
    tile->wantMs = positionMs_ - mediaStartMs(seg, mainVariant(seg)).value_or(0);
    tick();
}

void ReplayPlayerEngine::toggleTile(const QString &role)
{
    ReplayTileState *tile = firstTile(role);
    if (!tile)
        return;
    ensureAttached(*tile);
    if (tile->playing) {
        for (MediaPlayer *player : {tile->mainPlayer.get(), tile->audioPlayer.get()}) {
            if (player)
                player->pause();
        }
        tile->playing = false;
    } else {
        // Set before applyPlayState, which reads it for tiles without a timeline.
        tile->playing = true;
        applyPlayState(*tile);
    }
    notify();
}

void ReplayPlayerEngine::setLayer(const QString &role, qv::media::VideoLayer *layer)
{
    ReplayTileState *tile = firstTile(role);
    if (!tile)
        return;
    tile->mainLayer = layer;
    // The layer may arrive after the player was opened; if it comes first, attach makes the
    // connection instead.
    if (layer && tile->mainPlayer)
        layer->setPlayer(tile->mainPlayer.get());
    if (independent_)
        ensureAttached(*tile);
    tick();
}

void ReplayPlayerEngine::setRate(float rate)
{
    // Kept even while paused, since later starts use it. The clock changes along with it, or the
    // players would drift away from the timeline.
    rate_ = rate;
    if (!independent_)
        clock_->changeRate(rate);
    if (playing_) {
        // Paused players (tiles not begun or ended) stay paused.
        for (const auto &tile : tiles_) {
            if (tile->mainPlayer && tile->mainPlayer->rate() != 0)
                tile->mainPlayer->setRate(rate);
        }
    }
    notify();
}

// An empty role mutes every tile.
void ReplayPlayerEngine::setAudioRole(const std::optional<QString> &role)
{
    audioRole_ = role;
    applyVolumes();
    notify();
}

void ReplayPlayerEngine::beginScrub()
{
    scrubbing_ = true;
}

// Moves only the shown position, limited to the timeline: with a length of 60000, -500 becomes 0
// and 70000 becomes 60000. The players stay where they are until endScrub.
void ReplayPlayerEngine::scrub(std::int64_t ms)
{
    positionMs_ = std::max<std::int64_t>(ms, 0);
    if (totalMs_ > 0)
        positionMs_ = std::min(positionMs_, totalMs_);
    notify();
}

void ReplayPlayerEngine::endScrub()
{
    scrubbing_ = false;
    // The clock must take the dropped position before the tick, which during playback would
    // otherwise bring back the old one.
    if (!independent_)
        clock_->seek(positionMs_);
    tick();
}

// The flag goes first, so a timer call already under way and any later tick return at once. Then
// the timer is cancelled and the players are released.
void ReplayPlayerEngine::dispose()
{
    disposed_ = true;
    if (timer_)
        timer_->cancel();
    timer_.reset();
    for (const auto &tile : tiles_)
        releasePlayers(*tile);
}
