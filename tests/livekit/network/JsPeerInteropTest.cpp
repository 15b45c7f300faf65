// The C++ client and livekit-client in headless Chromium in one room of the local room server:
// each must understand the other's data packets, byte streams and video.
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/livekit/EventLog.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <mutex>

namespace livekit::test {
namespace {

using qv::test::JsPeer;
using qv::test::RoomServerProcess;

// What arrived on one byte stream, and how it ended.
struct ReceivedStream {
    // Empty until the stream opens, so comparing it also catches a missing open.
    QString opened; // "<topic> <sender>"
    QByteArray bytes;
    bool closed = false;
    std::optional<QString> reason;
};

// The test polls received() while the room delivers the callbacks, so every access takes the lock.
// Stream ids are ignored: a handler collects one stream, and the bytes of two would run together.
class StreamCollector final : public ByteStreamHandler {
public:
    void onByteStreamOpened(const ByteStreamInfo &info, const QString &sender) override
    {
        std::lock_guard guard(lock_);
        stream_.opened = info.topic + QLatin1Char(' ') + sender;
    }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override
    {
        std::lock_guard guard(lock_);
        // Appended in order of arrival, so a lost, repeated or swapped chunk shows up when the
        // whole is compared.
        stream_.bytes += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &reason) override
    {
        std::lock_guard guard(lock_);
        // The flag and the reason change under one lock, so whoever sees the stream closed also
        // sees its reason.
        stream_.closed = true;
        stream_.reason = reason;
    }
    ReceivedStream received() const
    {
        std::lock_guard guard(lock_);
        // Returns a copy, which later callbacks cannot change under the caller.
        return stream_;
    }

private:
    mutable std::mutex lock_;
    ReceivedStream stream_;
};

// Gives 0, 37, 74, 111, 148, 185, 222, 8 and so on, repeating after 251 bytes. Neither 20000 nor
// 1024 is a multiple of 251, so pieces cut at such sizes start at different points of the pattern
// and cannot be swapped unnoticed.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 37 % 251);
    return bytes;
}

// Synthetic cameras on virtual time that keeps up with real time while a test waits for the
// browser, so the encoder gets frames at their rate and not in bursts.
class PacedCameras {
public:
    // The members are built before this body runs, so the devices are complete when they are
    // installed.
    PacedCameras() { setCaptureDevices(devices_); }
    ~PacedCameras() { setCaptureDevices(nullptr); }

    // Moves virtual time up to the real time passed since the cameras were made.
    void keepUp()
    {
        // Only the part not yet passed on is due: with 130 ms elapsed and 100 ms already advanced,
        // time moves by 30 ms. A second call within the same millisecond does nothing.
        const qint64 due = clock_.elapsed() - advancedMs_;
        if (due <= 0)
            return;
        advancedMs_ += due;
        time_.advance(std::chrono::milliseconds(due));
    }
    JsPeer::Meanwhile meanwhile()
    {
        // The callback holds a bare pointer to this object and must not outlive it.
        return [this] { keepUp(); };
    }

private:
    // Declared before the devices, which are constructed with it and are destroyed first.
    qv::test::VirtualTime time_;
    std::shared_ptr<SyntheticCaptureDevices> devices_ = std::make_shared<SyntheticCaptureDevices>(time_);
    // A QElapsedTimer is not valid until started, so the initializer starts it and real time
    // counts from construction.
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    qint64 advancedMs_ = 0;
};

std::string text(const QString &value)
{
    return value.toStdString();
}

// The browser peer "js" and a room of this client "cpp" in one room of a fresh server. The browser
// is there first: each side learns of the other the way it would in a class.
class JsPeerInteropTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a running
    // server and browser.
    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
        ASSERT_TRUE(js_.start()) << js_.diagnostics().toStdString();
    }
    void TearDown() override
    {
        // The room is null if joining never got that far. Otherwise the log is detached while it
        // still exists, because the room may be held elsewhere and outlive the fixture's own
        // pointer.
        if (room_)
            room_->setDelegate(nullptr);
    }

    // A failed ASSERT returns only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The browser gets its byte stream topics as
    // it joins, before anything can be sent to it.
    void joinBoth(const QString &roomName, RoomOptions options = {}, const QStringList &byteTopics = {})
    {
        ASSERT_TRUE(js_.joinAndWait(server_.url(), server_.joinToken(roomName, QStringLiteral("js")), byteTopics))
            << js_.diagnostics().toStdString();
        room_ = Room::create(std::move(options), &log_);
        const auto joined = await<void>([&](auto done) {
            room_->connect(server_.url(), server_.joinToken(roomName, QStringLiteral("cpp")), std::nullopt, done);
        });
        ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    }
    std::string logged() const { return log_.lines().join(QStringLiteral(" | ")).toStdString(); }

    // Members are destroyed in reverse, so the room's pointer goes before the log it reports to,
    // and the cameras are uninstalled last.
    PacedCameras cameras_;
    RoomServerProcess server_;
    JsPeer js_;
    EventLog log_;
    std::shared_ptr<Room> room_;
};

TEST_F(JsPeerInteropTest, TheClientAndTheJavaScriptSdkExchangeDataAndByteStreams)
{
    ASSERT_NO_FATAL_FAILURE(joinBoth(QStringLiteral("interop"), {}, {QStringLiteral("qv-bytes")}));
    auto streams = std::make_shared<StreamCollector>();
    // Registered before the browser sends its stream, so the opening is not missed.
    ASSERT_TRUE(room_->registerByteStreamHandler(QStringLiteral("qv-bytes"), streams).ok());
    EXPECT_NE(room_->remoteParticipant(QStringLiteral("js")), nullptr);
    // Knowing the browser is not enough: it must also have seen the client before it addresses
    // data to "cpp".
    ASSERT_TRUE(js_.waitFor(JsPeer::is("participantConnected", {{"identity", "cpp"}})))
        << js_.diagnostics().toStdString();

    // Browser to client: reliable and lossy, to everyone and to the client by name.
    js_.publishData("from-js-reliable", QStringLiteral("qv-room"), true);
    js_.publishData("from-js-lossy", QStringLiteral("chat"), false, {QStringLiteral("cpp")});
    ASSERT_TRUE(log_.waitFor(QStringLiteral("data js qv-room from-js-reliable"))) << logged();
    ASSERT_TRUE(log_.waitFor(QStringLiteral("data js chat from-js-lossy"))) << logged();

    // Client to browser: binary bytes arrive unchanged, with the sender, topic and kind.
    const QByteArray binary = QByteArray("\x00\x01\xfe\xff{\"type\":\"hand\"}", 19);
    const DataPublishOptions toJs {{QStringLiteral("js")}, QStringLiteral("qv-room"), true};
    const auto sent = await<void>([&](auto done) { room_->localParticipant()->publishData(binary, toJs, done); });
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    const auto data = js_.waitFor(JsPeer::is("data", {{"from", "cpp"}, {"topic", "qv-room"}}));
    ASSERT_TRUE(data) << js_.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*data), binary);
    // The default is false, so an event without the field fails too.
    EXPECT_EQ(data->value("reliable", false), true);

    // Byte streams larger than one packet, both ways.
    const QByteArray outgoing = pattern(64 * 1024);
    StreamByteOptions options;
    options.topic = QStringLiteral("qv-bytes");
    options.destinationIdentities = {QStringLiteral("js")};
    const auto opened = await<std::shared_ptr<ByteStreamWriter>>(
        [&](auto done) { room_->localParticipant()->streamBytes(options, done); });
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    // 65536 bytes go out in four writes at 0, 20000, 40000 and 60000; mid() cuts the last to the
    // 5536 bytes left. Each write is finished before the next starts.
    for (qsizetype at = 0; at < outgoing.size(); at += 20000)
        ASSERT_TRUE(await<void>([&](auto done) { opened.value()->write(outgoing.mid(at, 20000), done); }).ok());
    ASSERT_TRUE(await<void>([&](auto done) { opened.value()->close(std::nullopt, done); }).ok());
    const auto bytes = js_.waitFor(JsPeer::is("bytes", {{"from", "cpp"}, {"topic", "qv-bytes"}}));
    ASSERT_TRUE(bytes) << js_.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*bytes), outgoing);

    const QByteArray incoming = pattern(100 * 1024);
    js_.sendBytes(QStringLiteral("qv-bytes"), QStringLiteral("cpp"), incoming);
    // The close comes last, so once it is seen the collected bytes are complete and can be
    // compared.
    ASSERT_TRUE(qv::test::waitUntil([&] { return streams->received().closed; }, kPatience))
        << js_.diagnostics().toStdString();
    const ReceivedStream received = streams->received();
    EXPECT_EQ(received.opened, QStringLiteral("qv-bytes js"));
    EXPECT_EQ(received.bytes, incoming);
    // No reason means that the sender ended the stream normally.
    EXPECT_EQ(received.reason, std::nullopt);

    // Leaving is seen by the other side.
    js_.leave();
    ASSERT_TRUE(log_.waitFor(QStringLiteral("left js"))) << logged();
}

TEST_F(JsPeerInteropTest, TheClientsCameraIsDecodedByTheJavaScriptSdkWhichSeesItsMuteUnpublishAndLeave)
{
    RoomOptions options;
    // The checks below wait for frames of exactly 640x480. One layer without simulcast and a
    // preference for resolution keep the encoder from sending a smaller picture when bandwidth or
    // processor time is short.
    options.defaultCameraCaptureOptions = {std::nullopt, CameraPosition::Unspecified, {640, 480}, 30};
    options.defaultVideoPublishOptions.encoding = VideoEncoding {800000, 30};
    options.defaultVideoPublishOptions.simulcast = false;
    options.defaultVideoPublishOptions.degradationPreference = DegradationPreference::MaintainResolution;
    ASSERT_NO_FATAL_FAILURE(joinBoth(QStringLiteral("interop-camera"), options));
    // One call serves three steps: the first enables and publishes the camera, the later ones mute
    // and unmute it.
    const auto enableCamera = [&](bool enabled) {
        return await<std::shared_ptr<LocalTrackPublication>>(
            [&](auto done) { room_->localParticipant()->setCameraEnabled(enabled, std::nullopt, std::nullopt, done); });
    };

    const auto camera = enableCamera(true);
    ASSERT_TRUE(camera.ok()) << camera.error().message.toStdString();
    const auto publication = camera.value();
    // Shared by all the track events below. As it holds the sid, muting, unmuting and unpublishing
    // must all concern this same publication.
    const JsPeer::Event track {{"from", "cpp"},
                               {"sid", text(publication->sid())},
                               {"name", "camera"},
                               {"kind", "video"},
                               {"source", "camera"}};
    // The cameras run on virtual time, which moves only when advanced; without the callback no
    // frame would be made during the wait.
    ASSERT_TRUE(js_.waitFor(JsPeer::is("trackSubscribed", track), JsPeer::kWait, cameras_.meanwhile()))
        << js_.diagnostics().toStdString();
    const auto seen = js_.waitForVideo("cpp", "camera", 20, 640, 480, cameras_.meanwhile());
    ASSERT_TRUE(seen) << js_.diagnostics().toStdString();
    EXPECT_EQ(seen->value("sid", ""), text(publication->sid()));

    // Muted, the camera stops; unmuted, the browser decodes it again.
    ASSERT_TRUE(enableCamera(false).ok());
    ASSERT_TRUE(js_.waitFor(JsPeer::is("trackMuted", track), JsPeer::kWait, cameras_.meanwhile()))
        << js_.diagnostics().toStdString();
    ASSERT_TRUE(enableCamera(true).ok());
    ASSERT_TRUE(js_.waitFor(JsPeer::is("trackUnmuted", track), JsPeer::kWait, cameras_.meanwhile()))
        << js_.diagnostics().toStdString();
    // Events from before the mute are still in the list, so a fixed number could be met by old
    // frames. The highest count so far is the base: if it is 45, the browser has to report 55.
    int latest = 0;
    for (const auto &event : js_.events())
        if (JsPeer::isVideo("cpp", "camera", 0, 640, 480)(event))
            latest = std::max(latest, event.value("frames", 0));
    EXPECT_TRUE(js_.waitForVideo("cpp", "camera", latest + 10, 640, 480, cameras_.meanwhile()))
        << js_.diagnostics().toStdString();

    ASSERT_TRUE(await<void>([&](auto done) { room_->localParticipant()->unpublish(publication, done); }).ok());
    // These waits need no new frames, so virtual time may stand still.
    EXPECT_TRUE(js_.waitFor(JsPeer::is("trackUnpublished", track))) << js_.diagnostics().toStdString();
    EXPECT_TRUE(js_.waitFor(JsPeer::is("trackUnsubscribed", track))) << js_.diagnostics().toStdString();

    await<void>([&](auto done) { room_->disconnect(done); });
    EXPECT_TRUE(js_.waitFor(JsPeer::is("participantDisconnected", {{"identity", "cpp"}})))
        << js_.diagnostics().toStdString();
}

TEST_F(JsPeerInteropTest, TheJavaScriptSdksCameraReachesTheClientsRenderer)
{
    ASSERT_NO_FATAL_FAILURE(joinBoth(QStringLiteral("interop-js-camera")));

    // The browser makes these frames itself, so no wait in this test drives the synthetic cameras.
    // Without simulcast there is just the one size to expect.
    const auto published = js_.publishCameraAndWait({.width = 640, .height = 360, .fps = 30, .simulcast = false});
    ASSERT_TRUE(published) << js_.diagnostics().toStdString();
    // The publication's track is used below, so the subscription has to be complete first.
    ASSERT_TRUE(log_.waitFor(QStringLiteral("subscribed js camera"))) << logged();
    const auto participant = room_->remoteParticipant(QStringLiteral("js"));
    ASSERT_TRUE(participant);
    std::shared_ptr<RemoteTrackPublication> publication;
    // Matched by the sid the browser reported, which ties the client's publication to the one just
    // made.
    for (const auto &candidate : participant->remoteTrackPublications())
        if (candidate->sid() == QString::fromStdString(published->value("sid", "")))
            publication = candidate;
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->source(), TrackSource::Camera);
    EXPECT_EQ(publication->kind(), TrackKind::Video);
    // The cast gives null both for a missing track and for one of another type.
    const auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(publication->track());
    ASSERT_TRUE(video);

    auto view = std::make_shared<FrameRecorder>();
    video->addRenderer(view);
    // Twenty frames show a running stream, not just a first picture; the size is then read from
    // the latest.
    ASSERT_TRUE(view->waitForFrames(20));
    EXPECT_EQ(view->last().width(), 640);
    EXPECT_EQ(view->last().height(), 360);

    js_.leave();
    ASSERT_TRUE(log_.waitFor(QStringLiteral("left js"))) << logged();
}

} // namespace
} // namespace livekit::test
