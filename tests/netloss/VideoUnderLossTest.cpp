// Video through the local room server over a lossy, slow loopback: UDP packets 50 ms late and,
// once everyone watches, 5 % of them lost at random, set up around this binary by
// run-in-lossy-namespace.sh. What retransmission cannot bring back must end in a keyframe soon,
// so that neither a viewer of this client nor one of livekit-client goes 2 s without a frame,
// whichever codec the camera uses. And a participant on such a network can join at all: every
// handshake of its PeerConnections (ICE, DTLS, SCTP and the data channels) gets through the loss.
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoCapturer.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/VideoPictures.h"
#include "tests/fixtures/Wait.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace livekit::test {
namespace {

using namespace std::chrono_literals;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;
using Steady = std::chrono::steady_clock;

constexpr auto kPatience = 60s;
constexpr auto kUnderLoss = 20s;
constexpr double kLongestGapMs = 2000;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;
// Clients of this library that join one after another, each within the library's own join timeout.
constexpr int kLossyJoiners = 8;
constexpr auto kDataPatience = 20s;

// The camera tracks published, one per video codec of the publisher's encoders.
struct CameraTrack {
    std::string name;
    VideoCodec codec;
};
const std::vector<CameraTrack> kCameras = {{"camera-vp8", VideoCodec::VP8}, {"camera-h264", VideoCodec::H264}};

double msBetween(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double epochMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The frames one remote track's renderer got: how many, and the longest time between two.
class GapMeter final : public VideoRenderer {
public:
    void renderFrame(const qv::VideoFrame &) override
    {
        const auto now = Steady::now();
        std::lock_guard guard(lock_);
        if (last_)
            longestMs_ = std::max(longestMs_, msBetween(*last_, now));
        last_ = now;
        ++frames_;
    }
    int frames() const
    {
        std::lock_guard guard(lock_);
        return frames_;
    }
    // The longest gap so far, counting one still open at `end`.
    double longestGapMs(Steady::time_point end) const
    {
        std::lock_guard guard(lock_);
        return last_ ? std::max(longestMs_, msBetween(*last_, end)) : msBetween({}, end);
    }

private:
    mutable std::mutex lock_;
    std::optional<Steady::time_point> last_;
    double longestMs_ = 0;
    int frames_ = 0;
};

// A room of this client that watches every camera it is given with a gap meter per track name.
class Viewer final : public RoomDelegate {
public:
    Viewer()
    {
        for (const CameraTrack &camera : kCameras)
            meters_[camera.name] = std::make_shared<GapMeter>();
    }
    void onTrackSubscribed(Room &, const std::shared_ptr<RemoteParticipant> &,
                           const std::shared_ptr<RemoteTrackPublication> &publication,
                           const std::shared_ptr<Track> &track) override
    {
        const auto meter = meters_.find(publication->name().toStdString());
        if (const auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(track); video && meter != meters_.end())
            video->addRenderer(meter->second);
    }
    const GapMeter &meter(const std::string &name) const { return *meters_.at(name); }

private:
    std::map<std::string, std::shared_ptr<GapMeter>> meters_;
};

// Buffer tracks fed from a thread of their own at the frame rate with moving pictures.
class MovingCameras {
public:
    MovingCameras()
    {
        for (const CameraTrack &camera : kCameras)
            tracks_.push_back(LocalVideoTrack::createBufferTrack(QString::fromStdString(camera.name),
                                                                 TrackSource::Camera, {kWidth, kHeight}, kFps));
    }
    ~MovingCameras()
    {
        stopping_.store(true);
        if (feeder_.joinable())
            feeder_.join();
    }
    const std::vector<std::shared_ptr<LocalVideoTrack>> &tracks() const { return tracks_; }

    void start()
    {
        feeder_ = std::thread([this] {
            const auto started = Steady::now();
            auto next = started;
            for (int index = 0; !stopping_.load(); ++index) {
                next += std::chrono::microseconds(1'000'000 / kFps);
                std::this_thread::sleep_until(next);
                qv::VideoFrame picture = qv::test::movingPicture(qv::PixelFormat::I420, kWidth, kHeight, index);
                picture.setTimestampUs(std::chrono::duration_cast<std::chrono::microseconds>(next - started).count());
                for (const auto &track : tracks_)
                    std::static_pointer_cast<BufferCapturer>(track->capturer())->capture(picture);
            }
        });
    }

private:
    std::vector<std::shared_ptr<LocalVideoTrack>> tracks_;
    std::atomic<bool> stopping_ {false};
    std::thread feeder_;
};

// The payloads of the data a room received, as text.
class DataInbox final : public RoomDelegate {
public:
    void onDataReceived(Room &, const QByteArray &data, const std::shared_ptr<RemoteParticipant> &,
                        const QString &) override
    {
        std::lock_guard guard(lock_);
        payloads_.push_back(QString::fromUtf8(data));
    }
    bool received(const QString &payload) const
    {
        std::lock_guard guard(lock_);
        return std::find(payloads_.begin(), payloads_.end(), payload) != payloads_.end();
    }

private:
    mutable std::mutex lock_;
    std::vector<QString> payloads_;
};

template <class T> std::optional<qv::Result<T>> await(const std::function<void(Completion<T>)> &start)
{
    return qv::test::awaitCompletion<qv::Result<T>>(start, kPatience);
}

std::string failure(const std::optional<qv::Result<void>> &result)
{
    return result ? (result->ok() ? std::string() : result->error().message.toStdString()) : "no answer";
}

class VideoUnderLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("QUORVANE_LOSSY_NAMESPACE") != "1" ||
            qEnvironmentVariableIsEmpty("QUORVANE_LOSSY_NAMESPACE_SCRIPT"))
            GTEST_SKIP() << "runs only inside run-in-lossy-namespace.sh (ctest -R netloss)";
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
        ASSERT_TRUE(js_.start()) << js_.diagnostics().toStdString();
    }
    void TearDown() override
    {
        for (const auto &room : {viewerRoom_, publisherRoom_})
            if (room)
                room->setDelegate(nullptr);
        for (const auto &room : joiners_)
            room->setDelegate(nullptr);
        if (qgetenv("QUORVANE_LOSSY_NAMESPACE") == "1") {
            EXPECT_TRUE(lossyNetwork("stop-loss"));
        }
    }

    // Starts or stops the loss (`start-loss`, `stop-loss`) through the namespace's script.
    static bool lossyNetwork(const char *command)
    {
        return QProcess::execute(qEnvironmentVariable("QUORVANE_LOSSY_NAMESPACE_SCRIPT"),
                                 {QString::fromLatin1(command)}) == 0;
    }

    std::shared_ptr<Room> join(const QString &identity, RoomDelegate *delegate)
    {
        auto room = Room::create({}, delegate);
        const auto joined = await<void>([&](auto done) {
            room->connect(server_.url(), server_.joinToken(kRoom, identity), std::nullopt, std::move(done));
        });
        EXPECT_TRUE(joined && joined->ok()) << identity.toStdString() << ": " << failure(joined);
        return room;
    }

    // The data the browser received, as "from: text" lines.
    std::string browsersData()
    {
        std::string lines;
        for (const auto &event : js_.events())
            if (JsPeer::is("data")(event))
                lines +=
                    event.value("from", JsPeer::Event()).dump() + ": " + JsPeer::payloadOf(event).toStdString() + "\n";
        return lines;
    }

    // The newest video report of the browser's viewer for a track.
    std::optional<JsPeer::Event> latestJsVideo(const std::string &name)
    {
        std::optional<JsPeer::Event> latest;
        for (const auto &event : js_.events())
            if (JsPeer::is("video", {{"from", "publisher"}, {"name", name}})(event))
                latest = event;
        return latest;
    }

    static inline const QString kRoom = QStringLiteral("lossy");
    RoomServerProcess server_;
    JsPeer js_;
    Viewer viewer_;
    MovingCameras cameras_;
    std::shared_ptr<Room> viewerRoom_;
    std::shared_ptr<Room> publisherRoom_;
    std::vector<std::unique_ptr<DataInbox>> inboxes_;
    std::vector<std::shared_ptr<Room>> joiners_;
};

// A class whose pupils sit on a poor network: each joins with the loss on from its first packet,
// within the library's own join timeout, and then sends and receives data with a browser that
// joined before the loss (a browser's own join under this loss failed about once in 25 runs,
// inside livekit-client's connect timeout).
TEST_F(VideoUnderLossTest, ParticipantsJoinWhilePacketsAreLost)
{
    ASSERT_TRUE(js_.joinAndWait(server_.url(), server_.joinToken(kRoom, QStringLiteral("js-pupil"))))
        << js_.diagnostics().toStdString();
    ASSERT_TRUE(lossyNetwork("start-loss"));
    double slowestMs = 0;
    for (int i = 0; i < kLossyJoiners; ++i) {
        const QString identity = QStringLiteral("pupil-%1").arg(i);
        inboxes_.push_back(std::make_unique<DataInbox>());
        const auto started = Steady::now();
        joiners_.push_back(join(identity, inboxes_.back().get()));
        const double tookMs = msBetween(started, Steady::now());
        slowestMs = std::max(slowestMs, tookMs);
        ASSERT_FALSE(HasFailure()) << identity.toStdString() << " gave up after " << tookMs << " ms";
    }
    std::printf("the slowest of %d joins under loss took %.0f ms\n", kLossyJoiners, slowestMs);

    // Reliable data each way, every message of a way within one bound. SCTP resends a lost chunk
    // after at least a second and doubles that each time it is lost again, so a bound of seconds
    // per message would measure luck, not whether the data gets through.
    const auto started = Steady::now();
    const auto left = [&] {
        return std::max(0ms,
                        std::chrono::duration_cast<std::chrono::milliseconds>(started + kDataPatience - Steady::now()));
    };
    js_.publishData("roll call", QStringLiteral("class"));
    for (int i = 0; i < kLossyJoiners; ++i)
        EXPECT_TRUE(qv::test::waitUntil([&] { return inboxes_[i]->received(QStringLiteral("roll call")); }, left()))
            << "pupil-" << i << " got no data";
    std::printf("the pupils had the browser's data after %.0f ms\n", msBetween(started, Steady::now()));

    const auto answered = Steady::now();
    const auto answerLeft = [&] {
        return std::max(
            0ms, std::chrono::duration_cast<std::chrono::milliseconds>(answered + kDataPatience - Steady::now()));
    };
    for (int i = 0; i < kLossyJoiners; ++i) {
        const QByteArray identity = QStringLiteral("pupil-%1").arg(i).toUtf8();
        const auto sent = await<void>([&](auto done) {
            joiners_[i]->localParticipant()->publishData(
                identity, DataPublishOptions {{}, QStringLiteral("class"), true}, std::move(done));
        });
        EXPECT_TRUE(sent && sent->ok()) << identity.toStdString() << " could not send: " << failure(sent);
    }
    for (int i = 0; i < kLossyJoiners; ++i) {
        const std::string identity = QStringLiteral("pupil-%1").arg(i).toStdString();
        EXPECT_TRUE(js_.waitFor(
            [&](const JsPeer::Event &event) {
                return JsPeer::is("data", {{"from", identity}})(event) && JsPeer::payloadOf(event) == identity.c_str();
            },
            answerLeft()))
            << "the browser got no data from " << identity << "; it got: " << browsersData();
    }
    std::printf("the browser had every pupil's data after %.0f ms\n", msBetween(answered, Steady::now()));
}

TEST_F(VideoUnderLossTest, NoViewerGoesTwoSecondsWithoutAFrame)
{
    ASSERT_TRUE(js_.joinAndWait(server_.url(), server_.joinToken(kRoom, QStringLiteral("js-viewer"))))
        << js_.diagnostics().toStdString();
    viewerRoom_ = join(QStringLiteral("cpp-viewer"), &viewer_);
    publisherRoom_ = join(QStringLiteral("publisher"), nullptr);
    ASSERT_FALSE(HasFailure());

    cameras_.start();
    for (std::size_t i = 0; i < kCameras.size(); ++i) {
        VideoPublishOptions options;
        options.name = QString::fromStdString(kCameras[i].name);
        options.encoding = VideoEncoding {800'000, kFps};
        options.simulcast = false;
        options.preferredCodec = kCameras[i].codec;
        options.degradationPreference = DegradationPreference::MaintainResolution;
        const auto published = await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
            publisherRoom_->localParticipant()->publishVideoTrack(cameras_.tracks()[i], options, std::move(done));
        });
        ASSERT_TRUE(published && published->ok())
            << kCameras[i].name << ": " << (published ? published->error().message.toStdString() : "no answer");
    }
    for (const CameraTrack &camera : kCameras) {
        ASSERT_TRUE(qv::test::waitUntil([&] { return viewer_.meter(camera.name).frames() > 0; }, kPatience))
            << "the client's viewer saw no frame of " << camera.name;
        ASSERT_TRUE(js_.waitFor(JsPeer::is("video", {{"from", "publisher"}, {"name", camera.name}})))
            << "the browser's viewer saw no frame of " << camera.name << ": " << js_.diagnostics().toStdString();
    }

    // Minutes of class compressed: the frames keep coming while packets go missing.
    ASSERT_TRUE(lossyNetwork("start-loss"));
    const auto started = Steady::now();
    qv::test::waitUntil([&] { return Steady::now() - started >= kUnderLoss; }, kUnderLoss + 5s);
    const auto end = Steady::now();
    const double endEpochMs = epochMs();
    // The browser reports its newest frames within half a second.
    qv::test::waitUntil([&] { return Steady::now() - end >= 1s; }, 5s);

    for (const CameraTrack &camera : kCameras) {
        const double cppGap = viewer_.meter(camera.name).longestGapMs(end);
        const auto js = latestJsVideo(camera.name);
        ASSERT_TRUE(js);
        const double jsGap = std::max(js->value("longestGapMs", 0.0), endEpochMs - js->value("lastFrameAt", 0.0));
        std::printf(
            "%s: longest gap %.0f ms at the client's viewer (%d frames), %.0f ms at the browser's (%d frames)\n",
            camera.name.c_str(), cppGap, viewer_.meter(camera.name).frames(), jsGap, js->value("frames", 0));
        EXPECT_LT(cppGap, kLongestGapMs) << camera.name << " froze at the client's viewer";
        EXPECT_LT(jsGap, kLongestGapMs) << camera.name << " froze at the browser's viewer";
    }
}

} // namespace
} // namespace livekit::test
