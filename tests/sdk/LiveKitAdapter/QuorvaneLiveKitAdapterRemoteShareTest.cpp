// Another participant's screen share as the adapter shows it, through the local room server: C++
// rooms publish screen-share tracks fed with one colour at a size the test changes.
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoCapturer.h"
#include "sdk/ScreenShare/ScreenFrameView.h"
#include "tests/fixtures/StandardErrorTail.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/ShareSinkLog.h"

#include <QImage>
#include <QTimer>

namespace {

using namespace Quorvane;
using qv::test::awaitCompletion;
using qv::test::drainMainThread;
using qv::test::JsPeer;
using qv::test::RecordingDelegate;
using qv::test::ShareSinkLog;
using qv::test::StandardErrorTail;
using qv::test::waitUntil;
using Publication = std::shared_ptr<livekit::LocalTrackPublication>;

// A C++ room's screen-share track, fed with one colour at `size`.
struct FedShare {
    // Shared with the feeder's callback, so a test that writes a new QSize through this pointer
    // changes the next picture. The link survives a move of the struct, because both sides point
    // to the same object.
    std::shared_ptr<QSize> size;
    // Owned here: when the struct goes out of scope the timer dies and no more pictures are fed.
    // The timer needs a running event loop, so pictures come only while the test waits.
    std::unique_ptr<QTimer> feeder;
    Publication publication;
    // Empty when publishing failed, so callers may ask for it without a check.
    QString sid() const { return publication ? publication->sid() : QString(); }
};

class QuorvaneLiveKitAdapterRemoteShareTest : public qv::test::AdapterRoomFixture {
protected:
    // Builds a buffer track, starts a timer that paints and captures one plain picture per tick,
    // then publishes the track and waits for the answer. A failed or late publish is recorded as a
    // test failure, but the share is still returned with a null publication, so the caller runs
    // on.
    FedShare publishShare(livekit::Room &room, QSize size, QRgb colour)
    {
        FedShare fed {std::make_shared<QSize>(size), std::make_unique<QTimer>(), nullptr};
        const auto track = livekit::LocalVideoTrack::createBufferTrack(
            QStringLiteral("screen"), livekit::TrackSource::ScreenShareVideo, {size.width(), size.height()}, 15);
        const auto capturer = std::dynamic_pointer_cast<livekit::BufferCapturer>(track->capturer());
        // Captured by value, because the callback outlives this function: the copies of the two
        // shared pointers keep the capturer and the size alive for as long as the timer is
        // connected.
        QObject::connect(fed.feeder.get(), &QTimer::timeout, [capturer, size = fed.size, colour] {
            QImage picture(*size, QImage::Format_RGB32);
            picture.fill(colour);
            capturer->capture(qv::VideoFrame::fromImage(picture));
        });
        // Every 60 ms is about 16 pictures a second, close to the 15 the track was created with.
        // Started before the publish, so that pictures can already flow while its answer is
        // awaited.
        fed.feeder->start(60);
        const auto done = awaitCompletion<qv::Result<Publication>>(
            [&](auto d) { room.localParticipant()->publishVideoTrack(track, std::nullopt, d); }, kWait);
        EXPECT_TRUE(done && done->ok());
        // Two separate checks: the first is false when no answer came within kWait, the second
        // when the answer was an error.
        if (done && done->ok())
            fed.publication = done->value();
        return fed;
    }
    // Whether the adapter's room holds a subscribed track of that participant.
    static bool subscribedTo(QuorvaneLiveKitAdapter &adapter, const QString &identity)
    {
        // The room may be null and the participant may not be known yet; both count as not
        // subscribed. A publication alone is not enough either, since its track is set only once
        // subscribed.
        if (const auto participant = adapter.room() ? adapter.room()->remoteParticipant(identity) : nullptr)
            for (const auto &publication : participant->remoteTrackPublications())
                if (publication->track())
                    return true;
        return false;
    }
    // Video coding shifts colours a little.
    static bool near(const QColor &seen, const QColor &expected)
    {
        // Each channel may be off by at most 47. Pure red is therefore still recognised as
        // 208,47,47, while the test colours, which differ by 255 in two channels, cannot be mixed
        // up.
        return std::abs(seen.red() - expected.red()) < 48 && std::abs(seen.green() - expected.green()) < 48 &&
               std::abs(seen.blue() - expected.blue()) < 48;
    }
    static bool shows(ScreenFrameView &view, QColor colour)
    {
        // One pixel from the centre is enough, as each share is a single colour. The null check
        // comes first because an empty picture has no pixel to read.
        const QImage picture = view.picture();
        return !picture.isNull() && near(picture.pixelColor(picture.width() / 2, picture.height() / 2), colour);
    }
};

// The newest subscription is shown, a late unsubscription of the older share leaves it, a
// recording participant's share never shows, and each size change and each end is told once.
TEST_F(QuorvaneLiveKitAdapterRemoteShareTest, TheNewestShareIsShownAndEachChangeIsToldOnce)
{
    StandardErrorTail log;
    RecordingDelegate studentLog;
    const auto student = adapter(kStudent, studentLog);
    ASSERT_TRUE(join(*student, studentLog, kStudentUid, Role::participant));
    ShareSinkLog heard;
    student->setScreenShareSink(heard.sink());
    auto *view = static_cast<ScreenFrameView *>(student->createScreenShareView());

    // The recorder shares first, and the test waits until its track is really subscribed. Only
    // then does its absence from the sink's lines below prove that it was left out and not merely
    // late.
    const auto recorder = cppPeer(QStringLiteral("Recorder-7"));
    const FedShare recorded = publishShare(*recorder, {320, 240}, qRgb(0, 0, 255));
    ASSERT_TRUE(waitUntil([&] { return subscribedTo(*student, QStringLiteral("Recorder-7")); }, kWait));

    const auto first = cppPeer(QStringLiteral("participant-1003"));
    FedShare older = publishShare(*first, {320, 240}, qRgb(255, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return heard.lines.contains("resize 320x240"); }, kWait))
        << heard.lines.join('|').toStdString();
    *older.size = QSize(640, 360);
    // The new size travels with the pictures of the same track, so the sink hears another resize
    // and no second start.
    ASSERT_TRUE(waitUntil([&] { return heard.lines.contains("resize 640x360"); }, kWait))
        << heard.lines.join('|').toStdString();

    const auto second = cppPeer(QStringLiteral("participant-1004"));
    const FedShare newer = publishShare(*second, {480, 270}, qRgb(0, 255, 0));
    // Waits for green in the view itself, which shows that pictures of the newer share have
    // replaced the red ones, not only that its start was announced.
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QColor(0, 255, 0)); }, kWait))
        << heard.lines.join('|').toStdString();
    EXPECT_EQ(student->screenShare().remoteSid(), newer.sid());

    // The older share ends only now, while the newer one is on view, which makes its
    // unsubscription the late one.
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>(
        [&](auto d) { first->localParticipant()->unpublish(older.publication, d); }, kWait));
    const QString ignored =
        QStringLiteral("QuorvaneLiveKit: 忽略迟到的旧投屏退订(active=%1 old=%2)").arg(newer.sid(), older.sid());
    // The log line marks the moment the adapter has handled the late unsubscription. Checking
    // remoteSid without this wait could pass simply because nothing had arrived yet.
    ASSERT_TRUE(waitUntil([&] { return log.lines(ignored).size() == 1; }, kWait));
    EXPECT_EQ(student->screenShare().remoteSid(), newer.sid());

    second->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !heard.starting("remoteEnded").isEmpty(); }, kWait));
    // Delivers what is still queued for the main thread, so that a second end would be in the list
    // before it is compared.
    ASSERT_TRUE(drainMainThread());
    // The full list also shows what was not told: there is no end for the older share and no line
    // for the recorder's.
    EXPECT_EQ(heard.lines,
              (QStringList {"remoteStarted " + older.sid(), "resize 320x240", "resize 640x360",
                            "remoteStarted " + newer.sid(), "resize 480x270", "remoteEnded " + newer.sid()}));
    EXPECT_FALSE(view->hasPicture());
    EXPECT_TRUE(heard.allOnMainThread);
}

// A connection the server ends ends the shown share once.
TEST_F(QuorvaneLiveKitAdapterRemoteShareTest, ALostConnectionEndsTheShownShareOnce)
{
    RecordingDelegate studentLog;
    const auto student = adapter(kStudent, studentLog);
    ASSERT_TRUE(join(*student, studentLog, kStudentUid, Role::participant));
    ShareSinkLog heard;
    student->setScreenShareSink(heard.sink());
    const auto sharer = cppPeer(QStringLiteral("participant-1003"));
    const FedShare share = publishShare(*sharer, {320, 240}, qRgb(255, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return heard.lines.contains("resize 320x240"); }, kWait))
        << heard.lines.join('|').toStdString();

    // The server removes the viewer, not the sharer, so the share ends because the receiving side
    // lost its room while the track is still published.
    ASSERT_EQ(post("/twirp/livekit.RoomService/RemoveParticipant", {{"identity", kStudent.toStdString()}}), 200);
    ASSERT_TRUE(waitUntil([&] { return !heard.starting("remoteEnded").isEmpty(); }, kWait));
    // Waiting stops at the first end; a repeated one would be delivered here and fail the
    // comparison.
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(heard.starting("remoteEnded"), QStringList {"remoteEnded " + share.sid()});
}

// A new sink gets the share the room holds but the view does not show, and nothing for one shown;
// clearing blanks the view without an end. The picture keeps its aspect inside the view.
TEST_F(QuorvaneLiveKitAdapterRemoteShareTest, ANewSinkGetsTheShareNotShownAndThePictureKeepsItsAspect)
{
    StandardErrorTail log;
    RecordingDelegate studentLog;
    const auto student = adapter(kStudent, studentLog);
    ASSERT_TRUE(join(*student, studentLog, kStudentUid, Role::participant));
    ShareSinkLog first;
    student->setScreenShareSink(first.sink());
    auto *view = static_cast<ScreenFrameView *>(student->createScreenShareView());
    // A square view around a 4:3 picture, so that keeping the aspect must leave bands.
    view->resize(640, 640);
    const auto sharer = cppPeer(QStringLiteral("participant-1003"));
    const FedShare share = publishShare(*sharer, {320, 240}, qRgb(255, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return shows(*view, QColor(255, 0, 0)); }, kWait))
        << first.lines.join('|').toStdString();

    // 320x240 fitted into 640x640 is 640x480, centred: clear bands of 80 above and below.
    const QImage shot = view->grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(320, 320), QColor(255, 0, 0)));
    // Both points lie in the middle of a band: the picture covers 80 to 560 from the top, so 40 is
    // above it and 600 below.
    for (const QPoint outside : {QPoint(320, 40), QPoint(320, 600)})
        EXPECT_FALSE(near(shot.pixelColor(outside), QColor(255, 0, 0))) << outside.x() << "," << outside.y();
    // The scale is 640 / 320 = 2, which makes the height 480, and (640 - 480) / 2 puts the top at
    // 80.
    EXPECT_EQ(view->pictureRect(), QRectF(0, 80, 640, 480));

    // This sink is set while the share is on view and stays set during the clearing, so its empty
    // list covers both steps.
    ShareSinkLog shown;
    student->setScreenShareSink(shown.sink());
    student->clearRemoteScreenShare();
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(shown.lines, QStringList {}) << "a shown share is not announced again; clearing sends nothing";
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(log.lines(QStringLiteral("QuorvaneLiveKit: 远端投屏画面已清")),
              QStringList {"QuorvaneLiveKit: 远端投屏画面已清(" + share.sid() + ")"});

    // Clearing emptied the view but left the track subscribed. The next sink is therefore told of
    // the same share as if it were new, start first and then size, without the sharer doing
    // anything.
    ShareSinkLog again;
    student->setScreenShareSink(again.sink());
    ASSERT_TRUE(waitUntil([&] { return again.lines.size() >= 2; }, kWait)) << again.lines.join('|').toStdString();
    EXPECT_EQ(again.lines, (QStringList {"remoteStarted " + share.sid(), "resize 320x240"}));
}

// Shared sound that comes back from the room is silent for a host and plays for a participant.
TEST_F(QuorvaneLiveKitAdapterRemoteShareTest, ReturnedSharedSoundIsSilentForTheHostAlone)
{
    // The sound is published before either adapter joins, so both find it already in the room.
    const auto sharer = page(QStringLiteral("participant-1003"));
    ASSERT_TRUE(sharer);
    sharer->send({{"cmd", "publishScreenAudio"}, {"hz", 440}});
    ASSERT_TRUE(sharer->waitFor(JsPeer::is("published")));
    struct Case {
        QString identity;
        std::uint64_t uid;
        Role role;
        double volume;
        bool logged;
    };
    // The two cases run one after the other against the same sound. Volume 0.0 is the host's
    // silence, 1.0 the participant's full volume, and only the host's case expects the muting to
    // be logged.
    for (const Case &c :
         {Case {kHost, kHostUid, Role::host, 0.0, true}, Case {kStudent, kStudentUid, Role::participant, 1.0, false}}) {
        SCOPED_TRACE(c.identity.toStdString());
        // Created anew for each case, so the counts below cover one adapter only.
        StandardErrorTail log;
        RecordingDelegate events;
        const auto joined = adapter(c.identity, events);
        ASSERT_TRUE(join(*joined, events, c.uid, c.role));
        std::shared_ptr<livekit::RemoteAudioTrack> sound;
        QString sid;
        // Waits for the room's track and for the adapter's own log line about it, since the volume
        // means nothing before the adapter has seen the subscription. The sid is filled in
        // together with the track, and the log is searched only after that.
        ASSERT_TRUE(waitUntil(
            [&] {
                if (const auto participant = joined->room()->remoteParticipant(QStringLiteral("participant-1003")))
                    for (const auto &publication : participant->remoteTrackPublications())
                        if (publication->source() == livekit::TrackSource::ScreenShareAudio)
                            if ((sound = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(publication->track())))
                                sid = publication->sid();
                return sound && log.lines("QuorvaneLiveKit: 投屏共享声音已订阅(" + sid + ")").size() == 1;
            },
            kWait));
        EXPECT_EQ(sound->volume(), c.volume);
        EXPECT_EQ(log.lines(QStringLiteral("QuorvaneLiveKit: 主持人端静音自己的投屏共享声音")).size(),
                  c.logged ? 1 : 0);
        joined->destroy();
    }
}

} // namespace
