// Two classroom controllers, a teacher's and a student's, in one class on the local room server,
// against a scripted business server: hand signals both ways, the student's end question, a
// second device taking the student's seat, and the bullet comment of the student's arrival.
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "livekit/VideoView.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using qv::json::Json;

constexpr auto kWait = 30s;
const QString kRoom = QStringLiteral("class-roomserver");

class ClassroomRoomServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse_.running()) << pulse_.log().toStdString();
        ASSERT_TRUE(rooms_.running()) << rooms_.output().toStdString();
        permissions_->setState(qv::window::Permission::microphone, qv::window::PermissionState::authorized);
        // The branches run from narrow to general. The kicked reply has to come before the plain
        // heartbeat reply, which would otherwise answer for s-student too; body is tested before
        // it is read because a request may carry no JSON.
        business_.setFallback([this](const qv::net::HttpServerRequest &request) {
            const auto body = request.jsonBody();
            if (request.path == "/api/v1/heartbeat" && body && body->value("sessionId", "") == "s-student" &&
                seatTaken_)
                return HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"kicked", true}}}});
            if (request.path == "/api/v1/heartbeat")
                return HttpFixture::Reply::json(200, {{"code", 0}, {"data", Json::object()}});
            return HttpFixture::Reply::json(200, {{"code", 0}});
        });
    }
    // Each classroom still found under its window is torn down before the window is destroyed, and
    // extra_ goes after them. The servers are fixture members, so they still exist through all of
    // this.
    void TearDown() override
    {
        for (auto &window : windows_)
            if (auto *classroom = window->findChild<ClassroomViewController *>())
                classroom->teardownAll();
        windows_.clear();
        extra_.reset();
        deletedLater(nullptr);
    }

    // The braces fill the environment by position, so the order of the entries counts. The factory
    // gives each classroom a real engine for the room server, and the home callback captures this,
    // so no classroom may outlive the fixture.
    ClassroomViewController::Environment environment()
    {
        return {
            qv::Services::live(),
            business_.baseUrl(),
            [](const Quorvane::QuorvaneLiveKitInfo &livekit) {
                return std::make_unique<MeetingBackedQuorvaneEngine>(livekit);
            },
            permissions_,
            [](LessonRatingSheet::Presentation) {},
            {},
            [this](QMainWindow &) { ++homesShown_; },
            {},
        };
    }

    // identity goes only into the join token and uid only into the launch, so callers keep the two
    // in step, as with participant-9 and 9. The window is owned by windows_; the returned QPointer
    // turns null if the controller is deleted.
    QPointer<ClassroomViewController> open(const QString &identity, std::uint64_t uid, Role role,
                                           const QString &sessionId, const QString &name = {})
    {
        ClassroomLaunch launch;
        launch.roomId = kRoom;
        launch.uid = uid;
        launch.role = role;
        launch.sessionId = sessionId;
        launch.livekit = {rooms_.url(), kRoom, rooms_.joinToken(kRoom, identity, name)};
        windows_.push_back(std::make_unique<QMainWindow>());
        QPointer<ClassroomViewController> classroom =
            ClassroomViewController::present(launch, *windows_.back(), environment());
        windows_.back()->show();
        return classroom;
    }

    // What the stage's bullet-comment layer flies, as "name text" per comment.
    static QStringList flying(const QPointer<ClassroomViewController> &classroom)
    {
        QStringList shown;
        for (const auto &[id, view] : classroom->danmaku().stageLayer().danmakuViews())
            shown << view->item().name + QLatin1Char(' ') + view->item().text;
        return shown;
    }

    // Answers for one side only: the teacher may list the student before the student lists the
    // teacher, which is why tests that need both wait for both directions.
    static bool sees(const QPointer<ClassroomViewController> &classroom, std::uint64_t uid)
    {
        const auto &uids = classroom->session().remoteUids;
        return std::find(uids.begin(), uids.end(), uid) != uids.end();
    }

    // Recounts the business server's request log on each call and picks out one session, so two
    // classrooms with the same uid are told apart. Requests without a JSON body are skipped before
    // the body is dereferenced.
    std::size_t beatsOf(const std::string &sessionId) const
    {
        std::size_t n = 0;
        for (const auto &r : business_.requests())
            if (r.path == "/api/v1/heartbeat" && r.jsonBody() && r.jsonBody()->value("sessionId", "") == sessionId)
                ++n;
        return n;
    }

    PulseServer pulse_;
    RoomServerProcess rooms_;
    HttpFixture business_;
    std::shared_ptr<ScriptedPermissionGate> permissions_ = std::make_shared<ScriptedPermissionGate>();
    // Set by the test body and read in the business server's reply callback; atomic keeps that
    // defined even if the two run on different threads.
    std::atomic<bool> seatTaken_ {false};
    int homesShown_ = 0;
    std::vector<std::unique_ptr<QMainWindow>> windows_;
    std::unique_ptr<MeetingBackedQuorvaneEngine> extra_;
};

TEST_F(ClassroomRoomServerTest, ARaisedHandReachesTheTeacherAndOnlyTheHostsDismissLowersIt)
{
    auto teacher = open(QStringLiteral("host-7"), 7, Role::host, QStringLiteral("s-teacher"));
    auto student = open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("s-student"));
    // Both sides must list each other before the click, or the hand signal could be sent while the
    // teacher is not there to receive it.
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9) && sees(student, 7); }, kWait));
    EXPECT_FALSE(teacher->stage().handCell().isVisibleTo(teacher->view()));

    student->stage().handCell().button()->click();
    ASSERT_TRUE(waitUntil([&] { return teacher->stage().handCell().isVisibleTo(teacher->view()); }, kWait));
    EXPECT_EQ(teacher->stage().handCell().label()->text(), QStringLiteral("参会者举手"));
    EXPECT_EQ(teacher->stage().toast().label().text(), QStringLiteral("参会者举手了,点击「参会者举手」按钮消除并回应"));
    EXPECT_TRUE(localWallPerson(student->stage()).handRaised);

    // Another participant's dismiss changes nothing.
    extra_ = std::make_unique<MeetingBackedQuorvaneEngine>(
        Quorvane::QuorvaneLiveKitInfo {rooms_.url(), kRoom, rooms_.joinToken(kRoom, QStringLiteral("participant-5"))});
    Quorvane::JoinOptions options(kRoom, 5);
    extra_->joinRoom(options);
    // The dismiss must come from someone already in the room; otherwise the unchanged hand below
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 5); }, kWait));
    extra_->sendHandSignal(Quorvane::HandSignal::dismiss);
    // A condition that never holds turns the wait into a fixed pause: an ignored signal leaves no
    // change to wait for, so the test gives it 1.5 s to show an effect.
    waitUntil([] { return false; }, 1500ms);
    EXPECT_TRUE(student->session().handRaised);

    teacher->stage().handCell().button()->click();
    ASSERT_TRUE(waitUntil([&] { return !student->session().handRaised; }, kWait));
    EXPECT_EQ(student->stage().toast().label().text(), QStringLiteral("主持人已消除举手,请开始回答"));
    EXPECT_FALSE(teacher->stage().handCell().isVisibleTo(teacher->view()));

    // The student's end asks; Escape stays and Return does nothing.
    for (const QString key : {QStringLiteral("Escape"), QStringLiteral("Return")}) {
        // Made anew for each key, so seen starts empty and must hold exactly one alert before
        // seen[0] is read.
        AlertAnswerer answerer([&](const AlertAnswerer::Seen &) { return key; });
        student->leaving().onEndTapped();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_TRUE(answerer.seen[0].text.startsWith(QStringLiteral("离开这节课?")));
        EXPECT_EQ(answerer.seen[0].buttons, (QStringList {QStringLiteral("再想想"), QStringLiteral("确认离开")}));
        EXPECT_FALSE(student->session().hasLeft);
    }
    EXPECT_EQ(homesShown_, 0);
}

TEST_F(ClassroomRoomServerTest, ASecondDeviceOnTheStudentsSeatBringsTheKickAlertAndStopsItsHeartbeat)
{
    AlertAnswerer answerer([](const AlertAnswerer::Seen &) { return QStringLiteral("好"); });
    auto teacher = open(QStringLiteral("host-7"), 7, Role::host, QStringLiteral("s-teacher"));
    auto student = open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("s-student"));
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9) && student->session().isJoined; }, kWait));
    // One beat has to be seen first, or the later check for silence would also hold for a
    // classroom that never sent any.
    ASSERT_TRUE(waitUntil([&] { return beatsOf("s-student") >= 1; }, kWait));

    // The same account enters on another device: the server gives it the seat.
    seatTaken_ = true;
    // Same identity and uid as before, but a new session id: the scripted kicked reply goes by
    // session, so it hits s-student and leaves s-again alone.
    auto again = open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("s-again"));
    ASSERT_TRUE(waitUntil([&] { return !answerer.seen.empty(); }, kWait));
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("该账号已在其他设备进入教室,此设备已被踢出"));
    EXPECT_GE(homesShown_, 1);
    // The count is taken after the alert and compared 6 s later. With a beat every 5 s, a timer
    // still running would have added at least one in that time.
    const std::size_t beats = beatsOf("s-student");
    waitUntil([] { return false; }, 6s);
    EXPECT_EQ(beatsOf("s-student"), beats) << "no heartbeat after the kick";
    // The new device beats from its own join on, which may come after the old one's kick: a beat
    // every 5 s once its media connections are up.
    EXPECT_TRUE(waitUntil([&] { return beatsOf("s-again") > 0; }, kWait));
    EXPECT_EQ(answerer.seen.size(), 1u);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->session().hasLeft);
}

TEST_F(ClassroomRoomServerTest, TheStudentsArrivalFliesOverTheTeachersStageButTheTeacherFoundThereGetsNone)
{
    // A value stored by another test would decide the outcome here, so the key is removed and the
    // classrooms start from the default.
    qv::UserDefaults::standard().remove(MeetingNativeRoomModel::danmakuDefaultsKey);
    auto teacher = open(QStringLiteral("host-7"), 7, Role::host, QStringLiteral("s-teacher"), QStringLiteral("王老师"));
    // The teacher has to be in before the student is opened: that makes the student an arrival for
    // the teacher, and the teacher someone already present for the student.
    ASSERT_TRUE(waitUntil([&] { return teacher->session().isJoined; }, kWait));
    auto student = open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("s-student"),
                        QStringLiteral("小明"));
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9) && sees(student, 7); }, kWait));
    // flying joins name and text with a space, so 小明 with 加入了课堂 gives the one expected entry.
    EXPECT_EQ(flying(teacher), QStringList {QStringLiteral("小明 加入了课堂")});
    EXPECT_FALSE(teacher->danmaku().stageLayer().isHidden());
    EXPECT_TRUE(flying(student).isEmpty()) << "the teacher was in the class before the student came";
    EXPECT_TRUE(student->danmaku().state().items().empty());

    teacher->teardownAll();
    EXPECT_TRUE(flying(teacher).isEmpty());
    EXPECT_TRUE(teacher->danmaku().state().items().empty());
}

TEST_F(ClassroomRoomServerTest, WithTheCommentsStoredOffTheStudentsArrivalFliesNowhere)
{
    qv::UserDefaults::standard().setBoolean(MeetingNativeRoomModel::danmakuDefaultsKey, false);
    auto teacher = open(QStringLiteral("host-7"), 7, Role::host, QStringLiteral("s-teacher"), QStringLiteral("王老师"));
    ASSERT_TRUE(waitUntil([&] { return teacher->session().isJoined; }, kWait));
    auto student = open(QStringLiteral("participant-9"), 9, Role::participant, QStringLiteral("s-student"),
                        QStringLiteral("小明"));
    ASSERT_TRUE(waitUntil([&] { return sees(teacher, 9) && sees(student, 7); }, kWait));
    // The stored value is cleared only once both sides have seen each other, so that it covers the
    // whole arrival and does not carry over into other tests.
    qv::UserDefaults::standard().remove(MeetingNativeRoomModel::danmakuDefaultsKey);
    EXPECT_TRUE(teacher->danmaku().state().items().empty());
    EXPECT_TRUE(flying(teacher).isEmpty());
    EXPECT_TRUE(teacher->danmaku().stageLayer().isHidden());
}

} // namespace
