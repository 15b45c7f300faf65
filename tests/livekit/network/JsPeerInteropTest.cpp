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

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <mutex>

namespace livekit::test {
namespace {

using qv::test::JsPeer;
using qv::test::RoomServerProcess;

// What arrived on one byte stream, and how it ended.
struct ReceivedStream {
    QString opened; // "<topic> <sender>"
    QByteArray bytes;
    bool closed = false;
    std::optional<QString> reason;
};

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
        stream_.bytes += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &reason) override
    {
        std::lock_guard guard(lock_);
        stream_.closed = true;
        stream_.reason = reason;
    }
    ReceivedStream received() const
    {
        std::lock_guard guard(lock_);
        return stream_;
    }

private:
    mutable std::mutex lock_;
    ReceivedStream stream_;
};

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 37 % 251);
    return bytes;
}

TEST(JsPeerInteropTest, TheClientAndTheJavaScriptSdkExchangeDataAndByteStreams)
{
    RoomServerProcess server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    const QString roomName = QStringLiteral("interop");

    // The browser is there first: each side learns of the other the way it would in a class.
    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    ASSERT_TRUE(js.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("js")), {QStringLiteral("qv-bytes")}))
        << js.diagnostics().toStdString();

    EventLog log;
    const auto room = Room::create({}, &log);
    auto streams = std::make_shared<StreamCollector>();
    ASSERT_TRUE(room->registerByteStreamHandler(QStringLiteral("qv-bytes"), streams).ok());
    const auto joined = await<void>([&](auto done) {
        room->connect(server.url(), server.joinToken(roomName, QStringLiteral("cpp")), std::nullopt, done);
    });
    ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    EXPECT_NE(room->remoteParticipant(QStringLiteral("js")), nullptr);
    ASSERT_TRUE(js.waitFor(JsPeer::is("participantConnected", {{"identity", "cpp"}}))) << js.diagnostics().toStdString();


    // Browser to client: reliable and lossy, to everyone and to the client by name.
    js.publishData("from-js-reliable", QStringLiteral("qv-room"), true);
    js.publishData("from-js-lossy", QStringLiteral("chat"), false, {QStringLiteral("cpp")});
    ASSERT_TRUE(log.waitFor(QStringLiteral("data js qv-room from-js-reliable"))) << log.lines().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(log.waitFor(QStringLiteral("data js chat from-js-lossy"))) << log.lines().join(QStringLiteral(" | ")).toStdString();

    // Client to browser: binary bytes arrive unchanged, with the sender, topic and kind.
    const QByteArray binary = QByteArray("\x00\x01\xfe\xff{\"type\":\"hand\"}", 19);
    const DataPublishOptions toJs {{QStringLiteral("js")}, QStringLiteral("qv-room"), true};
    const auto sent = await<void>([&](auto done) { room->localParticipant()->publishData(binary, toJs, done); });
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    const auto data = js.waitFor(JsPeer::is("data", {{"from", "cpp"}, {"topic", "qv-room"}}));
    ASSERT_TRUE(data) << js.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*data), binary);
    EXPECT_EQ(data->value("reliable", false), true);

    // Byte streams larger than one packet, both ways.
    const QByteArray outgoing = pattern(64 * 1024);
    StreamByteOptions options;
    options.topic = QStringLiteral("qv-bytes");
    options.destinationIdentities = {QStringLiteral("js")};
    const auto opened = await<std::shared_ptr<ByteStreamWriter>>(
        [&](auto done) { room->localParticipant()->streamBytes(options, done); });
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    for (qsizetype at = 0; at < outgoing.size(); at += 20000)
        ASSERT_TRUE(await<void>([&](auto done) { opened.value()->write(outgoing.mid(at, 20000), done); }).ok());
    ASSERT_TRUE(await<void>([&](auto done) { opened.value()->close(std::nullopt, done); }).ok());
    const auto bytes = js.waitFor(JsPeer::is("bytes", {{"from", "cpp"}, {"topic", "qv-bytes"}}));
    ASSERT_TRUE(bytes) << js.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*bytes), outgoing);

    const QByteArray incoming = pattern(100 * 1024);
    js.sendBytes(QStringLiteral("qv-bytes"), QStringLiteral("cpp"), incoming);
    ASSERT_TRUE(qv::test::waitUntil([&] { return streams->received().closed; }, kPatience)) << js.diagnostics().toStdString();
    const ReceivedStream received = streams->received();
    EXPECT_EQ(received.opened, QStringLiteral("qv-bytes js"));
    EXPECT_EQ(received.bytes, incoming);
    EXPECT_EQ(received.reason, std::nullopt);

    // Leaving is seen by the other side.
    js.leave();
    ASSERT_TRUE(log.waitFor(QStringLiteral("left js"))) << log.lines().join(QStringLiteral(" | ")).toStdString();
    room->setDelegate(nullptr);
}

// Synthetic cameras on virtual time that keeps up with real time while a test waits for the
// browser, so the encoder gets frames at their rate and not in bursts.
class PacedCameras {
public:
    PacedCameras() { setCaptureDevices(devices_); }
    ~PacedCameras() { setCaptureDevices(nullptr); }

    // Moves virtual time up to the real time passed since the cameras were made.
    void keepUp()
    {
        const qint64 due = clock_.elapsed() - advancedMs_;
        if (due <= 0)
            return;
        advancedMs_ += due;
        time_.advance(std::chrono::milliseconds(due));
    }
    JsPeer::Meanwhile meanwhile()
    {
        return [this] { keepUp(); };
    }

private:
    qv::test::VirtualTime time_;
    std::shared_ptr<SyntheticCaptureDevices> devices_ = std::make_shared<SyntheticCaptureDevices>(time_);
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    qint64 advancedMs_ = 0;
};

std::string text(const QString &value) { return value.toStdString(); }

TEST(JsPeerInteropTest, TheClientsCameraIsDecodedByTheJavaScriptSdkWhichSeesItsMuteUnpublishAndLeave)
{
    PacedCameras cameras;
    RoomServerProcess server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    const QString roomName = QStringLiteral("interop-camera");
    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    ASSERT_TRUE(js.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("js")))) << js.diagnostics().toStdString();

    RoomOptions options;
    options.defaultCameraCaptureOptions = {std::nullopt, CameraPosition::Unspecified, {640, 480}, 30};
    options.defaultVideoPublishOptions.encoding = VideoEncoding {800000, 30};
    options.defaultVideoPublishOptions.simulcast = false;
    options.defaultVideoPublishOptions.degradationPreference = DegradationPreference::MaintainResolution;
    EventLog log;
    const auto room = Room::create(options, &log);
    const auto joined = await<void>([&](auto done) {
        room->connect(server.url(), server.joinToken(roomName, QStringLiteral("cpp")), std::nullopt, done);
    });
    ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    const auto enableCamera = [&](bool enabled) {
        return await<std::shared_ptr<LocalTrackPublication>>(
            [&](auto done) { room->localParticipant()->setCameraEnabled(enabled, std::nullopt, std::nullopt, done); });
    };

    const auto camera = enableCamera(true);
    ASSERT_TRUE(camera.ok()) << camera.error().message.toStdString();
    const auto publication = camera.value();
    const JsPeer::Event track {{"from", "cpp"}, {"sid", text(publication->sid())}, {"name", "camera"}, {"kind", "video"},
                               {"source", "camera"}};
    ASSERT_TRUE(js.waitFor(JsPeer::is("trackSubscribed", track), JsPeer::kWait, cameras.meanwhile())) << js.diagnostics().toStdString();
    const auto seen = js.waitForVideo("cpp", "camera", 20, 640, 480, cameras.meanwhile());
    ASSERT_TRUE(seen) << js.diagnostics().toStdString();
    EXPECT_EQ(seen->value("sid", ""), text(publication->sid()));

    // Muted, the camera stops; unmuted, the browser decodes it again.
    ASSERT_TRUE(enableCamera(false).ok());
    ASSERT_TRUE(js.waitFor(JsPeer::is("trackMuted", track), JsPeer::kWait, cameras.meanwhile())) << js.diagnostics().toStdString();
    ASSERT_TRUE(enableCamera(true).ok());
    ASSERT_TRUE(js.waitFor(JsPeer::is("trackUnmuted", track), JsPeer::kWait, cameras.meanwhile())) << js.diagnostics().toStdString();
    int latest = 0;
    for (const auto &event : js.events())
        if (JsPeer::isVideo("cpp", "camera", 0, 640, 480)(event))
            latest = std::max(latest, event.value("frames", 0));
    EXPECT_TRUE(js.waitForVideo("cpp", "camera", latest + 10, 640, 480, cameras.meanwhile())) << js.diagnostics().toStdString();

    ASSERT_TRUE(await<void>([&](auto done) { room->localParticipant()->unpublish(publication, done); }).ok());
    EXPECT_TRUE(js.waitFor(JsPeer::is("trackUnpublished", track))) << js.diagnostics().toStdString();
    EXPECT_TRUE(js.waitFor(JsPeer::is("trackUnsubscribed", track))) << js.diagnostics().toStdString();

    await<void>([&](auto done) { room->disconnect(done); });
    EXPECT_TRUE(js.waitFor(JsPeer::is("participantDisconnected", {{"identity", "cpp"}}))) << js.diagnostics().toStdString();
    room->setDelegate(nullptr);
}

TEST(JsPeerInteropTest, TheJavaScriptSdksCameraReachesTheClientsRenderer)
{
    RoomServerProcess server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    const QString roomName = QStringLiteral("interop-js-camera");
    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    ASSERT_TRUE(js.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("js")))) << js.diagnostics().toStdString();

    EventLog log;
    const auto room = Room::create({}, &log);
    const auto joined = await<void>([&](auto done) {
        room->connect(server.url(), server.joinToken(roomName, QStringLiteral("cpp")), std::nullopt, done);
    });
    ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();

    const auto published = js.publishCameraAndWait({.width = 640, .height = 360, .fps = 30, .simulcast = false});
    ASSERT_TRUE(published) << js.diagnostics().toStdString();
    ASSERT_TRUE(log.waitFor(QStringLiteral("subscribed js camera"))) << log.lines().join(QStringLiteral(" | ")).toStdString();
    const auto participant = room->remoteParticipant(QStringLiteral("js"));
    ASSERT_TRUE(participant);
    std::shared_ptr<RemoteTrackPublication> publication;
    for (const auto &candidate : participant->remoteTrackPublications())
        if (candidate->sid() == QString::fromStdString(published->value("sid", "")))
            publication = candidate;
    ASSERT_TRUE(publication);
    EXPECT_EQ(publication->source(), TrackSource::Camera);
    EXPECT_EQ(publication->kind(), TrackKind::Video);
    const auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(publication->track());
    ASSERT_TRUE(video);

    auto view = std::make_shared<FrameRecorder>();
    video->addRenderer(view);
    ASSERT_TRUE(view->waitForFrames(20));
    EXPECT_EQ(view->last().width(), 640);
    EXPECT_EQ(view->last().height(), 360);

    js.leave();
    ASSERT_TRUE(log.waitFor(QStringLiteral("left js"))) << log.lines().join(QStringLiteral(" | ")).toStdString();
    room->setDelegate(nullptr);
}

} // namespace
} // namespace livekit::test
