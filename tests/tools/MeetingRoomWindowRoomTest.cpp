// The meeting room window joining the demo meeting on the local room server, as the home window's
// road opens it: a program of its own under Xvfb and openbox, signed in as the demo host, with its
// own PulseAudio daemon; the demo member is a room model in this process with a synthetic camera
// and a tone in its microphone, on a daemon of its own.
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/audio/AudioSystem.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/DevServerSession.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Model = MeetingNativeRoomModel;
using qv::test::awaitCompletion;
using qv::test::ChildProcess;
using qv::test::DevServerSession;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");

TEST(MeetingRoomWindowRoomTest, TheHostSeesAndHearsTheMemberAndTheMemberSeesTheHostLeaveOnce)
{
    ASSERT_TRUE(qv::test::DBusBuses::shared().running());
    qv::test::XDisplay display;
    ASSERT_TRUE(display.running());
    qv::test::RoomServerProcess roomServer;
    ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();

    // The window's program: its own sound server, home and stored account.
    qv::test::PulseServer hostPulse;
    ASSERT_TRUE(hostPulse.running()) << hostPulse.log().toStdString();
    const auto hostSound = qv::AudioSystem::create();
    ASSERT_TRUE(hostSound->isSupported());
    QTemporaryDir home;
    {
        qv::UserDefaults defaults(home.filePath(QStringLiteral("config/Quorvane/defaults.json")));
        MeetingAccountStore(defaults).save(session.login(DevServerSession::kPhone), DevServerSession::kPhone,
                                           QStringLiteral("主持人"));
    }
    QProcessEnvironment env = display.environment(QProcessEnvironment::systemEnvironment());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), session.base);
    env.insert(QStringLiteral("PULSE_SERVER"), hostPulse.address());
    const QString shot = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/meeting-room-window-wall.png");
    QFile::remove(shot);
    ChildProcess window(QStringLiteral(QUORVANE_MEETING_ROOM_WINDOW), {kMeetingNo, QStringLiteral("主持人"), shot},
                        env);
    const auto open = window.waitForLine(QRegularExpression(QStringLiteral("^window open (\\d+)$")), 30s);
    ASSERT_TRUE(open) << window.output().toStdString();
    const QString roomWindow = open->captured(1);

    // The member: a synthetic camera, and a tone into its microphone on a sound server of its own.
    qv::test::PulseServer memberPulse;
    ASSERT_TRUE(memberPulse.running());
    const auto memberSound = qv::AudioSystem::create();
    const qv::AudioFormat format {48000, 1};
    qv::test::ToneGenerator tone(440, 0.5, format.sampleRate, 1);
    auto feed = memberSound->startPlayback(QStringLiteral("mic_feed"), format, [&](auto chunk) { tone.fill(chunk); });
    ASSERT_TRUE(feed.ok()) << feed.error().message.toStdString();
    auto devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
    livekit::setCaptureDevices(devices);
    qv::test::ErrorReporterHarness errors;
    errors.start();
    const QString account = session.login(DevServerSession::kMemberPhone);
    const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
        [&](auto done) { session.api->join(kMeetingNo, QStringLiteral("参会者"), account, done); });
    ASSERT_TRUE(joined && joined->ok() && joined->value().livekit);
    Model member(qv::Services::live(), Model::Backends {*session.api, *errors.reporter, session.defaults},
                 joined->value(), account, QStringLiteral("参会者"), MeetingNativeVirtualBackground::off, true, true);
    int hostLeft = 0;
    bool hostPresent = false;
    member.onChange = [&] {
        bool present = false;
        for (const auto &p : member.roster().humanParticipants())
            present |= !p.isLocal;
        if (hostPresent && !present)
            ++hostLeft;
        hostPresent = present;
    };
    member.start();
    ASSERT_TRUE(waitUntil([&] { return member.micActive() && member.cameraActive() && hostPresent; }, 30s))
        << member.finalText().toStdString() << roomServer.output().toStdString();

    // The wall decodes the member's camera; the tone reaches the host's speaker.
    ASSERT_TRUE(window.waitForLine(QRegularExpression(QStringLiteral("^wall-video \\S+ \\d+x\\d+$")), 30s))
        << window.output().toStdString();
    EXPECT_FALSE(QImage(shot).isNull()) << "a picture of the room for a reviewer";
    qv::test::SoundCollector heard;
    auto speaker = hostSound->startCapture(QStringLiteral("speaker.monitor"), format,
                                           [&](std::span<const std::int16_t> chunk) { heard.add(chunk); });
    ASSERT_TRUE(speaker.ok()) << speaker.error().message.toStdString();
    bool toneHeard = false;
    waitUntil(
        [&] {
            if (heard.chunks() < 50)
                return false;
            const auto measured = qv::test::measureTone(heard.samples(), format.sampleRate, 1);
            heard.clear();
            toneHeard = std::abs(measured.hz - 440) < 10 && measured.dbfs > -40;
            return toneHeard;
        },
        30s);
    EXPECT_TRUE(toneHeard) << "the member's tone at the host's speaker";

    // Closing the window: the member sees the host leave, once.
    display.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), roomWindow,
                                            QStringLiteral("key"), QStringLiteral("alt+F4")});
    EXPECT_TRUE(window.waitForLine(QRegularExpression(QStringLiteral("^closed$")), 30s))
        << window.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return hostLeft > 0; }, 30s));
    waitUntil([] { return false; }, 2s);
    EXPECT_EQ(hostLeft, 1);
    window.waitForExit();
    member.dismiss();
    waitUntil([] { return false; }, 500ms);
    livekit::setCaptureDevices(nullptr);
}

} // namespace
