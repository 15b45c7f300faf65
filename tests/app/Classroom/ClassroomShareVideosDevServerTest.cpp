// A teacher's share in the demo class of the dev server on the local room server, both classrooms
// with synthetic cameras: the videos panel over the shared area shows both cameras' frames, folds
// and unfolds, and chat written in the floating chat window during the share reaches the student.
// The share itself is a stand-in that reports its start: the panel and the chat are under test.
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomMediaPart.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Home/HomeClassJoin.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "livekit/CaptureDevices.h"
#include "livekit/VideoView.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tools/devserver/DemoData.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
template <class T> using R = MeetingNativeApi::Result<T>;

constexpr auto kWait = 30s;

// The camera picture shown in a camera view: the frame size of its video view, empty before one.
QSize shownFrame(QWidget &cameraView)
{
    const auto *view = cameraView.findChild<livekit::VideoView *>();
    return view ? view->frameSize() : QSize();
}

TEST(ClassroomShareVideosDevServerTest, ThePanelShowsBothCamerasAndChatDuringTheShareReachesTheStudent)
{
    // Both classrooms film synthetic cameras; the machine's capture comes back at the end.
    livekit::setCaptureDevices(std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared()));
    const auto machineCapture = qScopeGuard([] { livekit::setCaptureDevices(nullptr); });
    PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    RoomServerProcess rooms;
    ASSERT_TRUE(rooms.running()) << rooms.output().toStdString();
    DevServerSession dev(DevServerSession::liveKitArguments(rooms.url()));
    ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
    auto permissions = std::make_shared<ScriptedPermissionGate>();
    permissions->setState(qv::window::Permission::microphone, qv::window::PermissionState::authorized);
    permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    std::vector<std::unique_ptr<QMainWindow>> windows;
    auto share = std::make_shared<RecordingShare>();
    share->reportsStart = true;
    auto open = [&](const QString &phone, const QString &name, bool teacher) -> QPointer<ClassroomViewController> {
        const QString token = dev.login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { dev.api->joinClass(QString::fromLatin1(qv::devserver::demo::kClassNo), name, token, d); },
            10s);
        if (!joined || !joined->ok())
            return nullptr;
        const ClassroomLaunch launch = HomeClassJoin::launch(
            joined->value(), QString::fromLatin1(qv::devserver::demo::kClassNo), name, {640, 480, 15}, {640, 480, 15});
        windows.push_back(std::make_unique<QMainWindow>());
        ClassroomViewController::Environment environment {
            qv::Services::live(),
            dev.base,
            [](const Quorvane::QuorvaneLiveKitInfo &livekit) {
                return std::make_unique<MeetingBackedQuorvaneEngine>(livekit);
            },
            permissions,
            [](LessonRatingSheet::Presentation) {},
            {},
            [](QMainWindow &) {},
            {},
        };
        if (teacher)
            environment.makeScreenShare = [share](QuorvaneEngine &) { return share; };
        QPointer<ClassroomViewController> classroom =
            ClassroomViewController::present(launch, *windows.back(), std::move(environment));
        windows.back()->resize(1100, 700);
        windows.back()->show();
        return classroom;
    };
    auto teacher = open(DevServerSession::kPhone, QStringLiteral("王老师"), true);
    auto student = open(DevServerSession::kStudentPhone, QStringLiteral("小明"), false);
    ASSERT_TRUE(teacher && student);
    ASSERT_EQ(teacher->session().role, Role::host);
    ASSERT_TRUE(
        waitUntil([&] { return !teacher->session().remoteUids.empty() && student->session().isJoined; }, kWait));
    for (ClassroomViewController *classroom : {teacher.data(), student.data()})
        if (!classroom->media().cameraOnState())
            classroom->media().onCameraToggled();

    // The teacher shares a window of the machine (a stand-in list: the share is not under test).
    auto capturer = std::make_shared<FakeScreenCapturer>();
    qv::capture::ShareableContent content;
    content.displays = {{10, QStringLiteral("HDMI-0"), QRect(0, 0, 1920, 1080)}};
    content.mainDisplayId = 10;
    qv::capture::CaptureWindow shared;
    shared.id = 501;
    shared.frame = QRect(100, 60, 1000, 700);
    content.windows = {shared};
    capturer->setContent(content);
    ClassroomSharing::Gates gates = teacher->sharing().gates();
    gates.capturer = capturer;
    gates.pick = [](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::window(501)); };
    gates.captureUsable = [](std::function<void(bool)> done) { done(true); };
    gates.activateWindow = [](std::uint64_t) {};
    gates.windowRegistered = [](std::uint32_t) { return true; };
    teacher->sharing().setGates(gates);
    teacher->sharing().onScreenShareToggled();
    ASSERT_TRUE(waitUntil([&] { return teacher->sharing().windows().visible(); }, kWait));

    // Both cameras play in the panel: the very stage views, with frames.
    ClassroomShareVideos &videos = teacher->shareVideos();
    ClassroomStage &stage = teacher->stage();
    ASSERT_TRUE(teacher->session().hostVideosMovedToShareUi);
    EXPECT_EQ(stage.localVideoView().parentWidget(), videos.panel());
    EXPECT_EQ(stage.remoteVideoView().parentWidget(), videos.panel());
    EXPECT_TRUE(waitUntil(
        [&] { return !shownFrame(stage.localVideoView()).isEmpty() && !shownFrame(stage.remoteVideoView()).isEmpty(); },
        kWait))
        << "local " << shownFrame(stage.localVideoView()).width() << " remote "
        << shownFrame(stage.remoteVideoView()).width();
    EXPECT_EQ(videos.participants().count, 2);
    videos.onToggle();
    EXPECT_TRUE(videos.collapsed());
    EXPECT_TRUE(videos.panel()->isHidden());
    videos.onToggle();
    EXPECT_FALSE(videos.collapsed());
    EXPECT_FALSE(videos.panel()->isHidden());

    // Chat opened during the share sits in the floating window; what is sent there arrives.
    teacher->rosterChat().onChatTapped();
    ASSERT_TRUE(teacher->shareChat().hosted());
    QLineEdit &input = teacher->rosterChat().sidePanel()->input();
    EXPECT_EQ(input.window(), static_cast<QWidget *>(teacher->shareChat().window()));
    input.insert(QStringLiteral("请看共享的课件"));
    QTest::keyClick(&input, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !student->rosterChat().chatMessages().empty(); }, kWait));
    EXPECT_EQ(student->rosterChat().chatMessages().back().text, QStringLiteral("请看共享的课件"));
    EXPECT_TRUE(student->rosterChat().chatMessages().back().name.startsWith(QStringLiteral("主持人-")));

    teacher->sharing().stopScreenSharing(false);
    // Back on the stage (the member wall may hold it there).
    EXPECT_TRUE(stage.stageBox().isAncestorOf(&stage.localVideoView()));
    EXPECT_TRUE(waitUntil([&] { return !shownFrame(stage.localVideoView()).isEmpty(); }, kWait))
        << "the stage shows the camera again";
    for (auto &window : windows)
        if (auto *classroom = window->findChild<ClassroomViewController *>())
            classroom->teardownAll();
    windows.clear();
    deletedLater(nullptr);
}

} // namespace
