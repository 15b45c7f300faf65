// A screen track of the real desktop (Xvfb, windows of a child process) through the local room
// server: another room of this client and livekit-client in Chromium both see what the screen
// shows, without the window marked as left out of capture.
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/livekit/EventLog.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <gtest/gtest.h>

namespace livekit::test {
namespace {

using qv::test::JsPeer;

// Any two of these differ by at least 160 in some channel, far more than the tolerance of
// looksLike, so a blurred colour is not taken for another.
const QColor kRed(0xE0, 0x20, 0x20);
const QColor kGreen(0x20, 0xC0, 0x40);
const QColor kBlue(0x30, 0x40, 0xE0);

// The colour at a point of a frame of any format, as drawn.
QColor colourAt(const qv::VideoFrame &frame, QPointF fraction)
{
    // Fractions let one point serve frames of any size: 350/1920 falls on column 175 of a frame
    // 960 wide. They must stay below 1, as 1 would point just past the last pixel.
    const QImage image = frame.toImage();
    return image.pixelColor(int(fraction.x() * image.width()), int(fraction.y() * image.height()));
}

// Video coding blurs and shifts colours a little.
bool looksLike(const QColor &seen, const QColor &expected)
{
    // Each channel may be off by up to 47. Red's 224 therefore matches from 177 upwards, and black
    // matches up to 47 in every channel.
    return std::abs(seen.red() - expected.red()) < 48 && std::abs(seen.green() - expected.green()) < 48 &&
           std::abs(seen.blue() - expected.blue()) < 48;
}

TEST(DesktopScreenShareTest, AScreenTrackCarriesTheScreenWithoutTheMarkedWindow)
{
    qv::test::XDisplay display;
    ASSERT_TRUE(display.running());
    // Screen 1920x1080: Red at the left, Blue at the right, Green (marked) in the middle on its own.
    qv::test::ColorWindows windows(display, {{QStringLiteral("Red"), kRed, QRect(100, 200, 500, 500)},
                                             {QStringLiteral("Green"), kGreen, QRect(720, 200, 480, 500)},
                                             {QStringLiteral("Blue"), kBlue, QRect(1320, 200, 500, 500)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(opened.ok());
    // The sources listed below and the screen track both come from these devices, so they are
    // installed before either is asked for.
    const auto devices = std::make_shared<DesktopScreenDevices>(opened.value(), qv::QtScheduler::shared());
    setCaptureDevices(devices);
    const std::uint32_t green = windows.id(QStringLiteral("Green"));
    // Marked before the track exists, so that no captured frame can show Green, not even the
    // first.
    qv::capture::setLeftOutOfCapture(green, true);

    qv::test::RoomServerProcess server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    const QString roomName = QStringLiteral("desktop-share");
    // The browser is in the room before the sharer, and has to see the track when it is published
    // later.
    ASSERT_TRUE(js.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("js"))))
        << js.diagnostics().toStdString();

    EventLog sharerLog;
    EventLog viewerLog;
    auto sharer = Room::create({}, &sharerLog);
    auto viewer = Room::create({}, &viewerLog);
    for (auto &[room, identity] :
         {std::pair {sharer, QStringLiteral("cpp")}, std::pair {viewer, QStringLiteral("viewer")}}) {
        // The init-captures copy the structured bindings, which lambdas could not capture before
        // C++20.
        const auto joined = await<void>([&, room = room, identity = identity](auto done) {
            room->connect(server.url(), server.joinToken(roomName, identity), std::nullopt, done);
        });
        ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    }

    const auto displays = ScreenCapturer::sources(ScreenCaptureSource::Kind::Display, false);
    ASSERT_TRUE(displays.ok()) << displays.error().message.toStdString();
    // A fatal check, because front() below needs an entry.
    ASSERT_EQ(displays->size(), 1u);
    const auto listedWindows = ScreenCapturer::sources(ScreenCaptureSource::Kind::Window, false);
    ASSERT_TRUE(listedWindows.ok());
    // Looked up by window id, so the test does not depend on the order of the list or on other
    // windows in it.
    const auto red = std::ranges::find(*listedWindows, windows.id(QStringLiteral("Red")), &ScreenCaptureSource::id);
    ASSERT_NE(red, listedWindows->end());
    EXPECT_EQ(red->processId, windows.pid());
    EXPECT_EQ(red->title, QStringLiteral("Red"));

    ScreenShareCaptureOptions capture;
    // Half of 1920x1080 in both directions: the shape stays the same, so fractions of the screen
    // are also fractions of the frame.
    capture.dimensions = {960, 540};
    capture.fps = 10;
    const auto track = LocalVideoTrack::createScreenShareTrack("screen", displays->front(), capture);
    const auto published = await<std::shared_ptr<LocalTrackPublication>>(
        [&](auto done) { sharer->localParticipant()->publishVideoTrack(track, std::nullopt, done); });
    ASSERT_TRUE(published.ok()) << published.error().message.toStdString();

    // The subscription has to come first; before it the publication may have no track to cast.
    ASSERT_TRUE(viewerLog.waitFor(QStringLiteral("subscribed cpp screen")))
        << viewerLog.lines().join(u'|').toStdString();
    std::shared_ptr<RemoteVideoTrack> received;
    for (const auto &publication : viewer->remoteParticipant(QStringLiteral("cpp"))->remoteTrackPublications())
        if (publication->name() == QStringLiteral("screen"))
            received = std::dynamic_pointer_cast<RemoteVideoTrack>(publication->track());
    ASSERT_TRUE(received);
    auto view = std::make_shared<FrameRecorder>();
    received->addRenderer(view);
    // Window centres as fractions of the screen.
    const QPointF redAt(350.0 / 1920, 450.0 / 1080);
    const QPointF greenAt(960.0 / 1920, 450.0 / 1080);
    const QPointF blueAt(1570.0 / 1920, 450.0 / 1080);
    // Early frames may be smaller or not show the windows yet. Waiting for Red and Blue together
    // also proves that the picture arrived, so black in the middle cannot come from an empty
    // frame.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            const qv::VideoFrame frame = view->last();
            return !frame.isNull() && frame.width() == 960 && looksLike(colourAt(frame, redAt), kRed) &&
                   looksLike(colourAt(frame, blueAt), kBlue);
        },
        kPatience))
        << view->lastSize().width << "x" << view->lastSize().height;
    const qv::VideoFrame frame = view->last();
    EXPECT_FALSE(looksLike(colourAt(frame, greenAt), kGreen)) << colourAt(frame, greenAt).name().toStdString();
    // Not green would also hold for a desktop or window behind it; the marked window's place has
    // to come out black.
    EXPECT_TRUE(looksLike(colourAt(frame, greenAt), Qt::black)) << colourAt(frame, greenAt).name().toStdString();

    // The browser is asked only for 10 frames of the right size, not for their colours.
    EXPECT_TRUE(js.waitForVideo("cpp", "screen_share", 10, 960, 540)) << js.diagnostics().toStdString();

    // Undone from the outside in: the mark and the renderer go first, then both rooms leave, and
    // the devices are removed only when no room uses them.
    qv::capture::setLeftOutOfCapture(green, false);
    received->removeRenderer(view);
    await<void>([&](auto done) { sharer->disconnect(done); });
    await<void>([&](auto done) { viewer->disconnect(done); });
    setCaptureDevices(nullptr);
}

} // namespace
} // namespace livekit::test
