#pragma once

#include "app/Diagnostics/ErrorCategory.h"
#include "app/Replay/ReplayClock.h"
#include "app/Replay/ReplayPayload.h"
#include "app/Replay/ReplayTileState.h"
#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"
#include "platform/base/WeakRef.h"

#include <functional>
#include <memory>
#include <vector>

// What the engine is given: time, timers, media players and where its failures go.
struct ReplayEngineServices {
    qv::Clock &clock;
    qv::Scheduler &scheduler;
    qv::media::MediaPlayerFactory &players;
    std::function<void(const QString &line)> log;
    std::function<void(ErrorCategory category, const QString &message, const QString &exceptionType,
                       const QString &page, const qv::json::Json &context)>
        report;

    // The system clock and timers, FFmpeg players on one shared media clock, the debug log and the
    // shared error reporter.
    static ReplayEngineServices live();
};

// Plays one replay payload: a media player per tile (and one for a separate camera sound), all
// held to the shared clock by a 0.25 s tick; without a timeline each tile plays on its own.
// Main thread only.
class ReplayPlayerEngine final : public qv::Trackable {
public:
    static constexpr std::chrono::milliseconds kTick {250};

    ReplayPlayerEngine(ReplayEngineServices services, ReplayPayload payload, QString preferredAudioRole,
                       bool previewMode, std::shared_ptr<ReplayClock> clock = {});
    ReplayPlayerEngine(const ReplayPlayerEngine &) = delete;
    ReplayPlayerEngine &operator=(const ReplayPlayerEngine &) = delete;

    void play();
    void pause();
    void seekToAndSync(std::int64_t ms);
    void pickVariant(const QString &role, const QString &kind);
    void toggleTile(const QString &role);
    void setLayer(const QString &role, qv::media::VideoLayer *layer);
    void setRate(float rate);
    void setAudioRole(const std::optional<QString> &role);
    void beginScrub();
    void scrub(std::int64_t ms);
    void endScrub();
    void dispose();
    void tick();

    const ReplayPayload &payload() const { return payload_; }
    std::int64_t zeroAtMs() const { return zeroAtMs_; }
    bool independent() const { return independent_; }
    bool previewMode() const { return previewMode_; }
    const std::vector<std::unique_ptr<ReplayTileState>> &tiles() const { return tiles_; }
    std::int64_t totalMs() const { return totalMs_; }
    std::int64_t positionMs() const { return positionMs_; }
    bool playing() const { return playing_; }
    float rate() const { return rate_; }
    const std::optional<QString> &audioRole() const { return audioRole_; }
    bool disposed() const { return disposed_; }
    bool scrubbing() const { return scrubbing_; }
    ReplayClock &clock() { return *clock_; }

    std::function<void()> onUpdate;

private:
    void schedule();
    void notify();
    ReplayTileState *firstTile(const QString &role) const;
    std::optional<QString> defaultAudioRole() const;
    void applyVolumes();
    void applyPlayState();
    void applyPlayState(ReplayTileState &tile);
    void releasePlayers(ReplayTileState &tile);
    void attach(ReplayTileState &tile, SegRuntime &seg, const std::optional<ReplayVariant> &main,
                const std::optional<ReplayVariant> &audio);
    void attachFirstPlayable(ReplayTileState &tile);
    void ensureAttached(ReplayTileState &tile);
    SegRuntime *attachedSegment(ReplayTileState &tile);
    // The load watch; true when it marked the attached segment failed.
    bool inspectPlayers(ReplayTileState &tile);
    void syncTile(ReplayTileState &tile, SegRuntime &seg, const std::optional<ReplayVariant> &main,
                  const std::optional<ReplayVariant> &audio, std::int64_t t);
    void mediaSync(ReplayTileState &tile, qv::media::MediaPlayer &player, std::int64_t wantMs);
    void seekPlayer(ReplayTileState &tile, qv::media::MediaPlayer &player, std::int64_t ms);
    void describeEmptyState(ReplayTileState &tile, const SegmentPick &pick);
    void tickIndependent();
    void reportFailure(const ReplayTileState &tile, const char *exceptionType, const QString &message);

    ReplayEngineServices services_;
    ReplayPayload payload_;
    std::int64_t zeroAtMs_ = 0;
    bool independent_ = false;
    bool previewMode_ = false;
    std::vector<std::unique_ptr<ReplayTileState>> tiles_;
    std::int64_t totalMs_ = 0;
    std::int64_t positionMs_ = 0;
    bool playing_ = false;
    float rate_ = 1;
    std::optional<QString> audioRole_;
    std::shared_ptr<ReplayClock> clock_;
    QString preferredAudioTileRole_;
    qv::TimerHandle timer_;
    bool disposed_ = false;
    bool scrubbing_ = false;
};
