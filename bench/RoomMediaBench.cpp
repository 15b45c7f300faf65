// Media through the local room server (tools/roomserver): glass-to-glass latency between two
// rooms of this client, and how fast this client joins and shows a camera against the JavaScript
// SDK in headless Chromium. Prints medians and ratios; it asserts nothing.

#include "bench/Figure.h"
#include "bench/FrameStamp.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;

// The limit for one completion, one first frame or one browser event. Running out isn't an error
// by itself: the caller finds an empty result or false and reports it.
constexpr auto kPatience = 60s;
constexpr int kFps = 30;
// The latency is divided by this for the printed ratio. Going over it doesn't change the exit
// code.
constexpr double kLatencyTargetMs = 80;

// The defaults ask for 60 + 300 = 360 stamped frames, about 12 seconds of video at 30 fps.
struct Options {
    int width = 640;
    int height = 480;
    int warmup = 60;
    int frames = 300;
    int repeats = 5;
};

// Sender and receiver run in one process, so a stamp from this clock can be subtracted from a
// later reading of it. A wall clock could be adjusted between the two.
std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes a copy, so sorting leaves the caller's arrival order alone. An even count averages the two
// middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. An empty list gives
// 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Watches the frames of one remote camera: when the first arrived, how many, and for stamped
// pictures how long each took from capture to here.
class FrameProbe final : public livekit::VideoRenderer {
public:
    void renderFrame(const qv::VideoFrame &frame) override
    {
        // Read before anything else, so that decoding the stamp and waiting for the lock don't
        // count as latency.
        const std::int64_t now = steadyUs();
        std::int64_t none = 0;
        // The exchange succeeds only while the value is still 0, so later frames leave the first
        // arrival time in place. 0 therefore means that no frame has come yet.
        firstUs_.compare_exchange_strong(none, now);
        // Counts frames without a readable stamp too, which lets a failed latency run tell "no
        // video" from "video whose stamps can't be read".
        frames_.fetch_add(1);
        const auto stamp = FrameStamp::read(frame);
        std::lock_guard guard(lock_);
        // A picture delivered again carries the same stamp and would add a second, longer latency
        // for one capture.
        if (!stamp || *stamp == lastStamp_)
            return;
        lastStamp_ = *stamp;
        // Microseconds to milliseconds: a stamp of 5,000,000 read at 5,062,500 gives 62.5 ms.
        latenciesMs_.push_back(double(now - std::int64_t(*stamp)) / 1000.0);
    }

    std::int64_t firstFrameUs() const { return firstUs_.load(); }
    int frames() const { return frames_.load(); }
    // Returns a copy made under the lock, since frames may still be arriving while the measuring
    // code looks at the list.
    std::vector<double> latenciesMs() const
    {
        std::lock_guard guard(lock_);
        return latenciesMs_;
    }

private:
    std::atomic<std::int64_t> firstUs_ {0};
    std::atomic<int> frames_ {0};
    mutable std::mutex lock_;
    std::uint64_t lastStamp_ = 0;
    std::vector<double> latenciesMs_;
};

// A room's delegate that notes when it connected and shows every subscribed camera on a probe.
class Viewer final : public livekit::RoomDelegate {
public:
    void onConnectionStateChanged(livekit::Room &, livekit::ConnectionState state, livekit::ConnectionState) override
    {
        // Noted inside the callback, so the figure doesn't include the time the waiting code takes
        // to notice. A later Connected would overwrite it.
        if (state == livekit::ConnectionState::Connected)
            connectedUs_.store(steadyUs());
    }
    void onTrackSubscribed(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                           const std::shared_ptr<livekit::RemoteTrackPublication> &publication,
                           const std::shared_ptr<livekit::Track> &track) override
    {
        // All cameras of a room share the one probe, so its times mean something only in a room
        // with a single camera, as both measurements here arrange.
        if (publication->source() != livekit::TrackSource::Camera)
            return;
        if (const auto video = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(track))
            video->addRenderer(probe_);
    }

    std::int64_t connectedUs() const { return connectedUs_.load(); }
    const FrameProbe &probe() const { return *probe_; }

private:
    std::atomic<std::int64_t> connectedUs_ {0};
    const std::shared_ptr<FrameProbe> probe_ = std::make_shared<FrameProbe>();
};

// Turns a completion callback into a blocking call. An empty outer optional means no answer within
// kPatience; otherwise the inner result holds success or the error. T has to be named by the
// caller, because it can't be deduced from a lambda.
template <class T> std::optional<qv::Result<T>> await(const std::function<void(livekit::Completion<T>)> &start)
{
    // Shared with the callback, so a completion that comes after the wait has given up still
    // writes to live memory.
    auto result = std::make_shared<std::optional<qv::Result<T>>>();
    start([result](qv::Result<T> r) { *result = std::move(r); });
    qv::test::waitUntil([&] { return result->has_value(); }, kPatience);
    return *result;
}

bool connect(livekit::Room &room, const RoomServerProcess &server, const QString &roomName, const QString &identity)
{
    const auto joined = await<void>([&](auto done) {
        room.connect(server.url(), server.joinToken(roomName, identity), std::nullopt, std::move(done));
    });
    if (joined && joined->ok())
        return true;
    std::fprintf(stderr, "%s could not join: %s\n", qPrintable(identity),
                 joined ? qPrintable(joined->error().message) : "no answer");
    return false;
}

// Waits for the room to have left before the caller lets go of it; a failure or a timeout is
// ignored, as the measurement is already over.
void disconnect(livekit::Room &room)
{
    await<void>([&](auto done) { room.disconnect(std::move(done)); });
}

// A buffer track fed from its own thread at the frame rate, each picture stamped with its
// capture time.
class StampedCamera {
public:
    StampedCamera(int width, int height)
        : track_(livekit::LocalVideoTrack::createBufferTrack(QStringLiteral("stamped"), livekit::TrackSource::Camera,
                                                             {width, height}, kFps))
    {}
    // The feeder thread uses this object, and destroying a std::thread that is still joinable ends
    // the program.
    ~StampedCamera() { stop(); }

    std::shared_ptr<livekit::LocalVideoTrack> track() const { return track_; }

    // Call it once per camera: stopping_ is not reset, and assigning over a running thread would
    // end the program. The size should be the one given to the constructor.
    void start(int width, int height)
    {
        const auto capturer = std::static_pointer_cast<livekit::BufferCapturer>(track_->capturer());
        feeder_ = std::thread([this, capturer, width, height] {
            auto next = std::chrono::steady_clock::now();
            for (int index = 0; !stopping_.load(); ++index) {
                // Steps from the previous deadline instead of from now, so drawing time doesn't
                // add up to a lower frame rate. A step is 1,000,000 / 30 = 33,333 microseconds;
                // after a delay the missed deadlines are caught up without sleeping.
                next += std::chrono::microseconds(1'000'000 / kFps);
                std::this_thread::sleep_until(next);
                // The time is read before the picture is drawn, so drawing it is part of the
                // measured latency.
                capturer->capture(FrameStamp::draw(width, height, std::uint64_t(steadyUs()), index));
            }
        });
    }
    void stop()
    {
        // The thread looks at the flag once per frame, so the join lasts about one frame interval
        // at most when it keeps pace. Calling this again does nothing more.
        stopping_.store(true);
        if (feeder_.joinable())
            feeder_.join();
    }

private:
    const std::shared_ptr<livekit::LocalVideoTrack> track_;
    std::atomic<bool> stopping_ {false};
    std::thread feeder_;
};

// (a) Two rooms of this client in one process, each with its own WebRTC stack.
std::optional<double> measureLatency(const RoomServerProcess &server, const Options &options)
{
    const QString roomName = QStringLiteral("latency");
    // Declared before the rooms because the receiver is given a plain pointer to it: locals go in
    // reverse order, so the viewer outlasts this function's hold on the receiver.
    Viewer viewer;
    const auto sender = livekit::Room::create();
    const auto receiver = livekit::Room::create({}, &viewer);
    if (!connect(*sender, server, roomName, QStringLiteral("sender")) ||
        !connect(*receiver, server, roomName, QStringLiteral("receiver")))
        return std::nullopt;

    StampedCamera camera(options.width, options.height);
    livekit::VideoPublishOptions publish;
    // One layer only, so the median can't mix pictures from layers of different sizes.
    publish.simulcast = false;
    publish.encoding = livekit::VideoEncoding {options.width >= 1280 ? 2'500'000 : 1'200'000, kFps};
    const auto published = await<std::shared_ptr<livekit::LocalTrackPublication>>(
        [&](auto done) { sender->localParticipant()->publishVideoTrack(camera.track(), publish, std::move(done)); });
    if (!published || !published->ok()) {
        std::fprintf(stderr, "could not publish: %s\n",
                     published ? qPrintable(published->error().message) : "no answer");
        return std::nullopt;
    }
    // Fed only once publishing has succeeded, so no stamps are spent on pictures nobody could
    // receive.
    camera.start(options.width, options.height);

    const std::size_t wanted = std::size_t(options.warmup + options.frames);
    // Allows twice the nominal playing time plus 30 seconds: for 360 frames, 30 + 720 / 30 = 54 s.
    // The outcome is judged below by the number of latencies.
    qv::test::waitUntil([&] { return viewer.probe().latenciesMs().size() >= wanted; },
                        std::chrono::seconds(30 + 2 * wanted / kFps));
    camera.stop();
    const std::vector<double> all = viewer.probe().latenciesMs();
    // The viewer is a local object, so the room has to drop its pointer before the teardown sends
    // more callbacks.
    receiver->setDelegate(nullptr);
    disconnect(*receiver);
    disconnect(*sender);
    if (all.size() < wanted) {
        std::fprintf(stderr, "only %zu stamped frames arrived of %zu (frames seen: %d)\n", all.size(), wanted,
                     viewer.probe().frames());
        return std::nullopt;
    }
    // Leaves out the first `warmup` latencies in order of arrival. At least one remains, since
    // parse() demands one frame or more and the count was checked above.
    return median({all.begin() + options.warmup, all.end()});
}

// Both lists gain their entry together, and only when a repeat succeeded, so they stay the same
// length.
struct JoinTimes {
    std::vector<double> joinedMs;
    std::vector<double> firstFrameMs;
};

// (b, i) A new room of this client: connect() called -> connected -> first frame at a renderer.
bool measureClientJoin(const RoomServerProcess &server, const QString &roomName, int repeat, JoinTimes &times)
{
    Viewer viewer;
    const auto room = livekit::Room::create({}, &viewer);
    // Started after the room is created, so that setup isn't counted; making the join token
    // happens inside connect() and is.
    const std::int64_t startedUs = steadyUs();
    const bool joined = connect(*room, server, roomName, QStringLiteral("cpp-%1").arg(repeat));
    // A failed join skips the wait for a frame that couldn't come.
    const bool shown = joined && qv::test::waitUntil([&] { return viewer.probe().firstFrameUs() != 0; }, kPatience);
    room->setDelegate(nullptr);
    // Also done when no frame was shown, so the participant doesn't linger in the room.
    if (joined)
        disconnect(*room);
    if (!shown) {
        std::fprintf(stderr, "the client saw no frame of the camera\n");
        return false;
    }
    times.joinedMs.push_back(double(viewer.connectedUs() - startedUs) / 1000.0);
    times.firstFrameMs.push_back(double(viewer.probe().firstFrameUs() - startedUs) / 1000.0);
    return true;
}

// (b, ii) A new livekit-client peer, timed inside its page: join began -> joined -> first frame
// presented. Starting the browser is not counted.
bool measureJsJoin(const RoomServerProcess &server, const QString &roomName, int repeat, JoinTimes &times)
{
    JsPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the browser peer did not start: %s\n", qPrintable(peer.diagnostics()));
        return false;
    }
    const auto joined = peer.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("js-%1").arg(repeat)));
    const auto video =
        joined ? peer.waitFor(JsPeer::is("video", {{"from", "camera"}, {"source", "camera"}})) : std::nullopt;
    if (!video) {
        std::fprintf(stderr, "the browser peer saw no frame of the camera: %s\n", qPrintable(peer.diagnostics()));
        return false;
    }
    // These times come from the page's own clock, so only their differences are used; they are not
    // comparable with steadyUs().
    const double startedAt = joined->value("startedAt", 0.0);
    times.joinedMs.push_back(joined->value("joinedAt", 0.0) - startedAt);
    times.firstFrameMs.push_back(video->value("firstFrameAt", 0.0) - startedAt);
    // The peer is out of the room before the next repeat begins. The times are already stored, so
    // a missing "left" event is ignored.
    peer.leave();
    peer.waitFor(JsPeer::is("left"));
    return true;
}

// One browser camera publishes before the loop and stays until the function returns, so each
// joiner finds a camera already there and its publishing isn't timed.
bool measureJoins(const RoomServerProcess &server, const Options &options, JoinTimes &client, JoinTimes &js)
{
    const QString roomName = QStringLiteral("join");
    JsPeer camera;
    if (!camera.start() || !camera.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("camera"))) ||
        !camera.publishCameraAndWait(
            {.width = options.width, .height = options.height, .fps = kFps, .simulcast = false})) {
        std::fprintf(stderr, "the browser camera did not publish: %s\n", qPrintable(camera.diagnostics()));
        return false;
    }
    // Alternating, so that both sides see the same machine.
    for (int repeat = 1; repeat <= options.repeats; ++repeat)
        if (!measureClientJoin(server, roomName, repeat, client) || !measureJsJoin(server, roomName, repeat, js))
            return false;
    return true;
}

// Reads name and value pairs after the program name. `ok` starts false for each pair, so an
// unknown name is refused in the same way as a bad value.
std::optional<Options> parse(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        bool ok = false;
        if (name == QLatin1String("--size")) {
            const QStringList sides = value.split(u'x');
            ok = sides.size() == 2;
            // Each toInt overwrites `ok`, so the height is parsed only if the width was a number;
            // otherwise "axb" style errors in the width could be hidden by a good height.
            if (ok)
                options.width = sides[0].toInt(&ok);
            if (ok)
                options.height = sides[1].toInt(&ok);
            ok = ok && options.width >= 64 && options.height >= 64 && options.width <= 1920 && options.height <= 1080;
        } else if (name == QLatin1String("--frames")) {
            options.frames = value.toInt(&ok);
            ok = ok && options.frames >= 1;
        } else if (name == QLatin1String("--warmup")) {
            options.warmup = value.toInt(&ok);
            ok = ok && options.warmup >= 0;
        } else if (name == QLatin1String("--repeats")) {
            options.repeats = value.toInt(&ok);
            ok = ok && options.repeats >= 1;
        }
        if (!ok) {
            std::fprintf(stderr, "bad option %s %s\n", qPrintable(name), qPrintable(value));
            return std::nullopt;
        }
    }
    // With the program name, complete pairs make an odd count: "bench --frames 300" is 3, while
    // "bench --frames" is 2 and leaves a name without a value.
    if (arguments.size() % 2 == 0) {
        std::fprintf(stderr, "option %s has no value\n", qPrintable(arguments.last()));
        return std::nullopt;
    }
    return options;
}

} // namespace

// Exits with 2 for bad options, 1 when the server or a measurement fails, and 0 once the figures
// are printed, whether or not they meet their targets.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: room_media_bench [--size 640x480|1280x720] [--warmup 60] [--frames 300] [--repeats 5]\n");
        return 2;
    }
    RoomServerProcess server;
    if (!server.running()) {
        std::fprintf(stderr, "the room server did not start:\n%s\n", qPrintable(server.output()));
        return 1;
    }

    std::printf("glass to glass, %dx%d at %d fps, median of %d frames after %d:\n", options->width, options->height,
                kFps, options->frames, options->warmup);
    // Runs before any browser is started, so Chromium doesn't compete for the processor during the
    // latency test.
    const auto latency = measureLatency(server, *options);
    if (!latency)
        return 1;
    std::printf("  latency                              %8.1f ms\n", *latency);
    // A latency of 60 ms, for example, prints as 60 / 80 = 0.75.
    std::printf("  latency / %.0f ms                      %8.2f  (target <= 1)\n", kLatencyTargetMs,
                *latency / kLatencyTargetMs);

    JoinTimes client;
    JoinTimes js;
    if (!measureJoins(server, *options, client, js))
        return 1;
    // Success above means at least one entry in each list, so these are medians of real
    // measurements and not the 0 of an empty list.
    const double clientJoined = median(client.joinedMs), jsJoined = median(js.joinedMs);
    const double clientFirst = median(client.firstFrameMs), jsFirst = median(js.firstFrameMs);
    std::printf("join and first remote frame of a %dx%d camera, median of %d:\n", options->width, options->height,
                options->repeats);
    std::printf("                                          C++        JS   C++/JS\n");
    std::printf("  join -> connected                  %8.1f  %8.1f  %7.2f  (target <= 1)\n", clientJoined, jsJoined,
                clientJoined / jsJoined);
    std::printf("  join -> first frame                %8.1f  %8.1f  %7.2f  (target <= 1)\n", clientFirst, jsFirst,
                clientFirst / jsFirst);
    using bench::FigureKind;
    // The latency is set against a fixed number of milliseconds, hence absolute; the two joins are
    // set against the browser measured in the same run, hence ratio.
    bench::printFigure("glass to glass / 80 ms", *latency, kLatencyTargetMs, 1, FigureKind::absolute);
    bench::printFigure("join -> connected C++/JS", clientJoined, jsJoined, 1, FigureKind::ratio);
    bench::printFigure("join -> first frame C++/JS", clientFirst, jsFirst, 1, FigureKind::ratio);
    return 0;
}
