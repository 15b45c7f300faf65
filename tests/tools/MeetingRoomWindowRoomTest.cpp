// The meeting room window joining the demo meeting on the local room server, as the home window's
// road opens it: two instances of a program of its own under Xvfb and openbox, one signed in as the
// demo host, one as the demo member with synthetic cameras, its microphone and camera on and a tone
// in its microphone; each with its own home and PulseAudio daemon.
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingStoredChoices.h"
#include "platform/audio/AudioSystem.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/app/DevServerSession.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::test::ChildProcess;
using qv::test::DevServerSession;
using qv::test::waitUntil;

const QString kMeetingNo = QStringLiteral("123456789");

// One instance: its own home with the stored account and start choices, and its sound server.
struct Instance {
    Instance(const qv::test::XDisplay &display, DevServerSession &session, const QString &phone, const QString &name,
             bool mediaOn, const QString &shot)
    {
        {
            qv::UserDefaults defaults(home.filePath(QStringLiteral("config/Quorvane/defaults.json")));
            MeetingAccountStore(defaults).save(session.login(phone), phone, name);
            defaults.setBoolean(MeetingStoredChoices::micOnKey, mediaOn);
            defaults.setBoolean(MeetingStoredChoices::camOnKey, mediaOn);
        }
        QProcessEnvironment env = display.environment(QProcessEnvironment::systemEnvironment());
        for (const char *dir : {"CONFIG", "DATA", "CACHE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(dir)),
                       home.filePath(QString::fromLatin1(dir).toLower()));
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), session.base);
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.address());
        if (mediaOn)
            env.insert(QStringLiteral("QUORVANE_SYNTHETIC_CAMERAS"), QStringLiteral("1"));
        sound = qv::AudioSystem::create();
        process.emplace(QStringLiteral(QUORVANE_MEETING_ROOM_WINDOW), QStringList {kMeetingNo, name, shot}, env);
    }

    qv::test::PulseServer pulse; // first: PULSE_SERVER names it while `sound` connects
    QTemporaryDir home;
    std::shared_ptr<qv::AudioSystem> sound;
    std::optional<ChildProcess> process;
};

TEST(MeetingRoomWindowRoomTest, TheHostSeesAndHearsTheMemberAndTheMemberSeesTheHostLeaveOnce)
{
    qv::test::XDisplay display;
    ASSERT_TRUE(display.running());
    qv::test::RoomServerProcess roomServer;
    ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();

    const QString shot = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/meeting-room-window-wall.png");
    QFile::remove(shot);
    Instance host(display, session, DevServerSession::kPhone, QStringLiteral("主持人"), false, shot);
    ASSERT_TRUE(host.pulse.running()) << host.pulse.log().toStdString();
    const auto open = host.process->waitForLine(QRegularExpression(QStringLiteral("^window open (\\d+)$")), 30s);
    ASSERT_TRUE(open) << host.process->output().toStdString();
    const QString hostWindow = open->captured(1);
    // The meeting window that joined hands over and closes; the room window has the answer's title.
    EXPECT_TRUE(host.process->waitForLine(QRegularExpression(QStringLiteral("^form closed$")), 10s))
        << host.process->output().toStdString();
    EXPECT_EQ(display.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), hostWindow}),
              QStringLiteral("青岚书苑演示会议"));

    Instance member(display, session, DevServerSession::kMemberPhone, QStringLiteral("参会者"), true,
                    QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/meeting-room-window-member.png"));
    const qv::AudioFormat format {48000, 1};
    qv::test::ToneGenerator tone(440, 0.5, format.sampleRate, 1);
    auto feed = member.sound->startPlayback(QStringLiteral("mic_feed"), format, [&](auto chunk) { tone.fill(chunk); });
    ASSERT_TRUE(feed.ok()) << feed.error().message.toStdString();
    ASSERT_TRUE(member.process->waitForLine(QRegularExpression(QStringLiteral("^window open \\d+$")), 30s))
        << member.process->output().toStdString();

    // The host's wall decodes the member's camera; the member's tone reaches the host's speaker.
    ASSERT_TRUE(host.process->waitForLine(QRegularExpression(QStringLiteral("^wall-video \\S+ \\d+x\\d+$")), 30s))
        << host.process->output().toStdString() << member.process->output().toStdString();
    EXPECT_FALSE(QImage(shot).isNull()) << "a picture of the room for a reviewer";
    qv::test::SoundCollector heard;
    auto speaker = host.sound->startCapture(QStringLiteral("speaker.monitor"), format,
                                            [&](std::span<const std::int16_t> chunk) { heard.add(chunk); });
    ASSERT_TRUE(speaker.ok()) << speaker.error().message.toStdString();
    bool toneHeard = false;
    qv::test::ToneMeasurement last;
    waitUntil(
        [&] {
            if (heard.chunks() < 50)
                return false;
            last = qv::test::measureTone(heard.samples(), format.sampleRate, 1);
            heard.clear();
            toneHeard = std::abs(last.hz - 440) < 10 && last.dbfs > -40;
            return toneHeard;
        },
        30s);
    EXPECT_TRUE(toneHeard) << "the member's tone at the host's speaker: " << last.hz << " Hz, " << last.dbfs << " dBFS";

    // Closing the host's window: the member sees the host leave, once.
    display.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), hostWindow,
                                            QStringLiteral("key"), QStringLiteral("alt+F4")});
    EXPECT_TRUE(host.process->waitForLine(QRegularExpression(QStringLiteral("^closed$")), 30s))
        << host.process->output().toStdString();
    EXPECT_TRUE(member.process->waitForLine(QRegularExpression(QStringLiteral("^left \\S+$")), 30s))
        << member.process->output().toStdString();
    waitUntil([] { return false; }, 2s);
    EXPECT_EQ(member.process->output().count(QRegularExpression(QStringLiteral("(^|\\n)left "))), 1)
        << member.process->output().toStdString();
}

} // namespace
