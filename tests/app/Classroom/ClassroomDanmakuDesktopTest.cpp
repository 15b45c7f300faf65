// The classroom's join notices on an X display with openbox, between a teacher's and a student's
// classroom on the local room server: the student waits in class, the teacher comes in and
// "王老师 加入了课堂" crosses the student's stage; the student closes the window (its comments go
// with it), comes back, and "小明 加入了课堂" crosses the teacher's stage, while neither who found
// the other there gets a notice. Then the teacher shares the screen and the student's next arrival
// crosses the shared screen from the overlay window, where nothing composites. Each comment is
// held still for its picture, left next to the test binary. The classrooms run in a second copy of
// this binary (the disabled probe below).
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/Shared/ControlCell.h"
#include "livekit/VideoView.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/fixtures/AnimationTime.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;

constexpr auto kWait = 30s;
const QString kRoom = QStringLiteral("class-danmaku");

bool sees(const QPointer<ClassroomViewController> &classroom, std::uint64_t uid)
{
    if (!classroom)
        return false;
    const auto &uids = classroom->session().remoteUids;
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

QStringList flying(const ClassroomViewController &classroom)
{
    QStringList shown;
    for (const auto &[id, view] : classroom.danmaku().stageLayer().danmakuViews())
        shown << view->item().name + QLatin1Char(' ') + view->item().text;
    return shown;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Not run by itself: the classrooms that ClassroomDanmakuDesktopTest looks at.
TEST(ClassroomDanmakuProbe, DISABLED_Serve)
{
    // The comments stand wherever the probe moves them; the class's own timers wait on virtual
    // time, so nothing leaves the stage before its picture is taken.
    AnimationTime flights;
    VirtualTime time;
    qv::HttpClient http {time};
    PulseServer pulse;
    RoomServerProcess rooms;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    ASSERT_TRUE(rooms.running()) << rooms.output().toStdString();
    HttpFixture business;
    business.setFallback([](const qv::net::HttpServerRequest &) {
        return HttpFixture::Reply::json(200, {{"code", 0}, {"data", qv::json::Json::object()}});
    });
    qv::UserDefaults::standard().remove(MeetingNativeRoomModel::danmakuDefaultsKey);
    // A relay of its own for the annotation channel each class joins, so that no notice of a
    // missing one comes up in the pictures.
    qv::devserver::MediaRelay annotationRelay {[](const QString &, const QString &) {
                                                   return std::optional<qv::devserver::RelaySeat>(
                                                       qv::devserver::RelaySeat {});
                                               },
                                               qv::SystemClock::shared()};
    ASSERT_TRUE(annotationRelay.listen(0));
    auto permissions = std::make_shared<ScriptedPermissionGate>();
    permissions->setState(qv::window::Permission::microphone, qv::window::PermissionState::authorized);

    std::vector<std::unique_ptr<QMainWindow>> windows;
    const auto open = [&](const QString &identity, std::uint64_t uid, Role role, const QString &name, QPoint at,
                          std::shared_ptr<Quorvane::ScreenShare> share = {}) {
        ClassroomLaunch launch;
        launch.roomId = kRoom;
        launch.uid = uid;
        launch.role = role;
        launch.sessionId = QStringLiteral("s-") + identity;
        launch.roomName = QStringLiteral("三年级数学");
        launch.hostName = QStringLiteral("王老师");
        launch.participantName = QStringLiteral("小明");
        launch.livekit = {rooms.url(), kRoom, rooms.joinToken(kRoom, identity, name)};
        ClassroomViewController::Environment environment {
            qv::Services {time, time, http},
            business.baseUrl(),
            [](const Quorvane::QuorvaneLiveKitInfo &livekit) {
                return std::make_unique<MeetingBackedQuorvaneEngine>(livekit);
            },
            permissions,
            [](LessonRatingSheet::Presentation) {},
            {},
            [](QMainWindow &) {},
            {QStringLiteral("-noCamera")},
            [share](QuorvaneEngine &) { return share; },
        };
        windows.push_back(std::make_unique<QMainWindow>());
        QMainWindow &window = *windows.back();
        QPointer<ClassroomViewController> classroom =
            ClassroomViewController::present(launch, window, std::move(environment));
        classroom->annotation().setRelayUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(annotationRelay.port()));
        window.move(at);
        window.resize(1100, 700);
        window.show();
        return classroom;
    };
    // Holds the newest comment of `layer` `flownMs` into its flight and tells where it and the
    // window it shows in (window 0: one the window manager does not bring forward) lie.
    const auto shoot = [&](const char *who, const MeetingNativeLiveLayerView &layer, const QWidget &window,
                           qint64 flownMs, int otherItems) {
        flights.advance(flownMs);
        const MeetingNativeDanmakuView &pill = *layer.danmakuViews().rbegin()->second;
        const QRect at(pill.mapToGlobal(QPoint(0, 0)), pill.size());
        const bool managed = !window.windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
        say(QStringLiteral("probe shot %1 window %2 content %3 pill %4 other %5")
                .arg(QLatin1String(who))
                .arg(managed ? window.winId() : 0)
                .arg(rectText(window.geometry()), rectText(at))
                .arg(otherItems));
    };
    const qint64 halfway = MeetingNativeLiveLayerView::flightMs / 2;

    QPointer<ClassroomViewController> student =
        open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("小明"), {780, 340});
    ASSERT_TRUE(waitUntil([&] { return student->session().isJoined; }, kWait));
    // The teacher's share reports its start as a running sender does; watching starts quietly.
    auto share = std::make_shared<RecordingShare>();
    share->onStart = [sender = share.get()](const Quorvane::ScreenShareConfig &config) {
        if (config.role() == Quorvane::ScreenShareRole::sender)
            sender->events().onStart(*sender);
    };
    QPointer<ClassroomViewController> teacher =
        open(QStringLiteral("host-7"), 7, Role::host, QStringLiteral("王老师"), {20, 20}, share);
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9) && sees(student, 7); }, kWait));
    ASSERT_EQ(flying(*student), QStringList {QStringLiteral("王老师 加入了课堂")});
    shoot("student", student->danmaku().stageLayer(), *student->view()->window(), halfway,
          int(teacher->danmaku().state().items().size()));

    // The test closes the student's window: the class ends there, and the student comes back.
    ASSERT_TRUE(waitUntil([&] { return student->session().engineTeardownDone; }, 2min));
    say(QStringLiteral("state closed views %1 items %2")
            .arg(student->danmaku().stageLayer().danmakuViews().size())
            .arg(student->danmaku().state().items().size()));
    ASSERT_TRUE(waitUntil([&] { return !sees(teacher, 9); }, kWait));
    QPointer<ClassroomViewController> again =
        open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("小明"), {780, 340});
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9) && sees(again, 7); }, kWait));
    ASSERT_EQ(flying(*teacher), QStringList {QStringLiteral("小明 加入了课堂")});
    shoot("teacher", teacher->danmaku().stageLayer(), *teacher->view()->window(), halfway,
          int(again->danmaku().state().items().size()));

    // The test presses the teacher's share control, which shares the whole screen; the student
    // leaves again and the student's device comes back while the share runs: the comment crosses
    // the shared screen a quarter of its way in (clear of the class-info bar at the top's middle).
    permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    ClassroomSharing::Gates gates = teacher->sharing().gates();
    gates.pick = [](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::primaryScreen()); };
    teacher->sharing().setGates(gates);
    const ControlCell &shareCell = teacher->stage().shareCell();
    say(QStringLiteral("probe share at ") + point(shareCell.mapToGlobal(shareCell.rect().center())));
    ASSERT_TRUE(waitUntil([&] { return teacher->sharing().windows().visible(); }, 2min));
    again->view()->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !sees(teacher, 9); }, kWait));
    MeetingBackedQuorvaneEngine device(
        {rooms.url(), kRoom, rooms.joinToken(kRoom, QStringLiteral("participant-9"), QStringLiteral("小明"))});
    device.joinRoom(Quorvane::JoinOptions(kRoom, 9));
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9); }, kWait));
    ASSERT_EQ(teacher->danmaku().state().items().size(), 1u);
    shoot("share", teacher->danmaku().shareLayer(), *teacher->sharing().windows().overlay(),
          MeetingNativeLiveLayerView::flightMs / 4, int(teacher->danmaku().stageLayer().danmakuViews().size()));
    QApplication::exec();
}

class ClassroomDanmakuDesktopTest : public DesktopSuite {
protected:
    static QString picturePath(const QString &name)
    {
        const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomDanmaku");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
    // Pixels in the join notice's green inside `area` of `picture`.
    static int greenPixels(const QImage &picture, const QRect &area)
    {
        int count = 0;
        const QRect inside = area.intersected(picture.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                const QColor g = MeetingNativeDanmakuView::joinGreen;
                count += std::abs(c.red() - g.red()) < 40 && std::abs(c.green() - g.green()) < 40 &&
                         std::abs(c.blue() - g.blue()) < 40;
            }
        return count;
    }
    bool xdotool(const QStringList &arguments) const
    {
        return display->run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // The window brought to the front (unless the window manager leaves it alone) and pictured once
    // the held comment shows on it.
    QImage picture(const QRegularExpressionMatch &shot, const QString &name) const
    {
        const QString window = shot.captured(2);
        if (window != QLatin1String("0") &&
            !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}))
            return {};
        const auto rect = [&](int first) {
            return QRect(shot.captured(first).toInt(), shot.captured(first + 1).toInt(),
                         shot.captured(first + 2).toInt(), shot.captured(first + 3).toInt());
        };
        // Where the window's content lies as the window itself reports it.
        const QRect content = rect(3);
        const QRect pill = rect(7).translated(-content.topLeft());
        QImage seen;
        waitUntil(
            [&] {
                seen = display->screenshot(content);
                return greenPixels(seen, pill) > 20;
            },
            10s);
        seen.save(picturePath(name));
        return greenPixels(seen, pill) > 20 ? seen : QImage();
    }
};

TEST_F(ClassroomDanmakuDesktopTest, EachArrivalCrossesTheStageOfTheOneWhoWasWaiting)
{
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomDanmakuProbe.DISABLED_Serve")),
                       display->environment(QProcessEnvironment::systemEnvironment()));
    const auto shotLine = [](const char *who) {
        const QString rect = QStringLiteral("(-?\\d+) (-?\\d+) (\\d+) (\\d+)");
        return QRegularExpression(QStringLiteral("^probe shot (%1) window (\\d+) content %2 pill %2 other (\\d+)$")
                                      .arg(QLatin1String(who), rect));
    };

    const auto student = probe.waitForLine(shotLine("student"), 60s);
    ASSERT_TRUE(student) << probe.output().toStdString();
    EXPECT_EQ(student->captured(11), QStringLiteral("0")) << "the teacher found the student there";
    EXPECT_FALSE(picture(*student, QStringLiteral("StudentSeesTheTeacherComeIn.png")).isNull())
        << "the comment crosses the student's stage\n"
        << probe.output().toStdString();

    // The student closes the window as a user does.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), student->captured(2)}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
    const auto closed =
        probe.waitForLine(QRegularExpression(QStringLiteral("^state closed views (\\d+) items (\\d+)$")));
    ASSERT_TRUE(closed) << probe.output().toStdString();
    EXPECT_EQ(closed->captured(1), QStringLiteral("0")) << "the teardown takes the comments off the stage";
    EXPECT_EQ(closed->captured(2), QStringLiteral("0"));

    const auto teacher = probe.waitForLine(shotLine("teacher"), 60s);
    ASSERT_TRUE(teacher) << probe.output().toStdString();
    EXPECT_EQ(teacher->captured(11), QStringLiteral("0")) << "the student came back to the teacher there";
    EXPECT_FALSE(picture(*teacher, QStringLiteral("TeacherSeesTheStudentComeIn.png")).isNull())
        << "the comment crosses the teacher's stage\n"
        << probe.output().toStdString();

    // The teacher shares the screen; the next arrival crosses the shared screen, where nothing
    // composites: the overlay shows the comment through its shape.
    const auto shareCell = probe.waitForLine(QRegularExpression(QStringLiteral("^probe share at (\\d+) (\\d+)$")));
    ASSERT_TRUE(shareCell) << probe.output().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), shareCell->captured(1),
                         shareCell->captured(2), QStringLiteral("click"), QStringLiteral("1")}));
    const auto share = probe.waitForLine(shotLine("share"), 60s);
    ASSERT_TRUE(share) << probe.output().toStdString();
    EXPECT_EQ(share->captured(11), QStringLiteral("0")) << "the stage shows none while the teacher shares";
    EXPECT_FALSE(picture(*share, QStringLiteral("TheNextArrivalCrossesTheSharedScreen.png")).isNull())
        << "the comment crosses the shared screen\n"
        << probe.output().toStdString();
}

} // namespace
