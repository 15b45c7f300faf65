// The replay player on its own FFmpeg backend, with a 1920x1080 30 fps clip served over HTTP by the
// dev server: three tiles of it playing in sync on the engine, CPU time per tile against the
// ffmpeg command line decoding the same file to BGRA; and seek latency (call to completion) against
// ffmpeg's exact input seek decoding one picture at the same positions.

#include "app/Replay/ReplayPlayerEngine.h"
#include "bench/BenchmarkTimes.h"
#include "bench/Figure.h"
#include "platform/base/Clock.h"
#include "platform/media/FfmpegMediaPlayer.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::media::MediaStatus;

constexpr int kClipSeconds = 20;
constexpr int kTiles = 3;
constexpr std::int64_t kZero = 1'789'000'000'000;
// Between key frames (every 2 s) and at both ends, early, middle and late in their key frame's
// two seconds, so most seeks decode and drop.
constexpr std::int64_t kSeekPositions[] = {1234,  7777, 15015, 3333,  18900, 9500, 501,   12345, 16667, 5050,
                                           19950, 2900, 10100, 14500, 6250,  1999, 17300, 8800,  11500, 4444};

struct Options {
    int seconds = 12;
    int rounds = 5;
    QString ffmpeg = QStringLiteral("ffmpeg");
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop for `duration` without polling it, as an application's loop sits between
// events: the bench's own wake-ups would count as the player's CPU time.
void runEventsFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A moving test picture with a key frame every two seconds, as a recording has.
bool makeClip(const QString &ffmpeg, const QString &path)
{
    QProcess process;
    process.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(kClipSeconds), "-c:v", "libx264",
                           "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", path});
    return process.waitForFinished(300000) && process.exitCode() == 0;
}

std::unique_ptr<ReplayPlayerEngine> makeEngine(qv::media::MediaPlayerFactory &players, const QString &url)
{
    ReplayPayload payload;
    payload.roomId = QStringLiteral("r-bench");
    payload.timeline = ReplayTimeline {};
    payload.timeline->zeroAtMs = kZero;
    payload.timeline->durationMs = kClipSeconds * 1000;
    const char *roles[kTiles] = {"screen", "host", "participant"};
    for (const char *role : roles) {
        ReplayVariant v;
        v.kind = QStringLiteral("video");
        v.finalized = true;
        v.viewUrl = url;
        ReplaySegment seg;
        seg.key = QString::fromLatin1(role);
        seg.participant = seg.key;
        seg.offsetMs = kZero;
        seg.endMs = kZero + kClipSeconds * 1000;
        seg.primary = v.kind;
        seg.variants = {v};
        ReplayTile tile;
        tile.role = seg.key;
        tile.segments = {seg};
        payload.tiles.push_back(tile);
    }
    ReplayEngineServices services {qv::SystemClock::shared(), qv::QtScheduler::shared(), players,
                                   [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); },
                                   [](ErrorCategory, const QString &message, const QString &, const QString &,
                                      const qv::json::Json &) { std::fprintf(stderr, "%s\n", qPrintable(message)); }};
    return std::make_unique<ReplayPlayerEngine>(services, payload, QStringLiteral("host"), false);
}

struct Playing {
    double cpuPerTile = 0; // CPU seconds per second of media, per tile
    double worstSpreadMs = 0;
    double picturesPerSecond = 0; // new pictures each tile showed per second of media
    double faultsPerPicture = 0;  // the process's minor page faults per picture shown
};

// Three tiles from the start at rate 1: the process's CPU time over `seconds` of playing, a
// second after the start, how many pictures each tile showed and how far apart the tiles'
// positions ever were.
std::optional<Playing> playThreeTiles(const QString &url, int seconds)
{
    qv::media::FfmpegMediaPlayerFactory players {qv::SystemClock::shared()};
    auto engine = makeEngine(players, url);
    engine->seekToAndSync(0);
    const bool ready = qv::test::waitUntil(
        [&] {
            return std::ranges::all_of(engine->tiles(), [](const auto &tile) {
                return tile->mainPlayer && tile->prepared && !tile->seeking &&
                       tile->mainPlayer->status() == MediaStatus::readyToPlay;
            });
        },
        20s);
    if (!ready) {
        std::fprintf(stderr, "the tiles did not get ready\n");
        return std::nullopt;
    }
    engine->play();
    // Each tile's pictures are taken as a video view at a display's 60 Hz takes them.
    Playing playing;
    std::vector<qint64> lastPicture(kTiles, 0);
    qint64 pictures = 0;
    QTimer present;
    present.setTimerType(Qt::PreciseTimer);
    QObject::connect(&present, &QTimer::timeout, [&] {
        double low = 1e18, high = -1e18;
        for (int i = 0; i < kTiles; ++i) {
            const auto &player = engine->tiles()[std::size_t(i)]->mainPlayer;
            const QImage picture = player->currentPicture();
            if (picture.cacheKey() != lastPicture[std::size_t(i)]) {
                lastPicture[std::size_t(i)] = picture.cacheKey();
                ++pictures;
            }
            const double ms = player->currentTimeSeconds() * 1000;
            low = std::min(low, ms);
            high = std::max(high, ms);
        }
        playing.worstSpreadMs = std::max(playing.worstSpreadMs, high - low);
    });
    present.start(16);
    runEventsFor(1s);
    const double cpuBefore = bench::processCpuSeconds();
    const long faultsBefore = minorFaults();
    const std::int64_t startMs = engine->clock().positionMs();
    pictures = 0;
    runEventsFor(std::chrono::seconds(seconds));
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const long faults = minorFaults() - faultsBefore;
    const double mediaSeconds = double(engine->clock().positionMs() - startMs) / 1000;
    present.stop();
    engine->dispose();
    playing.cpuPerTile = cpu / kTiles / mediaSeconds;
    playing.picturesPerSecond = double(pictures) / kTiles / mediaSeconds;
    playing.faultsPerPicture = pictures > 0 ? double(faults) / double(pictures) : 0;
    return playing;
}

// `ffmpeg -i clip -vf format=bgra -f null -` over the same URL, each picture decoded and converted
// to BGRA at its own size as ours converts it for the view: its CPU time (utime + stime) per
// second of media. `threads`: the decoder's (`-threads`), or ffmpeg's default.
std::optional<double> ffmpegDecodeCpu(const QString &ffmpeg, const QString &url, std::optional<int> threads)
{
    QStringList arguments {"-hide_banner", "-nostats", "-benchmark"};
    if (threads)
        arguments << "-threads" << QString::number(*threads);
    arguments << "-i" << url << "-vf"
              << "format=bgra"
              << "-f"
              << "null"
              << "-";
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, arguments);
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        return std::nullopt;
    const QString output = QString::fromUtf8(process.readAll());
    const auto times = bench::ffmpegTimes(output);
    if (!times)
        return std::nullopt;
    return times->cpuSeconds / kClipSeconds;
}

// Our seeks on one paused player: call to completion, milliseconds, one per position.
std::optional<std::vector<double>> ourSeeks(const QString &url)
{
    qv::media::FfmpegMediaPlayerFactory players {qv::SystemClock::shared()};
    auto player = players.open(QUrl(url));
    if (!qv::test::waitUntil([&] { return player->status() != MediaStatus::unknown; }, 20s) ||
        player->status() != MediaStatus::readyToPlay)
        return std::nullopt;
    std::vector<double> times;
    for (const std::int64_t ms : kSeekPositions) {
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        double took = 0;
        player->seek(ms, [&](bool finished) {
            took = double(timer.nsecsElapsed()) / 1e6;
            done = finished;
        });
        if (!qv::test::waitUntil([&] { return done; }, 20s))
            return std::nullopt;
        times.push_back(took);
    }
    return times;
}

// One ffmpeg process decoding one picture over the URL, from `position` (an exact input seek) or
// from the start; its wall time in milliseconds.
std::optional<double> ffmpegOnePicture(const QString &ffmpeg, const QString &url, std::optional<std::int64_t> position)
{
    QStringList arguments {"-hide_banner", "-v", "error"};
    if (position)
        arguments << "-ss" << QString::number(double(*position) / 1000, 'f', 3);
    arguments << "-i" << url << "-frames:v"
              << "1"
              << "-f"
              << "null"
              << "-";
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(ffmpeg, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options options;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--seconds"))
            options.seconds = std::clamp(arguments[i + 1].toInt(), 3, kClipSeconds - 3);
        else if (arguments[i] == QLatin1String("--rounds"))
            options.rounds = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--ffmpeg"))
            options.ffmpeg = arguments[i + 1];
    }
    QTemporaryDir media;
    if (!makeClip(options.ffmpeg, media.filePath(QStringLiteral("clip.mp4")))) {
        std::fprintf(stderr, "ffmpeg did not make the clip\n");
        return 1;
    }
    qv::test::DevServerSession dev({QStringLiteral("--replay-media"), media.path()});
    if (!dev.listening()) {
        std::fprintf(stderr, "the dev server did not start\n");
        return 1;
    }
    const QString url = dev.base + QStringLiteral("/__dev/replay/media/clip.mp4");
    std::printf("a 1920x1080 30 fps clip of %d s (a key frame every 2 s) over HTTP from the dev server, %u threads\n",
                kClipSeconds, std::thread::hardware_concurrency());

    std::printf("\n%d tiles in sync at rate 1 for %d s, against ffmpeg -i clip -vf format=bgra -f null -; lowest of "
                "%d rounds\n",
                kTiles, options.seconds, options.rounds);
    std::optional<Playing> ours;
    std::optional<double> theirs, theirsOneThread;
    for (int round = 0; round < options.rounds; ++round) {
        const auto playing = playThreeTiles(url, options.seconds);
        const auto ffmpeg = ffmpegDecodeCpu(options.ffmpeg, url, std::nullopt);
        const auto oneThread = ffmpegDecodeCpu(options.ffmpeg, url, 1);
        if (!playing || !ffmpeg || !oneThread) {
            std::fprintf(stderr, "a side failed\n");
            return 1;
        }
        std::printf("  round %d: ours %.3f CPU s per media second per tile (%.1f pictures a second each, tiles at "
                    "most %.0f ms apart, %.0f page faults a picture), ffmpeg %.3f, with -threads 1 %.3f\n",
                    round + 1, playing->cpuPerTile, playing->picturesPerSecond, playing->worstSpreadMs,
                    playing->faultsPerPicture, *ffmpeg, *oneThread);
        if (!ours || playing->cpuPerTile < ours->cpuPerTile)
            ours = playing;
        theirs = std::min(theirs.value_or(*ffmpeg), *ffmpeg);
        theirsOneThread = std::min(theirsOneThread.value_or(*oneThread), *oneThread);
    }
    std::printf("  CPU per tile ours/ffmpeg %.2f (ours %.3f, ffmpeg %.3f CPU s per media second)\n",
                ours->cpuPerTile / *theirs, ours->cpuPerTile, *theirs);
    bench::printFigure("CPU per tile ours/ffmpeg", ours->cpuPerTile, *theirs, 1, bench::FigureKind::ratio);
    // Ours plays on one decoding thread a tile; ffmpeg's default is frame threads, which cost a little more.
    std::printf("  against ffmpeg -threads 1: %.2f (ffmpeg %.3f)\n", ours->cpuPerTile / *theirsOneThread,
                *theirsOneThread);
    bench::printFigure("CPU per tile ours/ffmpeg -threads 1", ours->cpuPerTile, *theirsOneThread, std::nullopt,
                       bench::FigureKind::ratio);

    std::printf("\nseek latency at %zu positions (call to completion) against ffmpeg -ss T -i clip -frames:v 1; each "
                "side's best of %d rounds at each position, after one round of each that is not counted\n",
                std::size(kSeekPositions), options.rounds);
    // Per position, the best of the rounds on each side; ffmpeg's less its best start without a seek.
    constexpr std::size_t kPositions = std::size(kSeekPositions);
    std::vector<double> oursBest(kPositions, 1e18), theirsBest(kPositions, 1e18);
    double base = 1e18;
    for (int round = 0; round <= options.rounds; ++round) {
        const bool counted = round > 0; // the first round warms both sides' caches
        const auto seeks = ourSeeks(url);
        if (!seeks) {
            std::fprintf(stderr, "our seeks failed\n");
            return 1;
        }
        for (std::size_t i = 0; i < kPositions; ++i) {
            const auto seek = ffmpegOnePicture(options.ffmpeg, url, kSeekPositions[i]);
            const auto start = ffmpegOnePicture(options.ffmpeg, url, std::nullopt);
            if (!seek || !start) {
                std::fprintf(stderr, "ffmpeg failed\n");
                return 1;
            }
            if (!counted)
                continue;
            oursBest[i] = std::min(oursBest[i], (*seeks)[i]);
            theirsBest[i] = std::min(theirsBest[i], *seek);
            base = std::min(base, *start);
        }
    }
    std::vector<double> theirsNet;
    for (const double ms : theirsBest)
        theirsNet.push_back(std::max(0.0, ms - base));
    const double oursMedian = median(oursBest), theirsMedian = median(theirsNet);
    const double oursWorst = *std::ranges::max_element(oursBest);
    const double theirsWorst = *std::ranges::max_element(theirsNet);
    std::printf("  ours: median %.1f ms, worst %.1f ms\n", oursMedian, oursWorst);
    std::printf("  ffmpeg: a process seeking and decoding one picture, median %.1f ms; less the same process\n"
                "  decoding the first picture without a seek (%.1f ms, its start and open): median %.1f ms, worst %.1f "
                "ms\n",
                median(theirsBest), base, theirsMedian, theirsWorst);
    std::printf("  seek ours/ffmpeg: median %.2f, worst %.2f\n", oursMedian / theirsMedian, oursWorst / theirsWorst);
    bench::printFigure("seek median ours/ffmpeg", oursMedian, theirsMedian, 1, bench::FigureKind::ratio);
    bench::printFigure("seek worst ours/ffmpeg", oursWorst, theirsWorst, std::nullopt, bench::FigureKind::ratio);
    return 0;
}
