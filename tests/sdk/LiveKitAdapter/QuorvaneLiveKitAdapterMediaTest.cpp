/*
 * Checks the adapter's cameras, microphones, speakers, preview widget and virtual backgrounds
 * against synthetic cameras and a private sound server. Switches finish later than the calls that
 * start them, so the tests wait for the delegate's lines and then look at the room's publications
 * and tracks directly. The preview must follow the published camera track, and the background
 * processor must sit on that same track. The background makers are installed process-wide and have
 * to be removed again before the test ends.
 */
#include "livekit/AudioManager.h"
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoView.h"
#include "platform/base/DebugLog.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"

#include <QFile>
#include <QImage>
#include <QWidget>

namespace {

using namespace Quorvane;
using livekit::TrackSource;
using livekit::VideoView;
using qv::test::drainMainThread;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::waitUntil;
namespace Processors = VirtualBackgroundProcessors;

class QuorvaneLiveKitAdapterMediaTest : public qv::test::AdapterRoomFixture {
protected:
    // Answers null both before the join, when there is no room yet, and while nothing from that
    // source is published, so it can be polled in a wait.
    std::shared_ptr<livekit::LocalTrackPublication> published(QuorvaneLiveKitAdapter &adapter, TrackSource source)
    {
        if (!adapter.room())
            return nullptr;
        for (const auto &publication : adapter.room()->localParticipant()->localTrackPublications())
            if (publication->source() == source)
                return publication;
        return nullptr;
    }
    // Null when no camera is published or the publication holds no local video track.
    std::shared_ptr<livekit::LocalVideoTrack> camera(QuorvaneLiveKitAdapter &adapter)
    {
        const auto publication = published(adapter, TrackSource::Camera);
        return publication ? std::dynamic_pointer_cast<livekit::LocalVideoTrack>(publication->track()) : nullptr;
    }
    // Needs a joined adapter: unlike published(), it uses the room without checking for null.
    int microphones(QuorvaneLiveKitAdapter &adapter)
    {
        int count = 0;
        for (const auto &publication : adapter.room()->localParticipant()->localTrackPublications())
            count += publication->source() == TrackSource::Microphone;
        return count;
    }
};

TEST_F(QuorvaneLiveKitAdapterMediaTest, CameraAndMicrophoneGoOnOffAndOnAgainWithTheirStates)
{
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    student->setCameraEnabled(true);
    student->setMicEnabled(false);
    // Lets anything the two calls may have queued reach the log first, since an empty log would
    // otherwise prove nothing.
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(log.events.empty()) << "nothing to switch before the join";

    QWidget container;
    container.resize(320, 240);
    container.show();
    student->setupLocalVideo(&container);
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    // The microphone may be published after the join has been reported, so it is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return published(*student, TrackSource::Microphone) != nullptr; }, kWait))
        << "the join publishes the microphone";
    EXPECT_TRUE(lines(log, {"localAudio"}).isEmpty()) << "the join reports no microphone state";

    // Overlapping switches land in call order.
    for (const bool on : {true, false, true}) {
        // Nothing waits between rounds, so a switch may be called while earlier ones are still
        // running. The results must nevertheless appear as on, off, on.
        student->setCameraEnabled(on);
        student->setMicEnabled(on);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return lines(log, {"localVideo", "localAudio"}).size() == 6;
        },
        kWait))
        << lines(log).join('\n').toStdString();
    // Camera and microphone lines are compared separately because the order between the two kinds
    // is not fixed here.
    EXPECT_EQ(lines(log, {"localVideo"}),
              (QStringList {"localVideo capturing 0", "localVideo stopped 0", "localVideo capturing 0"}));
    EXPECT_EQ(lines(log, {"localAudio"}),
              (QStringList {"localAudio recording 0", "localAudio stopped 0", "localAudio recording 0"}));
    // Publishing the microphone anew for each switch could leave a second publication, and the
    // count would then be 2.
    EXPECT_EQ(microphones(*student), 1) << "muted and unmuted in place";
    EXPECT_FALSE(published(*student, TrackSource::Microphone)->isMuted());
    EXPECT_EQ(lines(log, {"error"}), QStringList {});

    // The preview fills its container and shows the camera.
    VideoView *preview = student->localVideoView();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parentWidget(), &container);
    EXPECT_EQ(preview->layoutMode(), VideoView::LayoutMode::Fill);
    EXPECT_EQ(preview->mirrorMode(), VideoView::MirrorMode::Auto);
    EXPECT_EQ(preview->track(), camera(*student));
    // The resize happens after the preview was set up, so this checks that the preview keeps
    // following its container and does not just copy the size once.
    container.resize(400, 300);
    EXPECT_EQ(preview->geometry(), container.rect());
    // Grabbing before the first frame has arrived would capture an empty view.
    ASSERT_TRUE(waitUntil([&] { return !preview->frameSize().isEmpty(); }, kWait));
    const QImage shot = container.grab().toImage();
    QSet<QRgb> colours;
    // Every eighth pixel in both directions is enough: at a pixel ratio of 1 the 400 by 300
    // picture gives 50 times 38, or 1900 samples. At least five colours must be among them.
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << "the camera's moving picture, not an empty view";

    // A second container takes the preview over.
    QWidget second;
    // Declared after the adapter, so it is destroyed before it. Qt deletes child widgets with
    // their parent, so the adapter outlives the preview it placed here.
    second.resize(160, 120);
    student->setupLocalVideo(&second);
    ASSERT_NE(student->localVideoView(), nullptr);
    EXPECT_EQ(student->localVideoView()->parentWidget(), &second);
    EXPECT_EQ(student->localVideoView()->track(), camera(*student));
    // Gives a deletion that was put off to the event loop the chance to run before the first
    // container is searched for leftovers.
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(container.findChildren<VideoView *>().isEmpty());
}

TEST_F(QuorvaneLiveKitAdapterMediaTest, WithoutACameraTurningItOnGivesOneErrorAndNoState)
{
    // The fixture has already installed this device set, so emptying it affects the adapter
    // created below.
    devices_->setCameras({});
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    EXPECT_TRUE(student->enumerateDevices(DeviceType::camera).empty());
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    // Taken after the join so that only lines caused by the two switches are compared.
    const std::size_t from = log.events.size();
    student->setCameraEnabled(true);
    student->setMicEnabled(false);
    // The microphone line serves as the marker. Switches run in order, so once it is there the
    // camera's failure has been dealt with and a missing state line is really missing.
    ASSERT_TRUE(waitForLine(log, "localAudio stopped 0", from)) << "the room runs the camera's switch first";
    EXPECT_EQ(lines(log, {"error", "localVideo"}, from), QStringList {"error -1 camera 未检测到可用摄像头"});
    // No expectation follows: the call only has to return when there is no camera to switch to.
    student->switchCamera();
}

// Each option id asks the installed factory for its processor, installed on the camera track, and
// sets the preview's mirroring; the stored option waits while the camera is off.
TEST_F(QuorvaneLiveKitAdapterMediaTest, EachBackgroundAsksTheFactoryForItsProcessorWithItsMirrorMode)
{
    // Pairs what a maker was asked for with the processor it returned, so the tests can check that
    // this very object ended up on the track.
    struct Made {
        QString what;
        std::shared_ptr<livekit::VideoProcessor> processor;
    };
    struct Processor final : livekit::VideoProcessor {
        qv::VideoFrame process(const qv::VideoFrame &frame) override { return frame; }
    };
    std::vector<Made> made;
    Processors::installBlurMaker([&](Processors::BlurStrength strength) {
        made.push_back({strength == Processors::BlurStrength::light ? "blur light" : "blur strong",
                        std::make_shared<Processor>()});
        return made.back().processor;
    });
    Processors::installBrandMaker([&](const std::optional<QImage> &image) {
        made.push_back({image ? QStringLiteral("brand %1").arg(image->width()) : QStringLiteral("brand"),
                        std::make_shared<Processor>()});
        return made.back().processor;
    });
    Processors::installAssetLoader([](const QString &asset) {
        // Only one picture exists. Any other name yields a null image, which is how the calm-blue
        // case below comes to have no picture.
        if (asset != u"VirtBgWarmStudy")
            return QImage();
        // The width of 24 reappears in the text "brand 24", which shows that the loaded picture
        // was passed on to the maker.
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        return picture;
    });
    // The makers hold references to the local list, so they must not stay installed after the
    // test. A destructor also covers the early return of a failed assertion. As the adapter is
    // declared later, it is gone before the makers are removed.
    struct Reset {
        ~Reset()
        {
            Processors::installBlurMaker(nullptr);
            Processors::installBrandMaker(nullptr);
            Processors::installAssetLoader(nullptr);
        }
    } reset;

    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    QWidget container;
    container.resize(160, 120);
    student->setupLocalVideo(&container);
    // Chosen before there is a track to process. The option is kept, and the maker is asked once
    // the camera is on.
    student->setVirtualBackground(QStringLiteral("warm-study"));
    EXPECT_TRUE(made.empty()) << "nothing to process while the camera is off";
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    student->setCameraEnabled(true);
    ASSERT_TRUE(waitForLine(log, "localVideo capturing 0"));
    const auto track = camera(*student);
    ASSERT_TRUE(track);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.back().what, "brand 24");
    EXPECT_EQ(track->processor(), made.back().processor);

    struct Case {
        QString id;
        QString stored;
        QString asked; // empty: no processor
        VideoView::MirrorMode mirror;
    };
    const auto Auto = VideoView::MirrorMode::Auto;
    // Ids are trimmed and lowercased, and a blank one becomes "off". An unknown id such as "sepia"
    // is stored as given but gets the strong blur. Only "unified-ai" turns mirroring off, and it
    // asks the brand maker without a picture.
    const Case cases[] = {
        {" Unified-AI\n", "unified-ai", "brand", VideoView::MirrorMode::Off},
        {"blur-light", "blur-light", "blur light", Auto},
        {"blur", "blur", "blur strong", Auto},
        {"BLUR-STRONG", "blur-strong", "blur strong", Auto},
        {"sepia", "sepia", "blur strong", Auto},
        {"warm-study", "warm-study", "brand 24", Auto},
        {"calm-blue", "calm-blue", "", Auto},
        {"off", "off", "", Auto},
        {"  ", "off", "", Auto},
    };
    // The cases build on each other on one running camera. The second must restore the mirroring
    // that the first turned off, and calm-blue must remove the processor that warm-study
    // installed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const std::size_t before = made.size();
        student->setVirtualBackground(c.id);
        EXPECT_EQ(student->virtualBackground(), c.stored);
        EXPECT_EQ(student->localVideoView()->mirrorMode(), c.mirror);
        if (c.asked.isEmpty()) {
            EXPECT_EQ(made.size(), before);
            EXPECT_EQ(track->processor(), nullptr);
            continue;
        }
        // Each choice asks for a new processor, even where consecutive cases both mean the strong
        // blur.
        ASSERT_EQ(made.size(), before + 1);
        EXPECT_EQ(made.back().what, c.asked);
        EXPECT_EQ(track->processor(), made.back().processor);
    }
    const auto logPath = qv::debugLogPath();
    ASSERT_TRUE(logPath);
    QFile file(*logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Apart from the absent processor, a missing picture shows only in the debug log. The log may
    // hold other lines, so the text is searched for within the whole file.
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("virtualBg: 预设 calm-blue 缺图 VirtBgCalmBlue,相机轨保持裸帧")));
}

TEST_F(QuorvaneLiveKitAdapterMediaTest, DevicesAreListedAndChosenByExactIdUnderTheSoundServer)
{
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    // Writes each device as id=name, so that one comparison covers both, and checks that the list
    // holds only the requested type.
    const auto ids = [&](DeviceType type) {
        QStringList found;
        for (const Device &device : student->enumerateDevices(type)) {
            EXPECT_EQ(device.type, type);
            found << device.deviceId + "=" + device.deviceName;
        }
        return found;
    };
    EXPECT_EQ(ids(DeviceType::camera).size(), 2) << "the synthetic front and back cameras";
    // The full list is compared, so the monitor sources a sound server offers for its outputs must
    // not appear among the microphones.
    EXPECT_EQ(ids(DeviceType::microphone), (QStringList {"mic=Test Microphone", "line_in=Line In"}));
    const QStringList speakers = ids(DeviceType::speaker);
    EXPECT_TRUE(speakers.contains("speaker=Test Speaker")) << speakers.join(',').toStdString();
    EXPECT_TRUE(speakers.contains("headphones=Test Headphones"));

    auto &audio = livekit::AudioManager::shared();
    EXPECT_TRUE(student->setPlaybackDevice("headphones"));
    // Matching is by exact id, so a different case fails, and so does the monitor of an output. A
    // failed choice must leave the earlier one in place, which the check of the current device
    // shows.
    EXPECT_FALSE(student->setPlaybackDevice("Headphones"));
    EXPECT_FALSE(student->setPlaybackDevice("headphones.monitor"));
    EXPECT_EQ(audio.outputDevice()->id, "headphones");
    EXPECT_TRUE(student->setRecordingDevice("line_in"));
    EXPECT_FALSE(student->setRecordingDevice("LINE_IN"));
    // The sound server can record from a monitor source, but it is refused here just as it is left
    // out of the list, and line_in stays selected.
    EXPECT_FALSE(student->setRecordingDevice("speaker.monitor"));
    EXPECT_EQ(audio.inputDevice()->id, "line_in");
}

} // namespace
