/*
 * Feeds a VideoView and compares its pixels, reported frame size, mirroring and requested quality
 * with what is expected. In most tests alice publishes a buffer-fed track, push() captures a frame
 * into it, and the view shows bob's subscribed copy. The helpers share feed_, so
 * publishBufferTrack() has to run before push(). Frames arrive asynchronously, so a test waits on
 * frameSize() or a FrameRecorder before it judges what was delivered.
 */
#include "livekit/VideoView.h"

#include "livekit/RemoteVideoTrack.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace livekit::test {
namespace {

using namespace std::chrono_literals;

// Frames published by one room, shown by a VideoView of another, read back with QWidget::grab.
class VideoViewTest : public RoomBackendFixture {
protected:
    void SetUp() override
    {
        RoomBackendFixture::SetUp();
        alice_ = &join("alice");
        RoomOptions adaptive;
        // Only bob joins with this option; the layer test relies on it when it expects the view's
        // size to change the requested quality.
        adaptive.adaptiveStream = true;
        bob_ = &join("bob", adaptive);
    }

    // Publishes a buffer-fed track and returns bob's copy of it.
    std::shared_ptr<RemoteVideoTrack> publishBufferTrack(VideoDimensions size)
    {
        // Kept in feed_ because push() reaches the capturer through it; a second call replaces the
        // track that push() feeds.
        feed_ = LocalVideoTrack::createBufferTrack("slides", TrackSource::ScreenShareVideo, size, 15);
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                        alice_->local().publishVideoTrack(feed_, std::nullopt, done);
                    }).ok());
        // The lookup below dereferences the participant and its publication, so it has to follow
        // the logged subscription.
        EXPECT_TRUE(bob_->log->waitFor("subscribed alice slides"));
        const auto participant = bob_->room->remoteParticipant("alice");
        return std::static_pointer_cast<RemoteVideoTrack>(
            participant->trackPublication(TrackSource::ScreenShareVideo)->track());
    }

    // A frame whose left half is red and right half blue.
    static qv::VideoFrame halves(int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        // All red first, then the columns from width / 2 on are overwritten: at width 200, 0 to 99
        // stay red and 100 to 199 turn blue.
        image.fill(Qt::red);
        for (int y = 0; y < height; ++y)
            for (int x = width / 2; x < width; ++x)
                image.setPixel(x, y, qRgb(0, 0, 255));
        return qv::VideoFrame::fromImage(image);
    }

    void push(const qv::VideoFrame &frame)
    {
        // The cast is unchecked and holds because feed_ comes from createBufferTrack().
        std::static_pointer_cast<BufferCapturer>(feed_->capturer())->capture(frame);
    }

    Client *alice_ = nullptr;
    Client *bob_ = nullptr;
    std::shared_ptr<LocalVideoTrack> feed_;
};

// Loose bounds tolerate slightly shifted colours, while black, white or an even red and blue blend
// such as (128, 0, 128) matches neither test.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}
bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60;
}

TEST_P(VideoViewTest, ShowsTheNewestRemoteFrameByLayoutAndMirror)
{
    const auto track = publishBufferTrack({200, 100});
    // The points are in widget pixels. uncovered is a spot the picture must leave free, or nullopt
    // where it fills the whole view.
    struct Case {
        const char *what;
        VideoView::LayoutMode layout;
        VideoView::MirrorMode mirror;
        QSize size;
        QPoint redAt, blueAt;
        std::optional<QPoint> uncovered;
    };
    using Layout = VideoView::LayoutMode;
    using Mirror = VideoView::MirrorMode;
    // Fit halves 200x100 to 100x50 in the square view, which leaves 25 rows free above and below,
    // so (50, 5) lies in a band. Fill keeps the full height and cuts 50 columns from each side;
    // the colours still meet at x = 50, and the corner points (10, 5) and (90, 95) are covered.
    const std::vector<Case> cases {
        {"fit, same shape", Layout::Fit, Mirror::Auto, {200, 100}, {20, 50}, {180, 50}, std::nullopt},
        {"fit, mirrored", Layout::Fit, Mirror::Mirror, {200, 100}, {180, 50}, {20, 50}, std::nullopt},
        {"fit, square leaves bands", Layout::Fit, Mirror::Off, {100, 100}, {20, 50}, {80, 50}, QPoint(50, 5)},
        {"fill, square crops the sides", Layout::Fill, Mirror::Off, {100, 100}, {10, 5}, {90, 95}, std::nullopt},
    };
    for (const auto &c : cases) {
        // A new view for each case: a reused one could still report 200x100 from the previous
        // case, and the wait below would pass at once.
        VideoView view;
        view.resize(c.size);
        view.setLayoutMode(c.layout);
        view.setMirrorMode(c.mirror);
        view.setTrack(track);
        view.show();
        push(halves(200, 100));
        // frameSize() is the size of the received picture, not of the widget, so the square views
        // report 200x100 too.
        ASSERT_TRUE(qv::test::waitUntil([&] { return view.frameSize() == QSize(200, 100); })) << c.what;

        const QImage shot = view.grab().toImage();
        EXPECT_TRUE(isRed(shot.pixel(c.redAt))) << c.what << std::hex << " " << shot.pixel(c.redAt);
        EXPECT_TRUE(isBlue(shot.pixel(c.blueAt))) << c.what << std::hex << " " << shot.pixel(c.blueAt);
        if (c.uncovered) {
            const QRgb band = shot.pixel(*c.uncovered);
            // Only the picture's own colours are ruled out; the test does not fix the colour of
            // the bands.
            EXPECT_FALSE(isRed(band) || isBlue(band)) << c.what;
        }
    }
}

TEST_P(VideoViewTest, ANewTrackReplacesTheOldPicture)
{
    const auto track = publishBufferTrack({200, 100});
    VideoView view;
    view.resize(200, 100);
    view.setTrack(track);
    view.show();
    push(halves(200, 100));
    ASSERT_TRUE(qv::test::waitUntil([&] { return !view.frameSize().isEmpty(); }));

    // Detaching has to clear the picture at once: the next checks run without waiting or
    // processing events.
    view.setTrack(nullptr);
    EXPECT_TRUE(view.frameSize().isEmpty());
    EXPECT_FALSE(view.track());
    push(halves(200, 100));
    auto recorder = std::make_shared<FrameRecorder>();
    // That nothing reached the view can only be judged once a frame is known to have passed
    // through the track, and the recorder supplies that signal.
    track->addRenderer(recorder);
    push(halves(200, 100));
    ASSERT_TRUE(recorder->waitForFrames(1));
    QCoreApplication::processEvents(); // a repaint posted with that frame would have run now
    EXPECT_TRUE(view.frameSize().isEmpty()) << "a detached view shows nothing";
}

TEST_P(VideoViewTest, LocalCameraIsMirroredUnlessItFacesBackwards)
{
    const auto camera = LocalVideoTrack::createCameraTrack();
    ASSERT_TRUE(camera->start().ok());
    VideoView preview;
    preview.resize(160, 120);
    preview.setTrack(camera);
    preview.show();
    EXPECT_TRUE(preview.isMirrored());
    time_.advance(100ms);
    ASSERT_TRUE(qv::test::waitUntil([&] { return !preview.frameSize().isEmpty(); }));
    // The camera's own size, not the preview's 160x120.
    EXPECT_EQ(preview.frameSize(), QSize(1280, 720));

    ASSERT_TRUE(std::static_pointer_cast<CameraCapturer>(camera->capturer())->switchCameraPosition().ok());
    // The same view and track now answer differently, so the mirroring follows the camera's
    // current position; the explicit mode set next overrides it.
    EXPECT_FALSE(preview.isMirrored());
    preview.setMirrorMode(VideoView::MirrorMode::Mirror);
    EXPECT_TRUE(preview.isMirrored());

    VideoView remoteView;
    remoteView.setTrack(publishBufferTrack({200, 100}));
    EXPECT_FALSE(remoteView.isMirrored());
}

TEST_P(VideoViewTest, ItsSizeOnScreenSteersTheReceivedLayer)
{
    VideoPublishOptions layered;
    // One smaller layer below the 1280x720 picture. A 300x170 view fits inside 320x180 and gets
    // Low, while 1000x600 exceeds it and needs High.
    layered.simulcastLayers = {{{320, 180}, {150000, 15}}};
    const auto feed = LocalVideoTrack::createBufferTrack("camera", TrackSource::Camera, {1280, 720}, 30);
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    alice_->local().publishVideoTrack(feed, layered, done);
                }).ok());
    ASSERT_TRUE(bob_->log->waitFor("subscribed alice camera"));
    const auto publication = bob_->room->remoteParticipant("alice")->remoteTrackPublications().front();

    VideoView view;
    view.resize(300, 170);
    view.setTrack(std::static_pointer_cast<VideoTrack>(publication->track()));
    EXPECT_EQ(publication->videoQuality(), VideoQuality::High) << "a hidden view asks for nothing";
    view.show();
    EXPECT_EQ(publication->videoQuality(), VideoQuality::Low);
    view.resize(1000, 600);
    EXPECT_EQ(publication->videoQuality(), VideoQuality::High);
    view.resize(300, 170);
    // At 300x170 a visible view would ask for Low, so High afterwards shows that hiding withdraws
    // the request.
    view.hide();
    EXPECT_EQ(publication->videoQuality(), VideoQuality::High);
}

TEST_P(VideoViewTest, AViewMayGoAwayWhileFramesArrive)
{
    const auto track = publishBufferTrack({64, 64});
    for (int round = 0; round < 20; ++round) {
        auto view = std::make_unique<VideoView>();
        view->setTrack(track);
        view->show();
        // Nothing waits for these frames, so some may still be on their way when the view is
        // destroyed.
        for (int i = 0; i < 5; ++i)
            push(halves(64, 64));
        view.reset();
    }
    // Shows that the track still delivers after twenty of its views have gone.
    auto recorder = std::make_shared<FrameRecorder>();
    track->addRenderer(recorder);
    push(halves(64, 64));
    EXPECT_TRUE(recorder->waitForFrames(1));
}

INSTANTIATE_TEST_SUITE_P(Backends, VideoViewTest, ::testing::Values(BackendFactory {"Hub", makeHubBackend}),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace livekit::test
