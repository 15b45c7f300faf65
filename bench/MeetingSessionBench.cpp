// The socket meeting's screen share through the meeting server (tools/meetingserver, its
// executable) between two MeetingClients in this process, on private 1920x1080 Xvfb displays:
// - per picture, from the grab to the frame at the other participant: the meeting capture, the
//   H.264 encoder, the session's framing and send and the server's relay, against `ffmpeg -f
//   x11grab` with libx264 on the same settings;
// - glass to glass: a stamp of the steady clock on the screen to the same stamp in the other
//   participant's decoded tile, against 80 ms.

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/SocketMeeting/MeetingVideoTile.h"
#include "bench/DesktopBench.h"
#include "bench/Figure.h"
#include "bench/FrameStamp.h"
#include "bench/MeetingX264Options.h"
#include "bench/StampWindow.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/MeetingMember.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::test::meeting::Member;

constexpr QSize kScreen(1920, 1080);
constexpr int kFrameRate = bench::kMeetingScreenFrameRate;
constexpr double kIntervalMs = 1000.0 / kFrameRate;
constexpr double kTargetMs = 80;
// The stamp window is redrawn as a display refreshes, so a grab sees a stamp at most this old.
constexpr int kStampRate = 60;
const QByteArray kSecret("bench-secret");

struct Options {
    int frames = 150;
    int rounds = 3;
    int seconds = 10;
    QString ffmpeg = QStringLiteral("ffmpeg");
};

// The pace at which ffmpeg's pictures should each hold `aimMs` of the desktop's motion, from its
// runs so far (pace, milliseconds per picture). A picture's cost grows with the change it holds,
// so the time per picture is taken as a straight line in the pace through every run (least
// squares), and the motion, pace times that time, solved for the aim; with one run, or a line
// that does not rise, the last run's time is taken as it is.
double nextPace(const std::vector<std::pair<double, double>> &runs, double aimMs)
{
    const double n = double(runs.size());
    double sumPace = 0, sumMs = 0, sumPaceSquared = 0, sumPaceMs = 0;
    for (const auto &[pace, ms] : runs) {
        sumPace += pace;
        sumMs += ms;
        sumPaceSquared += pace * pace;
        sumPaceMs += pace * ms;
    }
    const double spread = n * sumPaceSquared - sumPace * sumPace;
    const double slope = spread > 0 ? (n * sumPaceMs - sumPace * sumMs) / spread : 0;
    const double base = (sumMs - slope * sumPace) / n;
    if (runs.size() < 2 || slope <= 0 || base <= 0)
        return aimMs / runs.back().second;
    return (-base + std::sqrt(base * base + 4 * slope * aimMs)) / (2 * slope);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double> &values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// The meeting server's executable on free ports; its WebSocket URL once it listens.
struct Server {
    std::unique_ptr<qv::test::ChildProcess> process;
    QString url;

    static std::optional<Server> start()
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVANE_MEETING_SECRET"), QString::fromLatin1(kSecret));
        Server server;
        server.process =
            std::make_unique<qv::test::ChildProcess>(QStringLiteral(QUORVANE_MEETINGSERVER_BINARY),
                                                     QStringList {QStringLiteral("--port"), QStringLiteral("0"),
                                                                  QStringLiteral("--admin-port"), QStringLiteral("0")},
                                                     environment);
        const auto line = server.process->waitForLine(QRegularExpression(QStringLiteral("listening on [^:]+:(\\d+)")));
        if (!line)
            return std::nullopt;
        server.url = QStringLiteral("ws://127.0.0.1:%1/meeting").arg(line->captured(1));
        return server;
    }
};

// A and B in one meeting; false when they did not both get in.
bool joinBoth(const Server &server, Member &a, Member &b)
{
    a.join(server.url, 1001, QStringLiteral("甲"), kSecret);
    b.join(server.url, 1002, QStringLiteral("乙"), kSecret);
    return qv::test::waitUntil(
        [&] { return a.joined && b.joined && a.client.roster().size() == 2 && b.client.roster().size() == 2; }, 10s);
}

// The real screen, keeping when each grab started (steady clock, microseconds) and how long it took.
class TimedScreen final : public qv::capture::ScreenCapturer {
public:
    explicit TimedScreen(std::shared_ptr<qv::capture::ScreenCapturer> screen)
        : screen_(std::move(screen))
    {}

    bool isSupported() const override { return screen_->isSupported(); }
    qv::Error error() const override { return screen_->error(); }
    qv::Result<qv::capture::ShareableContent> content() override { return screen_->content(); }
    qv::Result<qv::VideoFrame> grab(const qv::capture::ContentFilter &filter, QSize size, bool cursor) override
    {
        return timed([&] { return screen_->grab(filter, size, cursor); });
    }
    qv::Result<qv::VideoFrame> grabI420(const qv::capture::ContentFilter &filter, QSize size, bool cursor) override
    {
        return timed([&] { return screen_->grabI420(filter, size, cursor); });
    }

    std::vector<std::int64_t> starts() const
    {
        std::lock_guard guard(lock_);
        return starts_;
    }
    double msPerGrab() const
    {
        std::lock_guard guard(lock_);
        return mean(grabUs_) / 1000;
    }
    void reset()
    {
        std::lock_guard guard(lock_);
        starts_.clear();
        grabUs_.clear();
    }

private:
    template <typename Grab> qv::Result<qv::VideoFrame> timed(Grab grab)
    {
        const std::int64_t start = bench::steadyUs();
        auto grabbed = grab();
        std::lock_guard guard(lock_);
        starts_.push_back(start);
        grabUs_.push_back(double(bench::steadyUs() - start));
        return grabbed;
    }

    std::shared_ptr<qv::capture::ScreenCapturer> screen_;
    mutable std::mutex lock_;
    std::vector<std::int64_t> starts_;
    std::vector<double> grabUs_;
};

struct Carried {
    double meanMs = 0, medianMs = 0, grabMs = 0, kbits = 0;
};

// A shares the display; each screen frame B gets is matched to the grab that made it: frames go out
// one per grab, in grab order, their sequence numbers counting from the share's first encoded picture.
std::optional<Carried> carryThroughTheSession(const Server &server, const std::shared_ptr<TimedScreen> &screen,
                                              int frames)
{
    Member a, b;
    if (!joinBoth(server, a, b)) {
        std::fprintf(stderr, "the clients did not join\n");
        return std::nullopt;
    }
    std::map<std::uint32_t, std::int64_t> arrivals; // screen frame sequence number -> arrival at B
    qint64 bytes = 0;
    const int warmup = 10;
    b.client.onVideo = [&](const MeetingProtocol::VideoHeader &h) {
        if (!h.isScreen() || int(arrivals.size()) >= warmup + frames)
            return;
        arrivals.emplace(h.seq, bench::steadyUs());
        bytes += h.payload.size();
    };
    screen->reset();
    a.client.setScreenCapturer(screen);
    a.client.startScreenShare({MeetingScreenSource::Kind::display, 0, {}});
    const bool done = qv::test::waitUntil([&] { return int(arrivals.size()) >= warmup + frames; }, 2min);
    a.client.leave();
    b.client.leave();
    if (!done || !a.errors.empty()) {
        std::fprintf(stderr, "only %zu pictures arrived%s%s\n", arrivals.size(), a.errors.empty() ? "" : ": ",
                     a.errors.empty() ? "" : qPrintable(a.errors.front()));
        return std::nullopt;
    }
    // The grab of frame `seq` is `offset + seq`. Each frame arrives after its grab started, so the
    // offset is at most the newest grab started before each arrival; frames after the first few
    // take less than a frame interval, so the largest such offset is the one.
    const auto starts = screen->starts();
    std::int64_t offset = std::numeric_limits<std::int64_t>::max();
    for (const auto &[seq, arrival] : arrivals)
        offset = std::min<std::int64_t>(offset, std::upper_bound(starts.begin(), starts.end(), arrival) -
                                                    starts.begin() - 1 - std::int64_t(seq));
    const std::uint32_t firstSeq = arrivals.begin()->first;
    std::vector<double> perPicture;
    for (const auto &[seq, arrival] : arrivals) {
        const auto grab = offset + std::int64_t(seq);
        if (grab < 0 || grab >= std::int64_t(starts.size())) {
            std::fprintf(stderr, "frame %u has no grab\n", seq);
            return std::nullopt;
        }
        if (seq - firstSeq >= std::uint32_t(warmup))
            perPicture.push_back(double(arrival - starts[std::size_t(grab)]) / 1000);
    }
    return Carried {mean(perPicture), median(perPicture), screen->msPerGrab(),
                    double(bytes) * 8 / 1000 / (double(arrivals.size()) / kFrameRate)};
}

// A shares the stamped display; every new picture of B's tile is read back as a stamp.
std::optional<std::vector<double>> glassToGlass(const Server &server, const QString &displayName, int seconds)
{
    auto opened = qv::capture::X11ScreenCapturer::open(displayName.toUtf8());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return std::nullopt;
    }
    Member a, b;
    if (!joinBoth(server, a, b)) {
        std::fprintf(stderr, "the clients did not join\n");
        return std::nullopt;
    }
    MeetingVideoTile tile;
    tile.resize(kScreen / 2);
    const QString kind = QStringLiteral("screen");
    tile.onNeedsKeyframe = [&] { b.client.requestKeyframe(1001, kind); };
    b.client.onVideo = [&](const MeetingProtocol::VideoHeader &h) {
        const auto track = b.client.tracks().find(MeetingTrack::key(h.uid, kind));
        tile.push(h.payload, track == b.client.tracks().end() ? std::nullopt : track->second.descriptionData,
                  h.keyframe, h.timestampMs, h.width, h.height);
    };
    a.client.setScreenCapturer(opened.value());
    a.client.startScreenShare({MeetingScreenSource::Kind::display, 0, {}});

    // The tile is polled on the main thread, where it takes its pictures.
    std::vector<double> latencies;
    qint64 seen = 0, shown = 0;
    const std::int64_t warmupEndUs = bench::steadyUs() + 2'000'000;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (tile.picture().isNull() || tile.picture().cacheKey() == seen)
            return;
        const std::int64_t now = bench::steadyUs();
        seen = tile.picture().cacheKey();
        ++shown;
        const auto stamp = FrameStamp::read(qv::VideoFrame::fromImage(tile.picture(), 0));
        if (stamp && now > warmupEndUs)
            latencies.push_back(double(now - std::int64_t(*stamp)) / 1000.0);
    });
    poll.start(1);
    qv::test::waitUntil([] { return false; }, std::chrono::seconds(seconds));
    poll.stop();
    a.client.leave();
    b.client.leave();
    std::printf("    %lld pictures shown in %d s, %zu stamps read after the first 2 s, median %.1f ms\n",
                static_cast<long long>(shown), seconds, latencies.size(), median(latencies));
    if (latencies.empty() || !a.errors.empty() || tile.status() == MeetingVideoTile::Failed) {
        std::fprintf(stderr, "no stamps were read%s%s\n", a.errors.empty() ? "" : ": ",
                     a.errors.empty() ? "" : qPrintable(a.errors.front()));
        return std::nullopt;
    }
    return latencies;
}

} // namespace

int main(int argc, char **argv)
{
    // B's tile stays off the shared displays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options options;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--frames"))
            options.frames = std::max(10, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--rounds"))
            options.rounds = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--seconds"))
            options.seconds = std::max(4, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--ffmpeg"))
            options.ffmpeg = arguments[i + 1];
    }
    auto server = Server::start();
    if (!server) {
        std::fprintf(stderr, "the meeting server did not start\n");
        return 1;
    }
    std::printf("%dx%d at %d fps through the meeting server, %u threads\n", kScreen.width(), kScreen.height(),
                kFrameRate, std::thread::hardware_concurrency());

    {
        qv::test::XDisplay display(kScreen);
        if (!display.running()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        // Repainted far faster than either side grabs: no side encodes the same picture twice.
        bench::MovingDesktop moving(display.name(), 2ms);
        auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
            return 1;
        }
        const auto screen = std::make_shared<TimedScreen>(std::move(opened).value());
        std::printf("\ncapture, encode, framing and send to the other participant: %d pictures of a moving desktop, "
                    "fastest of %d rounds\n  ffmpeg options: %s\n",
                    options.frames, options.rounds, qPrintable(bench::meetingX264Options().join(QLatin1Char(' '))));
        std::optional<Carried> ours;
        std::optional<double> theirs;
        // The session grabs at 30 fps, ffmpeg back to back several times as often: on a desktop
        // moving that many times as fast, each of its pictures differs from the last as much as
        // ours do (at the wall clock's pace it would get a fraction of the change, which its
        // encoder codes for less). Each next pace aims a little under ours, from a line fitted to
        // ffmpeg's runs so far (nextPace). Only a run whose pictures held no more of the desktop's
        // motion than ours may count, so the match never favours us: the first to hold 90 % or
        // more, else the one that came closest. Milliseconds per picture, of the desktop's motion
        // per picture, and the runs it took.
        struct FfmpegMatch {
            double ms = 0;
            double motion = 0;
            int runs = 0;
        };
        const auto ffmpegLikePictures = [&]() -> std::optional<FfmpegMatch> {
            double pace = 1;
            std::vector<std::pair<double, double>> runs;
            std::optional<FfmpegMatch> best;
            for (int step = 0; step < 5; ++step) {
                moving.setPace(pace);
                const auto ms = bench::ffmpegX11GrabMs(options.ffmpeg, display.name(), kScreen, kScreen, kFrameRate,
                                                       options.frames, bench::meetingX264Options());
                if (!ms) {
                    moving.setPace(1);
                    return std::nullopt;
                }
                runs.emplace_back(pace, *ms);
                const double motion = pace * *ms;
                if (step > 0 && motion <= kIntervalMs && (!best || motion > best->motion))
                    best = FfmpegMatch {*ms, motion, 0};
                if (best && best->motion >= 0.9 * kIntervalMs)
                    break;
                pace = nextPace(runs, 0.95 * kIntervalMs);
            }
            moving.setPace(1);
            if (!best) {
                std::fprintf(stderr, "no ffmpeg run grabbed pictures holding no more motion than ours\n");
                return std::nullopt;
            }
            best->runs = int(runs.size());
            return best;
        };
        for (int round = 0; round < options.rounds; ++round) {
            // Taking turns at going first.
            std::optional<Carried> carried;
            std::optional<FfmpegMatch> theirsLike;
            if (round % 2 == 0) {
                carried = carryThroughTheSession(*server, screen, options.frames);
                theirsLike = ffmpegLikePictures();
            } else {
                theirsLike = ffmpegLikePictures();
                carried = carryThroughTheSession(*server, screen, options.frames);
            }
            if (!carried || !theirsLike)
                return 1;
            const double ffmpeg = theirsLike->ms;
            std::printf("  round %d: ours %.1f ms (median %.1f) per picture, ffmpeg %.1f ms (each picture %.1f ms "
                        "of the desktop's motion, ours %.1f; matched in %d runs)\n",
                        round + 1, carried->meanMs, carried->medianMs, ffmpeg, theirsLike->motion, kIntervalMs,
                        theirsLike->runs);
            if (!ours || carried->meanMs < ours->meanMs)
                ours = carried;
            theirs = std::min(theirs.value_or(ffmpeg), ffmpeg);
        }
        std::printf("  ours: grab to arrival %.1f ms per picture (median %.1f; the grab %.1f ms), %.0f kbit/s\n",
                    ours->meanMs, ours->medianMs, ours->grabMs, ours->kbits);
        std::printf("  per picture / %.1f ms frame interval: %.2f\n", kIntervalMs, ours->meanMs / kIntervalMs);
        std::printf("  ffmpeg -f x11grab with libx264: %.1f ms per picture; ours/ffmpeg %.3f (target <= 1.1)\n",
                    *theirs, ours->meanMs / *theirs);
        bench::printFigure("grab to arrival / 33.3 ms", ours->meanMs, kIntervalMs, std::nullopt,
                           bench::FigureKind::absolute);
        bench::printFigure("grab to arrival ours/ffmpeg", ours->meanMs, *theirs, 1.1, bench::FigureKind::ratio);
    }

    {
        qv::test::XDisplay display(kScreen);
        if (!display.running()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        bench::StampWindow stamps(display.name(), kScreen, kStampRate);
        std::printf("\nglass to glass: %d rounds of %d s, stamps redrawn at %d Hz\n", options.rounds, options.seconds,
                    kStampRate);
        std::vector<double> pooled;
        for (int round = 0; round < options.rounds; ++round) {
            std::printf("  round %d\n", round + 1);
            const auto latencies = glassToGlass(*server, display.name(), options.seconds);
            if (!latencies)
                return 1;
            pooled.insert(pooled.end(), latencies->begin(), latencies->end());
        }
        const double ms = median(pooled);
        std::printf("  median %.1f ms over %zu stamps, latency / 80 ms %.2f (target <= 1)\n", ms, pooled.size(),
                    ms / kTargetMs);
        bench::printFigure("glass to glass / 80 ms", ms, kTargetMs, 1, bench::FigureKind::absolute);
    }
    return 0;
}
