/*
 * Follows remote cameras through the adapter, from subscription to the picture in a widget,
 * against a real room server. A page or a C++ room publishes, the adapter under test subscribes,
 * and the tests read three things: the delegate's log as text lines, the views placed in boxes,
 * and the pixels these boxes show. Log checks take the event count before an action and look at
 * what came after it, since the same line can occur several times in one test. Exact comparisons
 * come after a wait or a drain of the main thread.
 */
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoCapturer.h"
#include "livekit/VideoView.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {

using namespace Quorvane;
using livekit::VideoView;
using qv::test::awaitCompletion;
using qv::test::drainMainThread;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::waitUntil;
using Publication = std::shared_ptr<livekit::LocalTrackPublication>;

// A C++ room's camera track fed with a striped card of one colour.
struct FedTrack {
    std::shared_ptr<livekit::LocalVideoTrack> track;
    // Stops feeding when it is destroyed, so a test keeps the whole FedTrack for as long as the
    // camera has to deliver frames.
    std::unique_ptr<QTimer> feeder;
    // Stays null when publishing failed; it is the handle needed to unpublish the track later.
    Publication publication;
};

class QuorvaneLiveKitAdapterVideoTest : public qv::test::AdapterRoomFixture {
protected:
    // Starts the feeder first and publishes afterwards, waiting for the result, so the track is
    // already getting frames when others subscribe. The caller owns what comes back and must hold
    // on to it.
    FedTrack publishCard(livekit::Room &room, const QString &name, QRgb colour)
    {
        FedTrack fed;
        fed.track = livekit::LocalVideoTrack::createBufferTrack(name, livekit::TrackSource::Camera, {320, 240}, 15);
        const auto capturer = std::dynamic_pointer_cast<livekit::BufferCapturer>(fed.track->capturer());
        QImage card(320, 240, QImage::Format_RGB32);
        card.fill(Qt::black);
        // Stripes 20 pixels wide on every 40th column: colour from 0 to 19, black from 20 to 39,
        // and so on up to 299. The sharp edges matter to shows(), as lossy coding blends them into
        // further colours.
        for (int x = 0; x < 320; x += 40)
            for (int y = 0; y < 240; ++y)
                for (int w = 0; w < 20; ++w)
                    card.setPixel(x + w, y, colour);
        fed.feeder = std::make_unique<QTimer>();
        // Both captures are copies, because the timer goes on firing long after this function has
        // returned.
        QObject::connect(fed.feeder.get(), &QTimer::timeout,
                         [capturer, card] { capturer->capture(qv::VideoFrame::fromImage(card)); });
        fed.feeder->start(60);
        const auto done = awaitCompletion<qv::Result<Publication>>(
            [&](auto d) { room.localParticipant()->publishVideoTrack(fed.track, std::nullopt, d); }, kWait);
        // EXPECT and not ASSERT, as googletest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(done && done->ok()) << name.toStdString();
        if (done && done->ok())
            fed.publication = done->value();
        return fed;
    }
    // The adapter's own view of a remote participant's publication of that name.
    static std::shared_ptr<livekit::RemoteTrackPublication>
    remotePublication(QuorvaneLiveKitAdapter &adapter, const QString &identity, const QString &name)
    {
        // There is no room before a join or after a failed one, so the search ends with null, as
        // it does for an unknown participant or name.
        if (!adapter.room())
            return nullptr;
        if (const auto participant = adapter.room()->remoteParticipant(identity))
            for (const auto &publication : participant->remoteTrackPublications())
                if (publication->name() == name)
                    return publication;
        return nullptr;
    }
    // How many distinct colours a coarse grid of the container's picture holds.
    static int colours(QWidget &container)
    {
        // Grabs the container together with its child view. Every eighth pixel each way gives 40
        // by 30 samples for a 320x240 picture.
        const QImage shot = container.grab().toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height(); y += 8)
            for (int x = 0; x < shot.width(); x += 8)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    }
    // An empty box is one flat colour and the card itself has two, so more than two means that a
    // decoded picture with its blended edges is showing.
    static bool shows(QWidget &container) { return colours(container) > 2; }
    static void keep(QWidget &container, const char *name)
    {
        const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR);
        EXPECT_TRUE(container.grab().save(QDir(dir).filePath(QLatin1String(name)))) << "for a reviewer";
    }
    // Counts whole lines equal to the given one, from event index from on; a line that merely
    // contains the text is not counted.
    static int count(const RecordingDelegate &log, const QString &line, std::size_t from = 0)
    {
        return static_cast<int>(lines(log, {}, from).count(line));
    }
    // Shown at the size of the card. It becomes the parent of the view put into it, so Qt deletes
    // a view still inside along with the box.
    static std::unique_ptr<QWidget> box()
    {
        auto made = std::make_unique<QWidget>();
        made->resize(320, 240);
        made->show();
        return made;
    }
};

TEST_F(QuorvaneLiveKitAdapterVideoTest, RemoteCamerasAndASecondCameraShowInTheirViewsWithTheirStates)
{
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
    const auto pageBox = box();
    const auto cppBox = box();
    const auto secondBox = box();

    // A view made before its participant is there shows the camera once it is subscribed.
    host->setupRemoteVideo(pageBox.get(), kStudentUid);
    // Kept to the end of the page's part, to prove that the same view gains and loses its track
    // and is not replaced.
    VideoView *pageView = host->remoteVideoView(kStudentUid);
    ASSERT_NE(pageView, nullptr);
    EXPECT_EQ(pageView->parentWidget(), pageBox.get());
    EXPECT_EQ(pageView->layoutMode(), VideoView::LayoutMode::Fill);
    EXPECT_EQ(pageView->track(), nullptr);
    const auto student = page(kStudent);
    ASSERT_TRUE(student);
    ASSERT_TRUE(student->publishCameraAndWait({}));
    ASSERT_TRUE(waitForLine(log, "video 1002 starting remoteUnmuted"));
    ASSERT_TRUE(waitForLine(log, "video 1002 decoding remoteUnmuted"));
    EXPECT_NE(pageView->track(), nullptr);

    // A C++ room's camera and second camera.
    const auto peer = cppPeer("participant-1003");
    ASSERT_TRUE(peer);
    auto camera = publishCard(*peer, "camera", qRgb(255, 64, 64));
    auto second = publishCard(*peer, QString(quorvaneSecondaryCameraTrackName), qRgb(255, 255, 0));
    ASSERT_TRUE(waitForLine(log, "video 1003 decoding remoteUnmuted"));
    ASSERT_TRUE(waitForLine(log, "secondary 1003 starting remoteUnmuted"));
    ASSERT_TRUE(waitForLine(log, "secondary 1003 decoding remoteUnmuted")) << "watched before any view is set up";

    // Views set up for subscribed cameras show them at once.
    host->setupRemoteVideo(cppBox.get(), 1003);
    ASSERT_NE(host->remoteVideoView(1003), nullptr);
    EXPECT_NE(host->remoteVideoView(1003)->track(), nullptr);
    // Marks the end of the log so far, because "secondary 1003 starting" is already in it once and
    // has to be told apart from the repeat.
    std::size_t from = log.events.size();
    host->setupRemoteSecondaryVideo(secondBox.get(), 1003);
    VideoView *secondView = host->remoteSecondaryVideoView(1003);
    ASSERT_NE(secondView, nullptr);
    EXPECT_EQ(secondView->parentWidget(), secondBox.get());
    EXPECT_NE(secondView->track(), nullptr);
    ASSERT_TRUE(drainMainThread());
    // The call looks over the subscribed tracks again and reports the start anew, but no second
    // "decoding" follows, as the count further down confirms.
    EXPECT_EQ(lines(log, {"secondary"}, from), QStringList {"secondary 1003 starting remoteUnmuted"})
        << "the scan re-announces it";
    // A view having a track does not mean that it has painted, so each box is polled until its
    // pixels change.
    for (QWidget *shown : {pageBox.get(), cppBox.get(), secondBox.get()})
        ASSERT_TRUE(waitUntil([&] { return shows(*shown); }, kWait));
    keep(*pageBox, "adapter-remote-page-camera.png");
    keep(*cppBox, "adapter-remote-cpp-camera.png");
    keep(*secondBox, "adapter-remote-second-camera.png");
    EXPECT_EQ(count(log, "video 1002 decoding remoteUnmuted"), 1) << "once per arming, however many frames";
    EXPECT_EQ(count(log, "secondary 1003 decoding remoteUnmuted"), 1);

    // Mutes and unmutes: each unmute arms the watcher again.
    from = log.events.size();
    // Each change is awaited before the next is made, which fixes the order of the six lines
    // compared below.
    ASSERT_TRUE(student->muteCamera());
    ASSERT_TRUE(waitForLine(log, "video 1002 stopped remoteMuted", from));
    ASSERT_TRUE(student->unmuteCamera());
    ASSERT_TRUE(waitForLine(log, "video 1002 decoding remoteUnmuted", from));
    second.track->mute();
    ASSERT_TRUE(waitForLine(log, "secondary 1003 stopped remoteMuted", from));
    second.track->unmute();
    ASSERT_TRUE(waitForLine(log, "secondary 1003 decoding remoteUnmuted", from));
    ASSERT_TRUE(drainMainThread());
    // The filter keeps the page's camera and the second camera and leaves out the primary camera
    // of 1003, which is not part of this step.
    EXPECT_EQ(lines(log, {"video", "secondary"}, from).filter(QRegularExpression("^(video 1002|secondary 1003) ")),
              (QStringList {"video 1002 stopped remoteMuted", "video 1002 starting remoteUnmuted",
                            "video 1002 decoding remoteUnmuted", "secondary 1003 stopped remoteMuted",
                            "secondary 1003 starting remoteUnmuted", "secondary 1003 decoding remoteUnmuted"}));

    // A second camera this side stopped receiving is subscribed again by the next look.
    const auto publication = remotePublication(*host, "participant-1003", QString(quorvaneSecondaryCameraTrackName));
    ASSERT_TRUE(publication);
    from = log.events.size();
    // Dropping the subscription is reported with the same line as a mute, so the log alone does
    // not tell the two apart.
    publication->setSubscribed(false);
    ASSERT_TRUE(waitForLine(log, "secondary 1003 stopped remoteMuted", from));
    EXPECT_EQ(secondView->track(), nullptr) << "the view outlives its track";
    // Same box and same uid: the call keeps the existing view and serves here to trigger the look
    // that subscribes again.
    host->setupRemoteSecondaryVideo(secondBox.get(), 1003);
    EXPECT_EQ(host->remoteSecondaryVideoView(1003), secondView) << "the same view stays";
    ASSERT_TRUE(waitUntil([&] { return publication->isSubscribed(); }, kWait));
    ASSERT_TRUE(waitForLine(log, "secondary 1003 decoding remoteUnmuted", from));
    EXPECT_NE(secondView->track(), nullptr);

    // An unpublished camera leaves its view empty in place.
    from = log.events.size();
    ASSERT_TRUE(student->unpublishCamera());
    ASSERT_TRUE(waitForLine(log, "video 1002 stopped remoteMuted", from));
    EXPECT_EQ(host->remoteVideoView(kStudentUid), pageView);
    EXPECT_EQ(pageView->track(), nullptr);
    // Takes the publication handle publishCard stored, and waits until the unpublishing is done.
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>(
        [&](auto d) { peer->localParticipant()->unpublish(second.publication, d); }, kWait));
    ASSERT_TRUE(waitForLine(log, "secondary 1003 stopped remoteMuted", from));
    EXPECT_EQ(host->remoteSecondaryVideoView(1003), secondView);
    EXPECT_EQ(secondView->track(), nullptr);

    // A departure takes the member's views away before it is reported.
    from = log.events.size();
    // The feeders are stopped ahead of the room, so no frames are captured into tracks of a room
    // that is closing.
    camera.feeder->stop();
    second.feeder->stop();
    peer->disconnect();
    ASSERT_TRUE(waitForLine(log, "userLeft 1003", from));
    // Looked up right after the wait for userLeft, with no drain between, so views still listed at
    // that point would show.
    EXPECT_EQ(host->remoteVideoView(1003), nullptr);
    EXPECT_EQ(host->remoteSecondaryVideoView(1003), nullptr);
    ASSERT_TRUE(drainMainThread());
    // Looks at the boxes themselves, and after the drain: the adapter forgetting a view is not
    // enough, the widget must be gone from its parent too.
    EXPECT_TRUE(cppBox->findChildren<VideoView *>().isEmpty());
    EXPECT_TRUE(secondBox->findChildren<VideoView *>().isEmpty());
    // Covers the whole log from the join on, not just the last step.
    EXPECT_EQ(lines(log, {"error"}), QStringList {});
}

TEST_F(QuorvaneLiveKitAdapterVideoTest, TheLowLayerIsAskedForOnlyWhenTheJoinPrefersIt)
{
    const auto peer = cppPeer("participant-1003");
    ASSERT_TRUE(peer);
    // Both cards live outside the loop, so the two rounds join a room where the cameras are
    // already published.
    auto camera = publishCard(*peer, "camera", qRgb(255, 64, 64));
    auto second = publishCard(*peer, QString(quorvaneSecondaryCameraTrackName), qRgb(255, 255, 0));
    for (const bool preferLow : {false, true}) {
        SCOPED_TRACE(preferLow);
        RecordingDelegate log;
        const auto host = adapter(kHost, log);
        // This local hides the fixture's join helper, so the round calls joinRoom itself and waits
        // for joined(log).
        JoinOptions join = options(kHostUid, Role::host);
        join.preferRemoteLow = preferLow;
        host->joinRoom(join);
        ASSERT_TRUE(waitUntil([&] { return joined(log); }, kWait));
        ASSERT_TRUE(waitForLine(log, "video 1003 decoding remoteUnmuted"));
        ASSERT_TRUE(waitForLine(log, "secondary 1003 decoding remoteUnmuted"));
        for (const QString name : {QStringLiteral("camera"), QString(quorvaneSecondaryCameraTrackName)}) {
            const auto publication = remotePublication(*host, "participant-1003", name);
            ASSERT_TRUE(publication) << name.toStdString();
            // Asked for at the subscription, before its first frame is reported.
            EXPECT_EQ(publication->videoQuality() == livekit::VideoQuality::Low, preferLow) << name.toStdString();
        }
        // The next round joins under the same identity, so this adapter has to leave first.
        host->destroy();
    }
}

TEST_F(QuorvaneLiveKitAdapterVideoTest, ALostConnectionReportsEachSecondCameraStoppedOnceAndKeepsThePrimaryView)
{
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
    const auto peer = cppPeer("participant-1003");
    ASSERT_TRUE(peer);
    auto camera = publishCard(*peer, "camera", qRgb(255, 64, 64));
    auto second = publishCard(*peer, QString(quorvaneSecondaryCameraTrackName), qRgb(255, 255, 0));
    const auto cppBox = box();
    const auto secondBox = box();
    ASSERT_TRUE(waitForLine(log, "secondary 1003 decoding remoteUnmuted"));
    // The primary camera is awaited just to its start, which is enough for the view set up next to
    // receive a track.
    ASSERT_TRUE(waitForLine(log, "video 1003 starting remoteUnmuted"));
    host->setupRemoteVideo(cppBox.get(), 1003);
    host->setupRemoteSecondaryVideo(secondBox.get(), 1003);
    ASSERT_NE(host->remoteSecondaryVideoView(1003)->track(), nullptr);

    const std::size_t from = log.events.size();
    // Removes the host through the server's own interface, so the adapter sees a connection it did
    // not close itself.
    ASSERT_EQ(post("/twirp/livekit.RoomService/RemoveParticipant", {{"identity", "host-1001"}}), 200);
    // The loss is reported by two equal connection lines. Waiting for both matters, since a second
    // "stopped" line could come with the later one.
    ASSERT_TRUE(waitUntil(
        [&] { return lines(log, {"connection"}, from).count("connection disconnected networkLost") == 2; }, kWait));
    ASSERT_TRUE(drainMainThread());
    // One line in spite of the two connection reports: the second camera's stop must not be
    // repeated.
    EXPECT_EQ(count(log, "secondary 1003 stopped remoteMuted", from), 1)
        << lines(log, {}, from).join('\n').toStdString();
    // The two kinds of view differ here: the secondary view stays but loses its track, while the
    // primary one keeps its track and with it the last picture.
    EXPECT_EQ(host->remoteSecondaryVideoView(1003)->track(), nullptr);
    EXPECT_NE(host->remoteVideoView(1003)->track(), nullptr) << "primary views are left as they are";
}

TEST_F(QuorvaneLiveKitAdapterVideoTest, ATearDownTakesEveryRemoteViewAwayAndNothingOfTheRoomReportsAfterwards)
{
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
    const auto student = page(kStudent);
    ASSERT_TRUE(student);
    ASSERT_TRUE(student->publishCameraAndWait({}));
    const auto peer = cppPeer("participant-1003");
    ASSERT_TRUE(peer);
    auto second = publishCard(*peer, QString(quorvaneSecondaryCameraTrackName), qRgb(255, 255, 0));
    const auto pageBox = box();
    const auto secondBox = box();
    host->setupRemoteVideo(pageBox.get(), kStudentUid);
    host->setupRemoteSecondaryVideo(secondBox.get(), 1003);
    ASSERT_TRUE(waitForLine(log, "video 1002 decoding remoteUnmuted"));
    ASSERT_TRUE(waitForLine(log, "secondary 1003 decoding remoteUnmuted"));

    host->destroy();
    // Asked right after destroy(), before events are processed, so the adapter has to let go of
    // its views within the call.
    EXPECT_EQ(host->remoteVideoView(kStudentUid), nullptr);
    EXPECT_EQ(host->remoteSecondaryVideoView(1003), nullptr);
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(pageBox->findChildren<VideoView *>().isEmpty());
    EXPECT_TRUE(secondBox->findChildren<VideoView *>().isEmpty());
    // Taken after the drain, so that reports belonging to the tear-down itself are counted in and
    // do not fail the comparison at the end.
    const std::size_t heard = log.events.size();
    // Frames, mutes and departures of the old room reach nobody.
    ASSERT_TRUE(student->waitFor(qv::test::JsPeer::is("participantDisconnected", {{"identity", "host-1001"}})));
    ASSERT_TRUE(student->muteCamera());
    ASSERT_TRUE(student->unmuteCamera());
    second.track->mute();
    second.track->unmute();
    peer->disconnect();
    ASSERT_TRUE(drainMainThread());
    // A failure prints the lines that arrived after the tear-down, starting at index heard.
    EXPECT_EQ(log.events.size(), heard) << lines(log, {}, heard).join('\n').toStdString();
}

} // namespace
