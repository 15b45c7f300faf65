// The classroom's screen sharing on virtual time: the picker's menu and lookups, the share's age
// and configurations, the screen-recording permission flow with a scripted gate, the share start
// and stop, the share service's events and the relayed sound.
#include "app/Classroom/ViewController/ClassroomSharing.h"

#include "app/Classroom/NetworkQualityBannerWindow.h"
#include "app/Classroom/ShareResumeStore.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomClassEndCard.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomEndChoiceDialog.h"
#include "app/Classroom/ViewController/ClassroomNetworkQuality.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZeroCard.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"
#include "app/Classroom/ViewController/ClassroomSharePermission.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomStageLayout.h"
#include "app/Classroom/ViewController/SharePictureInputView.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/window/WindowAlpha.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/fixtures/FakeScreenCapturer.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using Kind = ScreenShareSelection::Kind;

// A share service that records what it is asked.
// A machine without a sound server: players are made, their streams never start.
class SilentAudioSystem final : public qv::AudioSystem {
public:
    // Claims support and reports no error although no endpoint is listed, so a player can be
    // created and the refusal comes only from the two start calls below.
    bool isSupported() const override { return true; }
    qv::Error error() const override { return {}; }
    std::vector<qv::AudioEndpoint> microphones() const override { return {}; }
    std::vector<qv::AudioEndpoint> speakers() const override { return {}; }
    std::optional<qv::AudioEndpoint> systemAudio() const override { return std::nullopt; }
    void setDevicesChangedHandler(std::function<void()>) override {}
    // Fails with a result rather than a stream, and drops the handler without calling it. The test
    // process therefore opens no real sound device.
    qv::Result<std::unique_ptr<qv::AudioStream>> startCapture(const QString &, qv::AudioFormat,
                                                              qv::AudioCaptureHandler) override
    {
        return qv::audioError(qv::AudioErrorCode::NoServer, QStringLiteral("no sound server"));
    }
    // Refuses as the capture call does. The playback handler is never called, so nothing pulls
    // sound out of a player here; the tests judge relayed sound by the player's existence and by
    // the count of received chunks.
    qv::Result<std::unique_ptr<qv::AudioStream>> startPlayback(const QString &, qv::AudioFormat,
                                                               qv::AudioPlaybackHandler) override
    {
        return qv::audioError(qv::AudioErrorCode::NoServer, QStringLiteral("no sound server"));
    }
};

// The frame is left empty because the menu cases compare only item titles and selections.
Quorvane::ShareDisplay display(std::uint64_t id, const QString &title, bool primary)
{
    return {id, title, QRectF(), primary};
}

// Checks order, titles and selections together, since comparing the item vectors compares all
// three. The primary display comes first even when it is listed second, and its selection is the
// main screen, not the display with its id.
TEST(ClassroomSharePickerTest, TheMenuOffersTheMainScreenThenTheOtherDisplaysThenTheWindows)
{
    struct Case {
        const char *name;
        std::vector<Quorvane::ShareDisplay> displays;
        std::vector<Quorvane::ShareWindow> windows;
        std::vector<ClassroomSharePicker::Item> items;
    };
    // In the first case "主显示器 (1920×1080)" loses its brackets and becomes "整个屏幕 (主显示器 1920×1080)",
    // while the other displays keep their titles and their listed order. A window shows its third
    // field, a dash, then its first field; when the third is empty, as for 502, the first stands
    // alone. With nothing listed the main screen is still offered, without a size, and an empty
    // pair of brackets in the title gives the same text.
    const std::vector<Case> cases {
        {"three monitors and two windows",
         {display(11, QStringLiteral("显示器 1 (1280×1024)"), false),
          display(10, QStringLiteral("主显示器 (1920×1080)"), true),
          display(12, QStringLiteral("显示器 2 (1600×900)"), false)},
         {{QStringLiteral("pattern"), 501, QStringLiteral("PatternWindow")}, {QStringLiteral("无名"), 502, QString()}},
         {{QStringLiteral("整个屏幕 (主显示器 1920×1080)"), ScreenShareSelection::primaryScreen()},
          {QStringLiteral("显示器 1 (1280×1024)"), ScreenShareSelection::display(11)},
          {QStringLiteral("显示器 2 (1600×900)"), ScreenShareSelection::display(12)},
          {QStringLiteral("PatternWindow — pattern"), ScreenShareSelection::window(501)},
          {QStringLiteral("无名"), ScreenShareSelection::window(502)}}},
        {"nothing listed", {}, {}, {{QStringLiteral("整个屏幕 (主显示器)"), ScreenShareSelection::primaryScreen()}}},
        {"a primary display whose title gives an empty size",
         {display(10, QStringLiteral("主显示器 ()"), true)},
         {},
         {{QStringLiteral("整个屏幕 (主显示器)"), ScreenShareSelection::primaryScreen()}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassroomSharePicker::menuItems(c.displays, c.windows), c.items) << c.name;
}

// Runs the picker twice against the same content, once confirming and once cancelling. The first
// callback stands where the message box would be run, and the second receives the final choice.
TEST(ClassroomSharePickerTest, ConfirmingTheUntouchedMenuSharesTheMainScreenAndCancelGivesNothing)
{
    auto capturer = std::make_shared<FakeScreenCapturer>();
    qv::capture::ShareableContent content;
    content.displays = {{10, QStringLiteral("HDMI-0"), QRect(0, 0, 1920, 1080)},
                        {11, QStringLiteral("DP-1"), QRect(1920, 0, 1280, 1024)}};
    // Makes HDMI-0 the main screen. With DP-1 as the only other display and no windows, the menu
    // must hold two entries, which is what the size check below relies on.
    content.mainDisplayId = 10;
    capturer->setContent(content);
    for (const int button : {0, 1}) {
        // The picker asks once both lists have come in from off the main thread, which a loaded run
        // may keep past the wait below: what its calls fill is theirs.
        struct Picked {
            std::vector<QString> menu;
            // Two layers of optional: the outer one tells whether the picker has answered at all,
            // the inner one whether something was chosen. A cancel gives a filled outer optional
            // with an empty inner one, so the wait below can tell it from no answer yet.
            std::optional<std::optional<ScreenShareSelection>> answer;
        };
        const auto picked = std::make_shared<Picked>();
        ClassroomSharePicker::prompt(
            capturer,
            [picked, button](QMessageBox &alert) {
                // The menu is looked up by its object name, so this string has to match the name
                // the picker gives its combo box.
                auto *combo = alert.findChild<QComboBox *>(QStringLiteral("shareTargetMenu"));
                EXPECT_EQ(combo->size(), QSize(380, 26));
                for (int i = 0; i < combo->count(); ++i)
                    picked->menu.push_back(combo->itemText(i));
                QStringList titles;
                for (QAbstractButton *b : alert.buttons())
                    titles << b->text();
                EXPECT_TRUE(titles.contains(QStringLiteral("共享")) && titles.contains(QStringLiteral("取消")));
                // The button is clicked and its index is returned as well, 0 for 共享 and 1 for 取消,
                // so the box and the return value agree on the answer.
                for (QAbstractButton *b : alert.buttons())
                    if (b->text() == (button == 0 ? QStringLiteral("共享") : QStringLiteral("取消")))
                        b->click();
                return button;
            },
            [picked](std::optional<ScreenShareSelection> chosen) { picked->answer = chosen; });
        ASSERT_TRUE(waitUntil([&] { return picked->answer.has_value(); }));
        EXPECT_EQ(picked->menu.size(), 2u);
        // The combo box was never touched, so confirming takes its first entry. That has to come
        // back as the main screen selection, not as display 10.
        if (button == 0)
            EXPECT_EQ(*picked->answer, ScreenShareSelection::primaryScreen());
        else
            EXPECT_EQ(*picked->answer, std::nullopt);
    }
}

// Covers both lookups on one content: a selection to its screen's rectangle, and a window id to
// its frame and process. An id that is not in the content, and a window selection where a screen
// is wanted, give no value instead of a fallback.
TEST(ClassroomSharePickerTest, LookupsFindDisplaysByIdAndWindowsWithTheirProcess)
{
    qv::capture::ShareableContent content;
    // The second display lies to the left of the main one, so its x is negative. The lookup must
    // hand the rectangle back unchanged, with x at -1280, and not clamp it to zero.
    content.displays = {{10, QStringLiteral("HDMI-0"), QRect(0, 0, 1920, 1080)},
                        {11, QStringLiteral("DP-1"), QRect(-1280, 0, 1280, 1024)}};
    content.mainDisplayId = 10;
    qv::capture::CaptureWindow withPid;
    withPid.id = 501;
    withPid.pid = 4242;
    withPid.frame = QRect(100, 120, 640, 480);
    // Copies the first window and changes only its id and process number. A process number of 0 in
    // the content means that none is known, and the lookup below must turn it into -1.
    qv::capture::CaptureWindow withoutPid = withPid;
    withoutPid.id = 502;
    withoutPid.pid = 0;
    content.windows = {withPid, withoutPid};

    EXPECT_EQ(ClassroomSharePicker::screenFrame(ScreenShareSelection::primaryScreen(), content),
              QRect(0, 0, 1920, 1080));
    EXPECT_EQ(ClassroomSharePicker::screenFrame(ScreenShareSelection::display(11), content),
              QRect(-1280, 0, 1280, 1024));
    EXPECT_EQ(ClassroomSharePicker::screenFrame(ScreenShareSelection::display(99), content), std::nullopt);
    EXPECT_EQ(ClassroomSharePicker::screenFrame(ScreenShareSelection::window(501), content), std::nullopt);

    const auto found = ClassroomSharePicker::sharedWindowInfo(501, content);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, QRect(100, 120, 640, 480));
    EXPECT_EQ(found->pid, 4242);
    EXPECT_EQ(ClassroomSharePicker::sharedWindowInfo(502, content)->pid, -1);
    EXPECT_EQ(ClassroomSharePicker::sharedWindowInfo(503, content), std::nullopt);
}

// The age comes from the digits after the last dash, read as milliseconds since the epoch and
// subtracted from the given time. For "room-1-1700000000000" that is 1700000003500 - 1700000000000
// = 3500 ms, so 3.5 seconds.
TEST(ClassroomSharingTest, TheShareAgeIsReadFromTheSessionIdsLastPart)
{
    const std::int64_t now = 1'700'000'003'500;
    struct Case {
        std::optional<QString> id;
        std::optional<double> age;
    };
    // Only the last dash counts: "room--1700000002500" is one second old, not a negative time. An
    // empty part, a zero, a sign, a decimal point or a trailing letter gives no age, so a parser
    // that accepts "+5" as a number would fail here.
    const std::vector<Case> cases {
        {QStringLiteral("room-1-1700000000000"), 3.5},
        {QStringLiteral("a-b-c-1700000001500"), 2.0},
        {QStringLiteral("room-"), std::nullopt},
        {QStringLiteral("room-0"), std::nullopt},
        {QStringLiteral("room-12x"), std::nullopt},
        {QStringLiteral("room--1700000002500"), 1.0},
        {QStringLiteral("room-+5"), std::nullopt},
        {QStringLiteral("room-1.5"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto age = ClassroomSharing::shareAgeSeconds(c.id, now);
        // Stops the test when only one side has a value, because both are dereferenced below.
        ASSERT_EQ(age.has_value(), c.age.has_value()) << c.id.value_or(QStringLiteral("none")).toStdString();
        if (age)
            EXPECT_DOUBLE_EQ(*age, *c.age);
    }
}

// A classroom wired to a recording share service and scripted gates. The gates hold a pointer to
// this object, so it must stay where it was built. The harness is declared first and so is
// destroyed last, after everything that uses it.
struct Sharing {
    ClassroomHarness h;
    std::shared_ptr<RecordingShare> share = std::make_shared<RecordingShare>();
    std::shared_ptr<FakeScreenCapturer> capturer = std::make_shared<FakeScreenCapturer>();
    QPointer<ClassroomViewController> c;
    std::vector<std::optional<ScreenShareSelection>> picks; // answers of the picker, in order
    // What the gate that tests screen reading answers at every check; the counter after it tells
    // how many checks the permission flow made.
    bool usable = false;
    int usableChecks = 0;
    int relaunches = 0;
    // Decides whether a relaunch gets under way. The relaunch gate copies it into the flag that
    // the classroom reads back, so false plays a restart that was asked for but could not start.
    bool relaunchStarts = true;
    bool relaunching = false;
    int audioRate = -1; // the last rate a player was asked for
    // Answers whether a window with this id is known to the window system. The gate looks this
    // member up at each call, so a test can replace it after construction and before it starts a
    // share.
    std::function<bool(std::uint32_t)> registered = [](std::uint32_t) { return true; };

    // Builds the classroom with its share service first and replaces the gates afterwards. The
    // class is not joined here: a test that needs the receiver running calls the harness's join
    // itself.
    explicit Sharing(Role role, QStringList arguments = {}, std::optional<MeetingNative::RoomContext> room = {})
    {
        auto environment = h.environment();
        environment.arguments = arguments;
        // Has to be in the environment before the classroom is presented. It hands out the same
        // object the fixture keeps, so the tests can read the recorded starts and stops and fire
        // the service's events.
        environment.makeScreenShare = [this](QuorvaneEngine &) { return share; };
        auto launch = ClassroomHarness::launch(role);
        launch.room = room;
        c = ClassroomViewController::present(launch, h.window, environment);
        h.window.show();
        qv::capture::ShareableContent content;
        content.displays = {{10, QStringLiteral("HDMI-0"), QRect(0, 0, 1920, 1080)}};
        content.mainDisplayId = 10;
        // The one window on offer: id 501, process 4242, at (200, 100) and 800 by 600. Tests that
        // follow the shared window compare the overlay against this frame, and any other window id
        // counts as closed.
        qv::capture::CaptureWindow shared;
        shared.id = 501;
        shared.pid = 4242;
        shared.frame = QRect(200, 100, 800, 600);
        content.windows = {shared};
        capturer->setContent(content);
        // Starts from the classroom's own gates and overrides only some of them, so the ones not
        // named here keep what the classroom set.
        ClassroomSharing::Gates gates = c->sharing().gates();
        gates.capturer = capturer;
        // Each call takes the next scripted choice and removes it before answering; an empty
        // script answers as a cancel does. The answer is given inside the call, so a participant
        // with permission has its sender started by the time the toggle returns.
        gates.pick = [this](ClassroomSharePicker::Completion done) {
            auto pick = picks.empty() ? std::nullopt : picks.front();
            if (!picks.empty())
                picks.erase(picks.begin());
            done(pick);
        };
        // Answers at once and counts the call, so the number of checks can be compared exactly in
        // the permission tests.
        gates.captureUsable = [this](std::function<void(bool)> done) {
            ++usableChecks;
            done(usable);
        };
        // Does nothing, so that a run never opens the desktop's real settings.
        gates.openSettingsPane = [](const QString &) {};
        // Counts the request even when the restart does not get under way, which is why a failed
        // restart still shows one relaunch in the table below.
        gates.relaunch = [this] {
            ++relaunches;
            relaunching = relaunchStarts;
        };
        gates.isRelaunching = [this] { return relaunching; };
        // Notes the rate before creating the player, so a refused rate is recorded too. The player
        // runs on the silent audio system above and needs no sound hardware.
        gates.makeAudioPlayer = [this](int rate) {
            audioRate = rate;
            return Quorvane::ShareAudioPlayer::create(rate, 1, 180, std::make_shared<SilentAudioSystem>());
        };
        gates.activateWindow = [](std::uint64_t) {};
        gates.windowRegistered = [this](std::uint32_t id) { return registered(id); };
        c->sharing().setGates(gates);
    }
    // The pointer clears itself when the classroom is gone, so a test that has already let it go
    // is not torn down twice. The teardown runs while the gates, the share and the harness are
    // still alive.
    ~Sharing()
    {
        if (c)
            c->teardownAll();
    }

    ClassroomSharing &sharing() { return c->sharing(); }
    ClassroomSession &session() { return c->session(); }
    // Reads the label's text, so it gives the last message set, not whether the toast is still on
    // screen. Tests that expect no new toast therefore set a known message first.
    QString toast() const { return c->stage().toast().label().text(); }
    // False means refused, not merely never asked, so the classroom has to go through its
    // permission questions.
    void grant(bool granted)
    {
        h.permissions->setState(qv::window::Permission::screenCapture, granted ? qv::window::PermissionState::authorized
                                                                               : qv::window::PermissionState::denied);
    }
    bool recordStored() const { return ShareResumeStore::load().has_value(); }
};

// Each case sets the two conditions separately and starts the sender directly, past the picker. A
// claim needs a participant, a conference number and a token; leaving out any one of the three
// must send no request.
TEST(ClassroomSharingTest, ASharingParticipantClaimsTheHostOnlyWithAConferenceNumberAndAToken)
{
    struct Case {
        const char *name;
        Role role;
        QString conferenceNo;
        QString token;
        bool claims;
    };
    const std::vector<Case> cases {
        {"participant with both", Role::participant, QStringLiteral("C-9"), QStringLiteral("tok"), true},
        {"no conference number", Role::participant, QString(), QStringLiteral("tok"), false},
        {"no token", Role::participant, QStringLiteral("C-9"), QString(), false},
        {"a host never claims", Role::host, QStringLiteral("C-9"), QStringLiteral("tok"), false},
    };
    const QString key = QStringLiteral("qv_meeting_account_token");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The token lives in the process-wide defaults, so it is set before the classroom is built
        // and removed after the loop; otherwise later tests would run with an account.
        qv::UserDefaults::standard().setString(key, c.token);
        // Uses the bare harness and not the fixture above, because the conference number must be
        // in the launch data before the classroom is presented.
        ClassroomHarness h;
        h.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
        h.server.on("POST", "/api/v1/conference/C-9/claim-host",
                    HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"role", "HOST"}}}}));
        auto environment = h.environment();
        auto launch = ClassroomHarness::launch(c.role);
        launch.conferenceNo = c.conferenceNo;
        QPointer<ClassroomViewController> classroom = ClassroomViewController::present(launch, h.window, environment);
        h.window.show();
        classroom->sharing().startScreenShareSenderNow(ScreenShareSelection::primaryScreen());
        // A claim that is expected can be waited for. For one that must not come the test can only
        // let time pass and then count, and the count below also catches a claim sent twice.
        if (c.claims)
            ASSERT_TRUE(waitUntil([&] { return !h.requestsTo("/api/v1/conference/C-9/claim-host").empty(); }));
        else
            h.advance(300ms);
        const auto claims = h.requestsTo("/api/v1/conference/C-9/claim-host");
        ASSERT_EQ(claims.size(), c.claims ? 1u : 0u);
        if (c.claims) {
            EXPECT_EQ(claims[0].jsonBody().value()["sessionId"], "s-1");
            EXPECT_TRUE(claims[0].header("Authorization").contains("tok"));
        }
        classroom->teardownAll();
    }
    qv::UserDefaults::standard().remove(key);
}

// Compares the configurations handed to the service, not their effects. The sound switch on the
// command line reaches only the sender: the receiver's configuration always asks for sound, and it
// names no session.
TEST(ClassroomSharingTest, BothConfigurationsCarryTheRelayTransportAndTheirFields)
{
    for (const bool noAudio : {false, true}) {
        // The class is not joined, so no receiver has been started and the sender is the only
        // start recorded.
        Sharing s(Role::participant, noAudio ? QStringList {QStringLiteral("-noShareAudio")} : QStringList {});
        s.grant(true);
        s.picks = {ScreenShareSelection::display(10)};
        s.sharing().onScreenShareToggled();
        ASSERT_EQ(s.share->starts.size(), 1u);
        const auto &sender = s.share->starts.back();
        EXPECT_EQ(sender.role(), Quorvane::ScreenShareRole::sender);
        EXPECT_NE(sender.transport(), nullptr);
        EXPECT_EQ(sender.width, 2560);
        EXPECT_EQ(sender.height, 1440);
        EXPECT_EQ(sender.effectiveMinFrameRate(), 5);
        EXPECT_EQ(sender.effectiveMaxFrameRate(), 25);
        // The target fills either the display id or the window id, never both: choosing display 10
        // must leave the window id empty.
        EXPECT_EQ(sender.shareDisplayId, 10u);
        EXPECT_EQ(sender.shareWindowId, std::nullopt);
        EXPECT_TRUE(sender.excludeWindowIds.empty()) << "a participant has no share-mode windows";
        EXPECT_EQ(sender.sessionId, s.sharing().shareSessionId());
        EXPECT_EQ(sender.roomToken, QStringLiteral("rt"));
        EXPECT_EQ(sender.shareAudio, !noAudio);
    }
    Sharing s(Role::participant);
    const auto receiver = s.sharing().receiverConfig();
    EXPECT_EQ(receiver.role(), Quorvane::ScreenShareRole::receiver);
    EXPECT_NE(receiver.transport(), nullptr);
    EXPECT_EQ(receiver.effectiveMinFrameRate(), 5);
    EXPECT_EQ(receiver.effectiveMaxFrameRate(), 25);
    EXPECT_EQ(receiver.sessionId, std::nullopt);
    EXPECT_TRUE(receiver.shareAudio);
}

TEST(ClassroomSharingTest, TheRelayTakingTheConnectionIsToasted)
{
    Sharing s(Role::host);
    s.h.joined(*s.c);
    // The events object is the classroom's own handler, so calling it directly plays the service's
    // part without any connection.
    s.share->events().onConnect(*s.share, QStringLiteral("class-1"));
    EXPECT_EQ(s.toast(), QStringLiteral("屏幕共享: 已连接转发服务"));
}

// Follows a participant from the join through one share and its stop. The service runs one role at
// a time here: the receiver comes first, the sender takes over from it, and the stop leaves
// neither started again.
TEST(ClassroomSharingTest, TheJoinStartsTheReceiverAndAParticipantsShareLeavesReceiving)
{
    Sharing s(Role::participant);
    s.h.joined(*s.c);
    ASSERT_EQ(s.share->starts.size(), 1u);
    EXPECT_EQ(s.share->starts[0].role(), Quorvane::ScreenShareRole::receiver);
    EXPECT_TRUE(s.sharing().autoReceiverStarted());
    s.grant(true);
    s.picks = {ScreenShareSelection::primaryScreen()};
    s.sharing().onScreenShareToggled();
    EXPECT_FALSE(s.sharing().autoReceiverStarted());
    EXPECT_EQ(s.share->starts.back().role(), Quorvane::ScreenShareRole::sender);
    // The classroom window is moved out of the way for a host only; a participant keeps it, and
    // its own button turns into the stop control.
    EXPECT_FALSE(s.sharing().minimizedForShare());
    EXPECT_EQ(s.c->stage().shareCell().label()->text(), QStringLiteral("停止共享"));
    s.sharing().onScreenShareToggled(); // stops
    EXPECT_EQ(s.toast(), QStringLiteral("已停止共享"));
    EXPECT_EQ(s.share->starts.size(), 2u) << "a participant's stop does not start receiving again";
    EXPECT_FALSE(s.session().screenSharing);
    EXPECT_EQ(s.c->stage().shareCell().label()->text(), QStringLiteral("共享屏幕"));
}

// The permission flow: every alert is answered from the table's script, in order.
TEST(ClassroomSharingTest, ThePermissionFlowFollowsTheAnswersAndKeepsOrDropsTheRecord)
{
    // One row is one run of the flow with its answers and the state it must leave behind. The
    // number of checks shows the repetition: one when reading works at the first try, four when it
    // never does.
    struct Case {
        const char *name;
        std::vector<QString> answers; // button titles, in the order the alerts come
        bool usable;
        bool relaunchStarts;
        int checks;
        bool sharing;   // a sender started
        bool shareMode; // screenSharing at the end
        bool record;    // the resume record is still stored
        // An empty text means the toast is not compared.
        QString toast;
        int relaunches;
    };
    const QString later = QStringLiteral("已取消,能读取屏幕后重新点击「共享课件」即可投屏");
    // The two restart rows differ only in whether the relaunch gets under way. If it does, share
    // mode and the stored record both stay, so the share can be resumed afterwards. If it does
    // not, both are dropped and the toast is the one for 稍后, as if the user had put it off.
    const std::vector<Case> cases {
        {"cancel", {QStringLiteral("取消")}, false, true, 0, false, false, false, QStringLiteral("已取消投屏"), 0},
        {"retry, usable at once",
         {QStringLiteral("重新检查")},
         true,
         true,
         1,
         true,
         true,
         false,
         QStringLiteral("已能读取屏幕,继续投屏"),
         0},
        {"retry, never usable, later",
         {QStringLiteral("重新检查"), QStringLiteral("稍后")},
         false,
         true,
         4,
         false,
         false,
         false,
         later,
         0},
        {"retry, never usable, restart",
         {QStringLiteral("重新检查"), QStringLiteral("立即重启")},
         false,
         true,
         4,
         false,
         true,
         true,
         QString(),
         1},
        {"a restart that cannot start ends as later does",
         {QStringLiteral("重新检查"), QStringLiteral("立即重启")},
         false,
         false,
         4,
         false,
         false,
         false,
         later,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The record is kept in the process-wide defaults and the restart row leaves one behind,
        // so it is removed before each case; otherwise a later case would find the old one.
        qv::UserDefaults::standard().remove(QString::fromLatin1(ShareResumeStore::kKey));
        Sharing s(Role::host);
        s.grant(false);
        s.usable = c.usable;
        s.relaunchStarts = c.relaunchStarts;
        s.picks = {ScreenShareSelection::window(501)};
        std::vector<QString> script = c.answers;
        std::vector<QString> titles;
        bool recordWhileAsking = false;
        AlertAnswerer answerer([&](const AlertAnswerer::Seen &seen) {
            titles.push_back(seen.text);
            recordWhileAsking = s.recordStored();
            // An alert beyond the script is cancelled, so a flow that asks once too often comes to
            // an end and fails the checks below instead of waiting for an answer.
            if (script.empty())
                return QStringLiteral("取消");
            const QString next = script.front();
            script.erase(script.begin());
            return next;
        });
        s.sharing().onScreenShareToggled();
        // Gives the repeated checks enough virtual time to run out and the second question to come
        // up. The wait after it ends when the flow is over or the last answer has been used.
        s.h.advance(5s);
        ASSERT_TRUE(waitUntil([&] { return !s.sharing().permission().active() || script.empty(); }));
        s.h.advance(1s, 10ms);
        if (c.sharing)
            ASSERT_TRUE(waitUntil([&] {
                // Time has to move inside this wait, because a host's sender starts only after its
                // share windows have been polled on the virtual clock.
                s.h.advance(20ms, 10ms);
                return !s.share->starts.empty();
            }));
        // Only the case that gets as far as a sender receives this report, and it is the one that
        // expects a share running with no record left.
        if (!s.share->starts.empty())
            s.share->events().onStart(*s.share); // the service reports the share running
        EXPECT_TRUE(recordWhileAsking) << "the record is stored before the first question";
        EXPECT_EQ(titles.front(), QStringLiteral("投屏需要读取屏幕"));
        // With two answers there are two alerts, and the last one must be the restart question,
        // not the first question put again.
        if (c.answers.size() > 1)
            EXPECT_EQ(titles.back(), QStringLiteral("重启后重新检查屏幕读取"));
        EXPECT_EQ(s.usableChecks, c.checks);
        EXPECT_EQ(s.sharing().shareSessionId().has_value(), c.sharing);
        EXPECT_EQ(s.session().screenSharing, c.shareMode);
        EXPECT_EQ(s.recordStored(), c.record);
        EXPECT_EQ(s.relaunches, c.relaunches);
        if (!c.toast.isEmpty())
            EXPECT_EQ(s.toast(), c.toast);
        EXPECT_FALSE(s.sharing().permission().active());
    }
}

// The record is built from the selection alone, so display 7 does not have to be among the
// displays on offer. The selection is written as text, "display:7", and the class fields come from
// the launch data.
TEST(ClassroomSharingTest, TheRecordNamesTheClassAndTheTarget)
{
    Sharing s(Role::host);
    const ShareResumeInfo info = s.sharing().permission().resumeInfoForRestart(ScreenShareSelection::display(7));
    EXPECT_EQ(info.roomId, QStringLiteral("room-1"));
    EXPECT_EQ(info.uid, 42u);
    EXPECT_EQ(info.role, QStringLiteral("HOST"));
    EXPECT_EQ(info.shareSelection, QStringLiteral("display:7"));
    EXPECT_EQ(info.lessonId, std::nullopt);
    EXPECT_EQ(info.classStartAt, 0);
}

// A resume skips the picker but still checks permission and target. Each row ends in one of three
// ways: a sender with a session, the permission question again, or a toast with share mode
// switched off.
TEST(ClassroomSharingTest, AResumeStartsTheSenderAsksAgainOrToastsAClosedWindow)
{
    struct Case {
        const char *name;
        ScreenShareSelection selection;
        bool granted;
        bool started;
        bool asked;
        QString toast;
    };
    // Window 501 is in the fixture's content and 999 is not, so only the latter counts as closed.
    // In the row without permission the alert is cancelled, so no sender may start there either.
    const std::vector<Case> cases {
        {"display, granted", ScreenShareSelection::display(10), true, true, false, QString()},
        {"display, not granted", ScreenShareSelection::primaryScreen(), false, false, true, QString()},
        {"window still open", ScreenShareSelection::window(501), true, true, false, QString()},
        {"window closed", ScreenShareSelection::window(999), true, false, false,
         QStringLiteral("上次共享的窗口已关闭,请重新选择共享内容")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sharing s(Role::host);
        s.grant(c.granted);
        bool asked = false;
        AlertAnswerer answerer([&](const AlertAnswerer::Seen &) {
            asked = true;
            return QStringLiteral("取消");
        });
        // The resume begins with share mode already on. The wait below needs this as well: it
        // takes share mode being off as one of the outcomes and would otherwise end at once.
        s.session().screenSharing = true;
        s.sharing().permission().resumeShareWithSelection(c.selection);
        ASSERT_TRUE(waitUntil([&] { return asked || s.sharing().shareSessionId() || !s.session().screenSharing; }));
        EXPECT_EQ(s.sharing().shareSessionId().has_value(), c.started);
        EXPECT_EQ(asked, c.asked);
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(s.toast(), c.toast);
            EXPECT_FALSE(s.session().screenSharing);
        }
    }
}

// A host may not capture before the window system knows its share windows, since they could then
// show up in the picture. The wait is bounded: if they never register, the capture starts anyway
// after the fortieth round and the timeout is logged.
TEST(ClassroomSharingTest, AHostWaitsForItsWindowsAtMostFortyPollsBeforeCapturing)
{
    for (const bool registers : {true, false}) {
        SCOPED_TRACE(registers ? "registered" : "never registered");
        Sharing s(Role::host);
        s.grant(true);
        int polls = 0;
        // Counts questions about single windows, not rounds, which is why the expected totals
        // below are multiples of the number of windows.
        s.registered = [&](std::uint32_t) {
            ++polls;
            return registers;
        };
        LogMark log;
        s.picks = {ScreenShareSelection::window(501)};
        s.sharing().onScreenShareToggled();
        ASSERT_TRUE(waitUntil([&] { return polls > 0; }));
        // The test has not moved the virtual clock since the toggle, so a share whose windows
        // never register must still be waiting at this point.
        if (!registers)
            EXPECT_TRUE(s.share->starts.empty()) << "no capture before the 40th poll";
        // Long enough for all forty rounds, in small steps so that each round's timer gets its
        // turn.
        s.h.advance(2s, 10ms);
        ASSERT_EQ(s.share->starts.size(), 1u);
        const auto windows = s.sharing().windows().registrationWindows();
        const auto &config = s.share->starts[0];
        EXPECT_EQ(config.shareWindowId, 501u);
        // Sharing one window, the capture leaves out just the windows it waited for, so the two
        // lists have the same length; for a whole display the classroom window would come on top.
        EXPECT_EQ(config.excludeWindowIds.size(), windows.size()) << "a window share leaves the classroom window in";
        // The overlay, its bars, the share window, the video toggle, the chat and one more make
        // seven. One good round is 7 questions, while forty failed rounds are 40 × 7 = 280.
        EXPECT_EQ(polls, registers ? int(windows.size()) : 40 * int(windows.size()));
        EXPECT_EQ(log.count(QStringLiteral("overlay: 覆盖层窗口登记超时")), registers ? 0 : 1);
        EXPECT_EQ(s.sharing().windows().overlay()->geometry(), QRect(200, 100, 800, 600));
        EXPECT_TRUE(s.sharing().minimizedForShare());
    }
}

// Compares the list of ids in its order, with no settings window, card or banner created
// beforehand. The classroom window goes first and only for a display: a capture of one other
// window does not contain it anyway.
TEST(ClassroomSharingTest, TheCaptureLeavesOutTheShareModeWindowsAndForADisplayTheClassroomWindow)
{
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "window");
        Sharing s(Role::host);
        s.grant(true);
        s.picks = {display ? ScreenShareSelection::primaryScreen() : ScreenShareSelection::window(501)};
        s.sharing().onScreenShareToggled();
        ASSERT_TRUE(waitUntil([&] {
            s.h.advance(20ms, 10ms);
            return !s.share->starts.empty();
        }));
        const ClassroomShareWindows &w = s.sharing().windows();
        std::vector<std::uint64_t> expected;
        if (display)
            expected.push_back(s.h.window.winId());
        for (QWidget *window :
             {w.overlay(), w.controlBar(), w.toolbar(), w.shareUi(), s.c->shareVideos().toggleWindow(),
              static_cast<QWidget *>(s.c->shareChat().window()), w.hud()})
            expected.push_back(window->winId());
        EXPECT_EQ(s.share->starts[0].excludeWindowIds, expected);
        EXPECT_TRUE(s.share->starts[0].includeWindowIds.empty());
    }
}

// Every window of the class that exists when a share starts: the settings window, the three
// cards (only the class-info card presented once and closed) and a banner that has come and gone.
struct ClassWindows {
    std::vector<std::pair<const char *, QWidget *>> named;
    // Gives null for an unknown name, so a name in the tables below must match the text used here
    // or where the share windows are added.
    QWidget *find(const std::string &name) const
    {
        for (const auto &[n, w] : named)
            if (name == n)
                return w;
        return nullptr;
    }
};

// Has to run before the share starts, so that the windows already exist then. The settings window
// is tapped open and shut again and the banner is switched on and off, so both exist without being
// left on show.
ClassWindows makeClassWindows(Sharing &s)
{
    ClassroomViewController &c = *s.c;
    c.dock().onSettingsTapped();
    c.dock().onSettingsTapped();
    c.participantsZero().ensureClassInfoDialogWindow();
    c.classEnd().ensureClassEndDialogWindow();
    c.endChoice().ensureEndChoiceWindow();
    c.networkQuality().setBanner(true);
    c.networkQuality().setBanner(false);
    return {{{"settings", c.dock().settingsWindow()},
             {"classInfo", c.participantsZero().window()},
             {"classEnd", c.classEnd().window()},
             {"endChoice", c.endChoice().window()},
             {"banner", c.networkQuality().bannerWindow()}}};
}

// Grants permission first so that no question comes up, then moves virtual time until a start is
// recorded, because a host waits for its windows. A failed assertion here leaves only this helper,
// and the calling test goes on.
void startHostShare(Sharing &s, const ScreenShareSelection &target)
{
    s.grant(true);
    s.picks = {target};
    s.sharing().onScreenShareToggled();
    ASSERT_TRUE(waitUntil([&] {
        s.h.advance(20ms, 10ms);
        return !s.share->starts.empty();
    }));
}

// Tells apart two lists that are easily mixed up: the windows the capture leaves out, hidden ones
// included, and the smaller set it waits for. Waiting for a hidden window would hold each share
// until the timeout, since it never registers.
TEST(ClassroomSharingTest, TheCaptureLeavesOutEveryClassWindowAndWaitsOnlyForThoseOnScreen)
{
    struct Case {
        ScreenShareSelection target;
        std::vector<std::string> excluded; // in the configuration's order
    };
    // The capture configuration must name the windows in this order: settings comes between chat
    // and the hud, and the cards and banner come last. A display share puts the classroom window
    // before all of them.
    const std::vector<std::string> windows {"overlay",  "controlBar", "toolbar",   "shareUi",  "toggle",    "chat",
                                            "settings", "hud",        "classInfo", "classEnd", "endChoice", "banner"};
    std::vector<std::string> withClassroom {"classroom"};
    withClassroom.insert(withClassroom.end(), windows.begin(), windows.end());
    const std::vector<Case> cases {
        {ScreenShareSelection::primaryScreen(), withClassroom},
        {ScreenShareSelection::window(501), windows},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.description().toStdString());
        Sharing s(Role::host);
        ClassWindows named = makeClassWindows(s);
        // The ids asked about until the capture starts. The flag is cleared only after that, so a
        // second round of polling would append the ids again and fail the comparison below.
        std::vector<std::uint32_t> firstPoll;
        bool firstRound = true;
        // A window that is not mapped never registers; the class-ending card was never shown.
        s.registered = [&](std::uint32_t id) {
            if (firstRound)
                firstPoll.push_back(id);
            // Looks the widget up by its native id; an id that belongs to no widget gives null and
            // counts as not registered.
            QWidget *w = QWidget::find(WId(id));
            return w && w->isVisible();
        };
        LogMark log;
        startHostShare(s, c.target);
        firstRound = false;
        const ClassroomShareWindows &w = s.sharing().windows();
        // The share windows are added only now because they are made when the share starts; before
        // that there is nothing to take an id from.
        named.named.insert(named.named.end(), {{"classroom", &s.h.window},
                                               {"overlay", w.overlay()},
                                               {"controlBar", w.controlBar()},
                                               {"toolbar", w.toolbar()},
                                               {"shareUi", w.shareUi()},
                                               {"hud", w.hud()},
                                               {"toggle", s.c->shareVideos().toggleWindow()},
                                               {"chat", s.c->shareChat().window()}});
        std::vector<std::uint64_t> expected;
        for (const std::string &name : c.excluded)
            expected.push_back(named.find(name)->winId());
        EXPECT_EQ(s.share->starts[0].excludeWindowIds, expected);
        // Ordered in with the share, invisible: the class-info card and the banner.
        for (const char *name : {"classInfo", "banner"}) {
            QWidget *window = named.find(name);
            EXPECT_TRUE(window->isVisible()) << name;
            // Shown but with alpha 0: the window is known to the window system before the capture
            // begins and still not seen by the user.
            EXPECT_EQ(qv::window::windowAlpha(*window->windowHandle()), 0) << name;
        }
        // An invisible card lying over the screen would swallow the user's clicks, so its window
        // lets input through until it is really presented.
        EXPECT_TRUE(named.find("classInfo")->windowHandle()->flags() & Qt::WindowTransparentForInput);
        std::vector<std::uint32_t> polled;
        // The order of asking differs from the order in the configuration. Eight of the twelve
        // class windows are waited for: the settings window, the class-ending card, the end-choice
        // card and the banner are left out but not polled, and the log line below gives the same
        // count of 8.
        for (const char *name : {"shareUi", "toggle", "overlay", "controlBar", "toolbar", "chat", "hud", "classInfo"})
            polled.push_back(std::uint32_t(named.find(name)->winId()));
        EXPECT_EQ(firstPoll, polled) << "the hidden class-ending card is not waited for";
        EXPECT_EQ(log.count(QStringLiteral("overlay: 覆盖层窗口登记超时")), 0);
        EXPECT_EQ(log.count(QStringLiteral("overlay: 覆盖层窗口已登记(8 个),启动采集")), 1);
    }
}

// The card and the banner were put up invisibly when the share started. Showing them later must
// bring the alpha back to 1, and for the card also take away the flag that lets clicks through, or
// it would be seen and could not be used.
TEST(ClassroomSharingTest, ACardOrBannerShownDuringAShareComesBackFromAlphaZeroAndTakesClicks)
{
    Sharing s(Role::host);
    ClassWindows named = makeClassWindows(s);
    startHostShare(s, ScreenShareSelection::window(501));
    ClassroomParticipantsZeroCard &card = s.c->participantsZero().ensureClassInfoDialogWindow();
    card.presentAt(QRect(0, 0, 800, 600));
    EXPECT_EQ(qv::window::windowAlpha(*card.windowHandle()), 1);
    EXPECT_FALSE(card.windowHandle()->flags() & Qt::WindowTransparentForInput);
    s.c->networkQuality().setBanner(true);
    QWidget *banner = named.find("banner");
    EXPECT_EQ(qv::window::windowAlpha(*banner->windowHandle()), 1);
    EXPECT_TRUE(s.c->networkQuality().bannerShown());
}

// Puts up all windows of the share, then stops it and records the order in which they go. The
// order is taken from the widgets' own hide events, so it does not depend on what the classroom
// logs.
TEST(ClassroomSharingTest, TheStopOrdersEveryShareWindowAndCardOutInItsOrder)
{
    Sharing s(Role::host);
    ClassWindows named = makeClassWindows(s);
    startHostShare(s, ScreenShareSelection::window(501));
    const ClassroomShareWindows &w = s.sharing().windows();
    named.named.insert(named.named.end(), {{"overlay", w.overlay()},
                                           {"shareUi", w.shareUi()},
                                           {"controlBar", w.controlBar()},
                                           {"toolbar", w.toolbar()},
                                           {"hud", w.hud()}});
    s.h.advance(20ms, 10ms);
    // Everything up at once: the cards presented, the settings window open.
    s.c->classEnd().ensureClassEndDialogWindow().presentAt(QRect(0, 0, 800, 600));
    s.c->endChoice().showEndChoiceDialog();
    // The settings window was closed again by the set-up, so this single tap opens it.
    s.c->dock().onSettingsTapped();
    // Which window goes out when, seen from the windows themselves.
    std::vector<std::string> hidden;
    // Notes its name when the watched window hides. It returns false so that the event still
    // reaches the window and the stop runs undisturbed.
    struct HideWatch final : QObject {
        std::vector<std::string> &into;
        const char *name;
        HideWatch(std::vector<std::string> &into, const char *name)
            : into(into)
            , name(name)
        {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Hide)
                into.push_back(name);
            return false;
        }
    };
    // Held by pointer, so that the filters installed on the windows stay at the same address while
    // the vector grows.
    std::vector<std::unique_ptr<HideWatch>> watches;
    for (const auto &[name, window] : named.named) {
        if (std::string(name) == "banner")
            continue; // the banner is the network part's: it stays up while the warning does
        // A window that is already hidden sends no hide event, so each must be up before the stop
        // or it would be missing from the recorded order.
        ASSERT_TRUE(window->isVisible()) << name;
        watches.push_back(std::make_unique<HideWatch>(hidden, name));
        window->installEventFilter(watches.back().get());
    }
    LogMark log;
    s.sharing().stopScreenSharing(false);
    // The overlay goes first and the settings window last, with the three cards between the
    // toolbar and the hud. The list is compared whole, so a window hidden twice fails as well.
    const std::vector<std::string> order {"overlay",  "shareUi",   "controlBar", "toolbar", "classInfo",
                                          "classEnd", "endChoice", "hud",        "settings"};
    EXPECT_EQ(hidden, order);
    EXPECT_EQ(log.count(QStringLiteral("endChoice: 选择框已关闭")), 1);
    for (const auto &watch : watches)
        named.find(watch->name)->removeEventFilter(watch.get());
}

// A stop has to cancel a start that is still waiting for its windows. Otherwise the capture would
// begin after the user has ended the share.
TEST(ClassroomSharingTest, AStopDuringTheWaitStartsNoCapture)
{
    Sharing s(Role::host);
    s.grant(true);
    // Never registering keeps the start waiting, so the stop below falls inside the wait.
    s.registered = [](std::uint32_t) { return false; };
    LogMark log;
    s.picks = {ScreenShareSelection::window(501)};
    s.sharing().onScreenShareToggled();
    ASSERT_TRUE(waitUntil([&] { return s.sharing().windows().overlay() != nullptr; }));
    s.h.advance(100ms, 10ms);
    s.sharing().stopScreenSharing(false);
    // Runs well past the point where the forty-round limit would have started the capture, so an
    // empty list of starts shows that the wait was really given up.
    s.h.advance(2s, 10ms);
    EXPECT_TRUE(s.share->starts.empty());
    EXPECT_EQ(log.count(QStringLiteral("overlay: 覆盖层登记等待期间共享已停止/已离开教室,放弃开始")), 1);
}

// What a bullet-comment layer flies, as "name text" per comment.
QStringList flying(const MeetingNativeLiveLayerView &layer)
{
    // Joins name and text with a space, so a student's arrival reads "小明 加入了课堂" and can be
    // compared with one string.
    QStringList shown;
    for (const auto &[id, view] : layer.danmakuViews())
        shown << view->item().name + QLatin1Char(' ') + view->item().text;
    return shown;
}

// Traces where an arrival comment goes before, during and after a share: to the stage, to the
// layer over the shared area, and back to the stage. A participant has no such overlay, so during
// its own share the comments are dropped and not kept for later.
TEST(ClassroomSharingTest, AHostsShareFliesTheCommentsOverTheSharedAreaAndAParticipantsOwnShareShowsNone)
{
    // Drops a stored comment setting that an earlier test may have left in the defaults, so the
    // default applies.
    qv::UserDefaults::standard().remove(MeetingNativeRoomModel::danmakuDefaultsKey);
    // Sends a leave before the join, so that the same user counts as newly arrived each time; the
    // student comes in three times in the host part.
    const auto comeIn = [](Sharing &s, const Quorvane::User &user) {
        s.c->engineEvents().onUserLeft(*s.c->engine(), user.uid, Quorvane::UserLeftReason::quit);
        s.c->engineEvents().onUserJoined(*s.c->engine(), user);
    };
    const QStringList student {QStringLiteral("小明 加入了课堂")};
    {
        SCOPED_TRACE("host");
        Sharing s(Role::host);
        s.h.joined(*s.c);
        const ClassroomDanmaku &d = s.c->danmaku();
        comeIn(s, {9, QStringLiteral("小明"), Role::participant});
        ASSERT_EQ(flying(d.stageLayer()), student);
        startHostShare(s, ScreenShareSelection::primaryScreen());
        QWidget *overlay = s.sharing().windows().overlay();
        ASSERT_NE(overlay, nullptr);
        // The layers change over when the share starts: the stage's layer is hidden and emptied,
        // and the list of comments starts anew, so the earlier arrival does not fly again over the
        // shared screen.
        EXPECT_TRUE(d.stageLayer().isHidden());
        EXPECT_TRUE(flying(d.stageLayer()).isEmpty()) << "the stage lets go of its comments";
        EXPECT_TRUE(d.state().items().empty()) << "a share starts with none";
        EXPECT_EQ(d.shareLayer().parentWidget(), overlay);
        EXPECT_FALSE(d.shareLayer().isHidden());
        EXPECT_EQ(d.shareLayer().geometry(), overlay->rect());
        // With no comment flying the layer adds nothing to the overlay's shape. After the next
        // arrival this area must no longer be empty.
        EXPECT_TRUE(d.shareLayerShown().isEmpty());

        comeIn(s, {9, QStringLiteral("小明"), Role::participant});
        EXPECT_EQ(flying(d.shareLayer()), student);
        EXPECT_TRUE(flying(d.stageLayer()).isEmpty());
        EXPECT_FALSE(d.shareLayerShown().isEmpty()) << "the overlay's shape takes the comment in";
        QWidget *drawing = s.c->annotation().overlayView();
        ASSERT_NE(drawing, nullptr);
        // Qt keeps sibling widgets in their parent's child list in stacking order, so a later
        // index is drawn on top. The comments must lie above the annotation drawing.
        const QObjectList &onOverlay = overlay->children();
        EXPECT_GT(onOverlay.indexOf(&d.shareLayer()), onOverlay.indexOf(drawing)) << "above the drawing";

        s.sharing().stopScreenSharing(false);
        EXPECT_TRUE(d.shareLayer().isHidden());
        EXPECT_TRUE(flying(d.shareLayer()).isEmpty());
        EXPECT_FALSE(d.stageLayer().isHidden()) << "the stage has its layer back";
        comeIn(s, {9, QStringLiteral("小明"), Role::participant});
        EXPECT_EQ(flying(d.stageLayer()), student);
    }
    {
        SCOPED_TRACE("participant");
        Sharing s(Role::participant);
        s.h.joined(*s.c);
        const ClassroomDanmaku &d = s.c->danmaku();
        // The join has already recorded a receiver start, so the helper's wait is met at its first
        // look. That is enough, because a participant's sender starts within the toggle itself.
        startHostShare(s, ScreenShareSelection::primaryScreen());
        comeIn(s, {7, QStringLiteral("王老师"), Role::host});
        EXPECT_TRUE(d.state().items().empty()) << "nowhere to show it";
        EXPECT_TRUE(d.stageLayer().isHidden());
        EXPECT_TRUE(d.shareLayer().isHidden());
        EXPECT_EQ(d.shareLayer().parentWidget(), nullptr) << "a participant has no overlay";
        s.sharing().stopScreenSharing(false);
        // After the stop a new arrival shows on the stage. The arrival made during the share does
        // not come back with it, so exactly one comment flies.
        comeIn(s, {7, QStringLiteral("王老师"), Role::host});
        EXPECT_EQ(flying(d.stageLayer()), QStringList {QStringLiteral("王老师 加入了课堂")});
    }
}

// A host sharing for a while sees a remote start; the table says whether it yields.
TEST(ClassroomSharingTest, ARemoteStartYieldsALocalShareOlderThanThreeSecondsInOnePublisherRooms)
{
    // Two contexts that differ only in whether the room allows a single publisher; the cases
    // without any context run beside them.
    MeetingNative::RoomContext single, several;
    single.features.singleSharePublisher = true;
    several.features.singleSharePublisher = false;
    struct Case {
        const char *name;
        std::optional<MeetingNative::RoomContext> room;
        std::chrono::milliseconds age;
        bool yields;
    };
    // Without a room context the rule for a single publisher applies. There a share that has run
    // 3.5 seconds yields and one of 2 seconds stays, while in a room with several publishers even
    // the older one stays.
    const std::vector<Case> cases {
        {"no room context, 3.5 s", std::nullopt, 3500ms, true},
        {"no room context, 2 s", std::nullopt, 2000ms, false},
        {"one publisher, 3.5 s", single, 3500ms, true},
        {"several publishers, 3.5 s", several, 3500ms, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sharing s(Role::host, {}, c.room);
        s.grant(true);
        s.picks = {ScreenShareSelection::primaryScreen()};
        s.sharing().onScreenShareToggled();
        // Serves two purposes: it lets the host's sender start after its window wait and gives the
        // local share its age, which is measured on the same virtual clock.
        s.h.advance(c.age, 10ms);
        ASSERT_EQ(s.share->starts.size(), 1u);
        s.share->events().onStartRemoteShare(*s.share, QStringLiteral("other-1"));
        EXPECT_EQ(s.sharing().shareSessionId().has_value(), !c.yields);
        if (c.yields)
            EXPECT_EQ(s.share->stops, 1);
        // The remote session is taken over and shown whether or not the local share yields, so the
        // two are independent.
        EXPECT_EQ(s.sharing().remoteShareSessionId(), QStringLiteral("other-1"));
        EXPECT_TRUE(s.sharing().hostRemoteShareDisplayed());
    }
}

// Walks through two starts and two ends on one receiver. The newest session id wins, and only the
// end that names that session closes the picture and leaves share mode.
TEST(ClassroomSharingTest, RemoteStartsAndEndsDriveAParticipantsShareMode)
{
    Sharing s(Role::participant);
    s.h.joined(*s.c);
    LogMark log;
    auto &events = s.share->events();
    events.onStartRemoteShare(*s.share, QStringLiteral("host-1"));
    EXPECT_TRUE(s.session().screenSharing);
    EXPECT_EQ(s.toast(), QStringLiteral("主持人已开启共享课件"));
    ASSERT_NE(s.sharing().remoteScreenView(), nullptr);
    EXPECT_FALSE(s.sharing().remoteScreenView()->isHidden());
    EXPECT_EQ(s.c->stage().state(), ClassroomStageLayout::State::participantSharePanel);
    // Replaces the toast with a known text, so that a second announcement would be noticed.
    s.c->showToast(QStringLiteral("另一条"));
    events.onStartRemoteShare(*s.share, QStringLiteral("host-2"));
    EXPECT_EQ(s.toast(), QStringLiteral("另一条")) << "a second start only re-lays the stage";
    // The session host-1 has already been replaced by host-2, so its late end must not close the
    // running picture. It still drops the last frame, which is why two clears are counted at the
    // end.
    events.onEndRemoteShare(*s.share, QStringLiteral("host-1"));
    EXPECT_EQ(s.sharing().remoteShareSessionId(), QStringLiteral("host-2")) << "another session's end keeps it";
    events.onEndRemoteShare(*s.share, QStringLiteral("host-2"));
    EXPECT_FALSE(s.session().screenSharing);
    EXPECT_EQ(s.sharing().remoteShareSessionId(), std::nullopt);
    EXPECT_TRUE(s.sharing().remoteScreenView()->isHidden());
    EXPECT_NE(s.c->stage().state(), ClassroomStageLayout::State::participantSharePanel);
    EXPECT_EQ(s.share->clears, 2) << "every end drops the last frame";
    EXPECT_EQ(log.count(QStringLiteral("receiver: 已清空远端共享最后一帧(对端结束共享)")), 2);
}

// The relay can report the participant's own session back to it. Showing it would loop the
// picture, so it is ignored by comparing session ids. The end of another session must not touch
// the local share either.
TEST(ClassroomSharingTest, OwnSessionsAreNeverShownAndAnEndWhileSendingKeepsTheShare)
{
    Sharing s(Role::participant);
    s.grant(true);
    s.picks = {ScreenShareSelection::primaryScreen()};
    s.sharing().onScreenShareToggled();
    // Copied by value, because the events below must be compared with the id the share had at its
    // start.
    const QString own = *s.sharing().shareSessionId();
    LogMark log;
    auto &events = s.share->events();
    events.onStartRemoteShare(*s.share, own);
    EXPECT_EQ(s.sharing().remoteShareSessionId(), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("receiver: 忽略本端自己的共享会话(自环保护)sid=") + own), 1);
    events.onEndRemoteShare(*s.share, QStringLiteral("host-9"));
    EXPECT_TRUE(s.session().screenSharing);
    EXPECT_EQ(s.sharing().shareSessionId(), own);
    EXPECT_EQ(log.count(QStringLiteral("receiver: 对端结束共享,但本端仍在发送,保留本端共享态 sid=host-9")), 1);
}

// A host that receives a share shows it without entering share mode: the session flag stands for
// its own sending and stays false, and a separate flag records that the remote picture is on the
// stage.
TEST(ClassroomSharingTest, AHostShowsAParticipantsShareWithItsToastAndGetsItsCamerasBack)
{
    Sharing s(Role::host);
    s.h.joined(*s.c);
    auto &events = s.share->events();
    events.onStartRemoteShare(*s.share, QStringLiteral("p-1"));
    EXPECT_TRUE(s.sharing().hostRemoteShareDisplayed());
    EXPECT_FALSE(s.session().screenSharing);
    EXPECT_EQ(s.toast(), QStringLiteral("参会者已开启共享课件"));
    EXPECT_FALSE(s.sharing().remoteScreenView()->isHidden());
    LogMark log;
    // Lets the work queued for after the layout run, since the line about the laid-out views is
    // written there and not in the start event.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("host: 布局后 rsv=ok rsvHidden=false localHidden=true")), 1);
    // Passes the time of more than one periodic check. Nothing changes between them, so the second
    // must not repeat the line.
    s.h.advance(2s);
    s.h.advance(2s);
    EXPECT_EQ(log.count(QStringLiteral("host 视频位检查: rsv=ok rsvHidden=false")), 1) << "only changes are logged";
    events.onEndRemoteShare(*s.share, QStringLiteral("p-1"));
    EXPECT_FALSE(s.sharing().hostRemoteShareDisplayed());
    EXPECT_TRUE(s.sharing().remoteScreenView()->isHidden());
    EXPECT_NE(s.c->stage().state(), ClassroomStageLayout::State::participantSharePanel);
}

// The aspect is height over width: 1080 / 1920 = 0.5625 and 1024 / 1280 = 0.8. A repeated size
// keeps the pan, a different one sets it back, and a size of zero is ignored, so the last aspect
// of 0.8 and the pan both stay.
TEST(ClassroomSharingTest, AResizeSetsTheAspectAndOnlyANewSizeResetsThePan)
{
    Sharing s(Role::participant);
    auto &events = s.share->events();
    struct Step {
        std::int64_t width, height;
        double aspect;
        bool panKept;
    };
    const std::vector<Step> steps {
        {1920, 1080, 0.5625, false},
        {1920, 1080, 0.5625, true},
        {1280, 1024, 0.8, false},
        {0, 0, 0.8, true},
    };
    for (const Step &step : steps) {
        // Set again before each step, because the step before may have reset it and a kept pan
        // could not be told from a cleared one.
        s.sharing().setSharePicturePan({30, 40});
        events.onResize(*s.share, step.width, step.height);
        EXPECT_DOUBLE_EQ(s.sharing().remoteScreenAspectValue(), step.aspect) << step.width;
        EXPECT_EQ(s.sharing().sharePicturePan() == QPointF(30, 40), step.panKept) << step.width;
    }
}

// The zoom is counted from the fitted picture, so 1:1 needs a multiplier of one over the fit
// scale. In an area of 960 by 540, for example, a 1920 by 1080 picture fits at 0.5 and needs 2.
// The result is held between 1 and 8, so a picture smaller than the area stays at its fitted size.
TEST(ClassroomSharingTest, TheReceivedPicturesSizeIsWhatTheZoomFitsAndMeasuresOneToOneBy)
{
    Sharing s(Role::participant);
    s.share->events().onStartRemoteShare(*s.share, QStringLiteral("host-1"));
    ClassroomShareZoom &zoom = s.c->stage().shareZoom();
    const QRectF area = zoom.area();
    const QSizeF sizes[] = {{1920, 1080}, {1280, 1024}, {3000, 600}, {320, 240}};
    for (const QSizeF &size : sizes) {
        SCOPED_TRACE(size.width());
        s.share->events().onResize(*s.share, std::int64_t(size.width()), std::int64_t(size.height()));
        zoom.onActualTapped();
        const double fitScale = std::min(area.width() / size.width(), area.height() / size.height());
        EXPECT_NEAR(zoom.state().multiplier(area.size()), std::clamp(1 / fitScale, 1.0, 8.0), 1e-9);
        const auto layout = zoom.state().layout(area);
        ASSERT_TRUE(layout);
        // One source pixel per point: the visible part is the area's size in source pixels.
        if (1 / fitScale >= 1) {
            // The contents rectangle is a fraction of the picture. Times the source width it gives
            // the source pixels in view: as many as the area is wide, or the whole width when the
            // picture is narrower, as with a wide and low one.
            EXPECT_NEAR(layout->contentsRect.width() * size.width(), std::min(area.width(), size.width()), 1e-6);
            EXPECT_NEAR(layout->contentsRect.height() * size.height(), std::min(area.height(), size.height()), 1e-6);
        }
        // Goes back to fit, so the next size does not start from this one's zoom.
        zoom.onFitTapped();
    }
}

// Sound is played while a remote share is shown and dropped while this side is in share mode. The
// count belongs to the player's life: both go when the remote share ends.
TEST(ClassroomSharingTest, RelayedSoundPlaysOnlyOutsideShareModeAndLogsEveryTwoHundredFiftiethChunk)
{
    Sharing s(Role::host);
    auto &events = s.share->events();
    const QByteArray chunk(960, '\0');
    LogMark log;
    events.onStartRemoteShare(*s.share, QStringLiteral("p-1")); // a host showing a share plays it
    // A rate of 0 cannot make a player. The chunk has to be dropped without being counted, and the
    // next valid one must still be able to create the player.
    events.onReceiveShareAudio(*s.share, chunk, 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.sharing().shareAudioPlayer(), nullptr) << "a rate the player refuses drops the chunk";
    EXPECT_EQ(s.sharing().receivedShareAudioFrames(), 0);
    // Exactly 250 chunks, so the log line must appear once; the refused chunk before them would
    // otherwise shift the count.
    for (int i = 0; i < 250; ++i)
        events.onReceiveShareAudio(*s.share, chunk, 48000, 1);
    // The chunks are handled through the event loop, not inside the event call, so their count has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return s.sharing().receivedShareAudioFrames() == 250; }));
    EXPECT_EQ(s.audioRate, 48000);
    EXPECT_EQ(log.count(QStringLiteral("shareAudioPlayer: 已收 250 帧")), 1);
    events.onEndRemoteShare(*s.share, QStringLiteral("p-1"));
    EXPECT_EQ(s.sharing().shareAudioPlayer(), nullptr);
    EXPECT_EQ(s.sharing().receivedShareAudioFrames(), 0);

    // Sets the flag directly, without starting a share, to test the dropping of sound by itself.
    s.session().screenSharing = true; // share mode: the sound is dropped
    events.onReceiveShareAudio(*s.share, chunk, 48000, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.sharing().shareAudioPlayer(), nullptr);
}

// Takes the overlay through a frame that is too narrow, a missing window and its return. The
// windows follow each usable frame and keep their last place for the others.
TEST(ClassroomSharingTest, TheOverlayFollowsTheSharedWindowIgnoringAbnormalFrames)
{
    Sharing s(Role::host);
    s.grant(true);
    s.picks = {ScreenShareSelection::window(501)};
    s.sharing().onScreenShareToggled();
    ASSERT_TRUE(waitUntil([&] {
        s.h.advance(20ms, 10ms);
        return !s.share->starts.empty();
    }));
    s.share->events().onStart(*s.share);
    ClassroomShareWindows &windows = s.sharing().windows();
    EXPECT_TRUE(windows.visible());
    EXPECT_EQ(s.c->shareOverlayFrame(), QRect(200, 100, 800, 600));
    LogMark log;
    auto &events = s.share->events();
    // A width of 10 is not taken for a real window size: the frame is logged and dropped, and the
    // overlay stays at 800 by 600.
    events.onTrackWindowFrame(*s.share, QRect(300, 100, 10, 600));
    EXPECT_EQ(log.count(QStringLiteral("overlay: 忽略异常窗口几何 10x600")), 1);
    EXPECT_EQ(windows.overlay()->geometry(), QRect(200, 100, 800, 600));
    auto alpha = [](QWidget *w) { return qv::window::windowAlpha(*w->windowHandle()); };
    EXPECT_EQ(alpha(windows.controlBar()), 1);
    EXPECT_EQ(alpha(windows.toolbar()), 0) << "nobody annotates";
    // No frame means that the shared window is not on screen. The share windows turn transparent
    // but stay mapped, so the window system keeps knowing them and the capture's list stays valid.
    events.onTrackWindowFrame(*s.share, std::nullopt);
    EXPECT_TRUE(windows.sharedWindowMissing());
    for (QWidget *w : {windows.overlay(), windows.shareUi(), windows.controlBar(), windows.toolbar(), windows.hud()})
        EXPECT_EQ(alpha(w), 0) << w->objectName().toStdString();
    EXPECT_TRUE(windows.controlBar()->isVisible()) << "hidden by alpha, never unmapped";
    events.onTrackWindowFrame(*s.share, QRect(250, 150, 700, 500));
    EXPECT_FALSE(windows.sharedWindowMissing());
    EXPECT_EQ(windows.overlay()->geometry(), QRect(250, 150, 700, 500));
    const QRect bar = windows.controlBar()->geometry();
    // The bar is centred under the shared window with its lower edge 10 above the window's: 150 +
    // 500 - 10 = 640. A QRect's bottom is its last row, hence the 1 added.
    EXPECT_EQ(bar.center().x(), QRect(250, 150, 700, 500).center().x());
    EXPECT_EQ(bar.bottom() + 1, 150 + 500 - 10);
    s.sharing().stopScreenSharing(true);
    EXPECT_EQ(s.c->shareOverlayFrame(), std::nullopt);
    EXPECT_FALSE(windows.overlay()->isVisible());
    EXPECT_FALSE(s.sharing().minimizedForShare());
}

// The sender reports the frame again and again, so only a change may place the windows anew. One
// share takes all the rows in order, and each row's result depends on the frame reported before
// it.
TEST(ClassroomSharingTest, RepeatedReportsOfTheSameFrameOrOfNoneChangeNothing)
{
    Sharing s(Role::host);
    s.grant(true);
    s.picks = {ScreenShareSelection::window(501)};
    s.sharing().onScreenShareToggled();
    ASSERT_TRUE(waitUntil([&] {
        s.h.advance(20ms, 10ms);
        return !s.share->starts.empty();
    }));
    s.share->events().onStart(*s.share);
    auto &events = s.share->events();
    const QRect frame(200, 100, 800, 600);
    // The report table: each frame as the sender sends it, and whether it re-places the windows.
    struct Case {
        std::optional<QRect> frame;
        int follows;    // "跟随窗口" lines
        int visibility; // "可见性=" lines
    };
    // Moving x from 200 to 260 gives one follow line and one visibility line. Losing the window
    // changes only the visibility, and a second empty report changes nothing. The return places
    // the windows again although the frame is the one known before the loss.
    const std::vector<Case> cases {
        {frame, 0, 0},
        {frame, 0, 0},
        {QRect(260, 100, 800, 600), 1, 1},
        {QRect(260, 100, 800, 600), 0, 0},
        {std::nullopt, 0, 1},
        {std::nullopt, 0, 0},
        {QRect(260, 100, 800, 600), 1, 2},
        {QRect(260, 100, 800, 600), 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Made anew for each row, so the counts hold only what this report logged.
        LogMark log;
        events.onTrackWindowFrame(*s.share, cases[i].frame);
        EXPECT_EQ(log.count(QStringLiteral("overlay: 跟随窗口")), cases[i].follows);
        EXPECT_EQ(log.count(QStringLiteral("overlay: 可见性=")), cases[i].visibility);
    }
    EXPECT_FALSE(s.sharing().windows().sharedWindowMissing());
    EXPECT_EQ(s.sharing().windows().overlay()->geometry(), QRect(260, 100, 800, 600));
}

// The bar's offset is kept as its distance from the shared window's left edge and from its bottom
// edge, so it survives a resize. Moves that only repeat the classroom's own placement must not be
// taken for a drag.
TEST(ClassroomSharingTest, ADraggedBarKeepsItsOffsetFromTheLeftAndBottomEdges)
{
    Sharing s(Role::host);
    s.grant(true);
    s.picks = {ScreenShareSelection::window(501)};
    s.sharing().onScreenShareToggled();
    ClassroomShareWindows &windows = s.sharing().windows();
    ASSERT_TRUE(waitUntil([&] { return windows.controlBar() != nullptr; }));
    s.h.advance(1s, 10ms);
    QWidget *bar = windows.controlBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(windows.controlBarUserMoved()) << "the bar's own placement is no drag";
    // Followed through a brief frame (a window manager's restore animation) and back, the bar is
    // reported at its first place after it was put at the second: still no drag.
    const QPoint first = bar->pos();
    s.share->events().onTrackWindowFrame(*s.share, QRect(200, 100, 800, 20));
    s.share->events().onTrackWindowFrame(*s.share, QRect(200, 100, 800, 600));
    // Works out the bar's place in the 20-high frame: the bottom edge is at 100 + 20 = 120, and
    // the bar keeps the distance it had from the old bottom at 700. Moving it there, and then back
    // to its first place, imitates position reports that arrive late.
    bar->move(QPoint(first.x(), 100 + 20 - (700 - first.y())));
    QCoreApplication::processEvents();
    bar->move(first);
    QCoreApplication::processEvents();
    EXPECT_FALSE(windows.controlBarUserMoved()) << "late reports of its own places are no drag";
    // A place where the classroom never put the bar, so this move does count as the user's.
    bar->move(260, 500); // the user's drag
    QCoreApplication::processEvents();
    ASSERT_TRUE(windows.controlBarUserMoved());
    // The left offset is 260 - 200 = 60. The lower one runs from the window's bottom at 700 to the
    // bar's lower edge, so a bar 40 high would have 540 - 700 = -160.
    EXPECT_EQ(windows.controlBarDragOffset(), QPoint(260 - 200, (500 + bar->height()) - 700));
    s.share->events().onTrackWindowFrame(*s.share, QRect(400, 50, 600, 500));
    // The new left edge gives 400 + 60 = 460. Vertically the bar's height cancels out: 50 + 500 +
    // 500 - 700 = 350, so the bar stands at (460, 350) whatever its height.
    EXPECT_EQ(bar->pos(), QPoint(400 + 60, 50 + 500 + (500 + bar->height() - 700) - bar->height()));
    EXPECT_TRUE(windows.controlBarUserMoved());
}

// The two errors take different paths. With no local share the toast carries the code before the
// message; during one the message stands alone, the share stops, and no notice of the stop
// replaces it.
TEST(ClassroomSharingTest, ErrorsToastAndStopALocalShareWithoutAnnouncing)
{
    Sharing s(Role::participant);
    auto &events = s.share->events();
    events.onError(*s.share, {7, QStringLiteral("编码失败")});
    EXPECT_EQ(s.toast(), QStringLiteral("屏幕共享错误 7: 编码失败"));
    s.grant(true);
    s.picks = {ScreenShareSelection::primaryScreen()};
    s.sharing().onScreenShareToggled();
    events.onError(*s.share, {8, QStringLiteral("中断")});
    EXPECT_EQ(s.toast(), QStringLiteral("中断"));
    EXPECT_EQ(s.sharing().shareSessionId(), std::nullopt);
    ASSERT_EQ(s.h.errors.size(), 2u);
    EXPECT_EQ(s.h.errors[0].first, "ScreenShareError");
    // The error is reported as having a session although the share is gone afterwards, so the
    // report has to be made before the stop clears the id.
    EXPECT_EQ(s.h.errors[1].second["hasSession"], true);
}

// One Esc undoes one level. Share fullscreen remembers whether the window was already full screen:
// if it was, only the share leaves and the window stays as it was; if not, both go back together.
TEST(ClassroomSharingTest, EscLeavesShareFullscreenThenTheWindowsFullScreen)
{
    struct Case {
        const char *name;
        bool windowFullBefore;
        bool shareFullscreen;
        bool windowFullAfter;
    };
    const std::vector<Case> cases {
        {"share fullscreen entered from a window", false, true, false},
        {"share fullscreen in a full-screen window", true, true, true},
        {"only the window is full screen", true, false, false},
        {"neither", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sharing s(Role::participant);
        s.share->events().onStartRemoteShare(*s.share, QStringLiteral("host-1"));
        if (c.windowFullBefore)
            s.h.window.showFullScreen();
        auto &fullscreen = s.sharing().fullscreen();
        if (c.shareFullscreen)
            fullscreen.enterShareFullscreen();
        EXPECT_EQ(fullscreen.shareFullscreen(), c.shareFullscreen);
        EXPECT_EQ(s.h.window.isFullScreen(), c.windowFullBefore || c.shareFullscreen);
        // Sent straight to the window, so the result does not depend on which widget has the
        // focus.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&s.h.window, &esc);
        EXPECT_FALSE(fullscreen.shareFullscreen());
        EXPECT_EQ(s.h.window.isFullScreen(), c.windowFullAfter);
        if (c.shareFullscreen)
            EXPECT_EQ(s.toast(), QStringLiteral("已退出全屏"));
        // Brings the window back before the fixture is torn down, since the second case leaves it
        // full screen.
        s.h.window.showNormal();
    }
}

// Here the window leaves full screen by itself, not through the share's own control. Both cases
// must end in a normal window: unlike with Esc, an earlier full screen of the window is not
// restored.
TEST(ClassroomSharingTest, TheWindowLeavingFullScreenTakesShareFullscreenWithIt)
{
    for (const bool windowFullBefore : {false, true}) {
        SCOPED_TRACE(windowFullBefore ? "the window was full screen before" : "the window went full screen for it");
        Sharing s(Role::participant);
        s.share->events().onStartRemoteShare(*s.share, QStringLiteral("host-1"));
        if (windowFullBefore)
            s.h.window.showFullScreen();
        s.sharing().fullscreen().enterShareFullscreen();
        ASSERT_TRUE(s.session().shareFullscreen);
        LogMark log;
        s.h.window.showNormal();
        EXPECT_FALSE(s.session().shareFullscreen);
        EXPECT_FALSE(s.h.window.isFullScreen());
        EXPECT_FALSE(s.c->stage().topBarBox().isHidden());
        // Both lines must come exactly once. The leaving of share fullscreen also deals with the
        // window, and it must not set itself off a second time.
        EXPECT_EQ(log.count(QStringLiteral("receiver: 原生全屏已退出 → 同步退出投屏全屏")), 1);
        EXPECT_EQ(log.count(QStringLiteral("receiver: 投屏画面退出全屏")), 1);
    }
}

// With the remote share gone there is no picture left to fill the screen, so its end has to give
// back the window as well, with no key or button involved.
TEST(ClassroomSharingTest, TheEndOfShareModeLeavesShareFullscreen)
{
    Sharing s(Role::participant);
    s.share->events().onStartRemoteShare(*s.share, QStringLiteral("host-1"));
    s.sharing().fullscreen().enterShareFullscreen();
    ASSERT_TRUE(s.h.window.isFullScreen());
    s.share->events().onEndRemoteShare(*s.share, QStringLiteral("host-1"));
    EXPECT_FALSE(s.sharing().fullscreen().shareFullscreen());
    EXPECT_FALSE(s.h.window.isFullScreen());
    s.h.window.showNormal();
}

// Drives the zoom bar through one sequence in which each step starts from the zoom the last one
// left. No picture size has been reported, and the sums below show that the zoom then measures by
// 1920 by 1080.
TEST(ClassroomSharingTest, TheZoomBarsActionsToastTheirChoiceAndLogEveryZoomChange)
{
    Sharing s(Role::participant);
    s.share->events().onStartRemoteShare(*s.share, QStringLiteral("host-1"));
    ClassroomShareZoom &zoom = s.c->stage().shareZoom();
    const QRectF area = zoom.area();
    ASSERT_TRUE(zoom.state().layout(area));
    const double fitScale = std::min(area.width() / 1920, area.height() / 1080);
    // How much larger than the fitted picture the filling one is: the greater of the two ratios
    // divided by the smaller, and 1 when the area has the picture's shape.
    const double fill = std::max(area.width() / 1920, area.height() / 1080) / fitScale;
    const double actual = 1 / fitScale;
    ASSERT_GT(actual, 1) << "the window is smaller than the picture";
    // The percentages are cut, not rounded, so a multiplier of 1.666 reads 166%. The expected text
    // has to convert in the same way as the log line.
    const auto zoomLine = [](double from, double to) {
        return QStringLiteral("share: 放大 %1% → %2%").arg(qint64(from * 100)).arg(qint64(to * 100));
    };
    struct Step {
        const char *name;
        QPushButton *button;
        QString toast; // empty: the toast stays as it was
        QString log;   // empty: no zoom line
    };
    // A second 1:1 repeats its toast but changes no zoom, so it logs nothing. The plus and minus
    // buttons work by a factor of 1.25 and leave the toast alone, and at fit the minus button does
    // nothing because the zoom does not go below 1.
    const Step steps[] = {
        {"fill", zoom.fillButton(), QStringLiteral("画面:铺满(超出的部分裁掉)"), {}},
        {"1:1 from fill", zoom.actualButton(), QStringLiteral("画面:1:1(1 源像素 = 1 点)"), zoomLine(fill, actual)},
        {"1:1 again", zoom.actualButton(), QStringLiteral("画面:1:1(1 源像素 = 1 点)"), {}},
        {"zoom in", zoom.zoomInButton(), {}, zoomLine(actual, actual * 1.25)},
        {"zoom out", zoom.zoomOutButton(), {}, zoomLine(actual * 1.25, actual)},
        {"fit", zoom.fitButton(), QStringLiteral("画面:适应(整幅可见)"), {}},
        {"zoom out at fit", zoom.zoomOutButton(), {}, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        s.c->showToast(QStringLiteral("之前"));
        LogMark log;
        step.button->click();
        EXPECT_EQ(s.toast(), step.toast.isEmpty() ? QStringLiteral("之前") : step.toast);
        EXPECT_EQ(log.count(QStringLiteral("share: 放大 ")), step.log.isEmpty() ? 0 : 1);
        if (!step.log.isEmpty())
            EXPECT_EQ(log.count(step.log), 1);
    }

    // A pinch logs its zoom; a pan at fit does nothing, above fit it moves the picture silently.
    SharePictureInputView *input = zoom.pictureInputView();
    ASSERT_TRUE(input);
    LogMark log;
    input->onPan(QPointF(10, 10));
    EXPECT_EQ(zoom.state().pan, QPointF());
    // Magnified about the middle of the view, so the pinch itself brings in no pan and the next
    // drag must give exactly (10, 10).
    input->onMagnify(1.5, QPointF(input->width() / 2.0, input->height() / 2.0));
    EXPECT_EQ(log.count(zoomLine(1, 1.5)), 1);
    input->onPan(QPointF(10, 10));
    EXPECT_EQ(zoom.state().pan, QPointF(10, 10));
    EXPECT_EQ(log.count(QStringLiteral("share: 放大 ")), 1);
}

// Enters and leaves through the same top bar button and compares the layout on both sides. The
// line with the window's frame is written 1.5 seconds after entering, and only if share fullscreen
// is still on by then.
TEST(ClassroomSharingTest, ShareFullscreenGivesTheWindowToThePictureAndLogsTheFrameAfterASecondAndAHalf)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds stay; // in share fullscreen before leaving it
        int frameLines;
    };
    // One second ends before the 1.5 second mark and gives no line; two seconds pass it and give
    // one.
    const std::vector<Case> cases {
        {"left after a second", 1000ms, 0},
        {"left after two seconds", 2000ms, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sharing s(Role::participant);
        s.share->events().onStartRemoteShare(*s.share, QStringLiteral("host-1"));
        ClassroomStage &stage = s.c->stage();
        // Kept from before the switch, so the stage can be checked to return to exactly this
        // place.
        const QRect windowed = stage.stageBox().geometry();
        ASSERT_EQ(stage.state(), ClassroomStageLayout::State::participantSharePanel);
        LogMark log;
        // The top bar's fullscreen control.
        s.c->rosterChat().topBar()->fullscreenButton().click();
        EXPECT_TRUE(s.session().shareFullscreen);
        EXPECT_TRUE(s.h.window.isFullScreen());
        EXPECT_EQ(stage.state(), ClassroomStageLayout::State::shareFullscreen);
        EXPECT_TRUE(stage.topBarBox().isHidden());
        EXPECT_FALSE(stage.controlDock().isHidden());
        EXPECT_TRUE(stage.fullscreenTapView().isVisibleTo(&stage.stageBox()));
        EXPECT_EQ(stage.stageBox().geometry(), QRect(QPoint(0, 0), s.c->view()->size()));
        EXPECT_EQ(stage.fullscreenTapView().geometry(), stage.stageBox().rect());
        EXPECT_EQ(s.toast(), QStringLiteral("已全屏显示投屏画面"));
        EXPECT_EQ(log.count(QStringLiteral("receiver: 投屏画面进入全屏")), 1);
        s.h.advance(c.stay);
        const QSize stageSize = stage.stageBox().size();
        EXPECT_EQ(log.count(QStringLiteral("receiver: 投屏全屏后窗口 frame=")), c.frameLines);
        EXPECT_EQ(log.count(QStringLiteral(" 舞台=%1x%2").arg(stageSize.width()).arg(stageSize.height())),
                  c.frameLines);
        s.c->rosterChat().topBar()->fullscreenButton().click();
        // In the first case this brings the time since entering to two seconds, past the mark, so
        // a delayed line that ignores the leaving would show up here.
        s.h.advance(1000ms);
        EXPECT_EQ(log.count(QStringLiteral("receiver: 投屏全屏后窗口 frame=")), c.frameLines)
            << "no line once share fullscreen is left";
        EXPECT_FALSE(s.session().shareFullscreen);
        EXPECT_FALSE(s.h.window.isFullScreen());
        EXPECT_EQ(stage.state(), ClassroomStageLayout::State::participantSharePanel);
        EXPECT_FALSE(stage.topBarBox().isHidden());
        EXPECT_TRUE(stage.fullscreenTapView().isHidden());
        EXPECT_EQ(stage.stageBox().geometry(), windowed);
        EXPECT_EQ(s.toast(), QStringLiteral("已退出全屏"));
        EXPECT_EQ(log.count(QStringLiteral("receiver: 投屏画面退出全屏")), 1);
    }
}

// The same button has another meaning when no share is on view: it makes only the window full
// screen, and the top bar stays. This holds for host and participant alike.
TEST(ClassroomSharingTest, OutsideShareModeTheTopBarsControlTogglesTheWindowsFullScreen)
{
    for (const Role role : {Role::host, Role::participant}) {
        SCOPED_TRACE(role == Role::host ? "host" : "participant");
        Sharing s(role);
        MeetingNativeTopBarView *bar = s.c->rosterChat().topBar();
        ASSERT_TRUE(bar);
        bar->fullscreenButton().click();
        EXPECT_TRUE(s.h.window.isFullScreen());
        EXPECT_FALSE(s.session().shareFullscreen);
        EXPECT_FALSE(s.c->stage().topBarBox().isHidden());
        EXPECT_EQ(s.toast(), QStringLiteral("已放大课堂画面 (Esc 退出)"));
        bar->fullscreenButton().click();
        EXPECT_FALSE(s.h.window.isFullScreen());
        s.h.window.showNormal();
    }
}

// When someone else is sharing, a host is asked before the picker opens. Only the button 打断共享 may
// lead on to it; cancel, and both the Return and Escape keys, must leave everything as it was.
TEST(ClassroomSharingTest, RefusingTheInterruptionQuestionStartsNothing)
{
    struct Case {
        QString answer;
        bool picked;
    };
    // Return is among the refusals, so pressing it without reading cannot interrupt the running
    // share.
    for (const Case &c : {Case {QStringLiteral("取消"), false}, Case {QStringLiteral("Return"), false},
                          Case {QStringLiteral("Escape"), false}, Case {QStringLiteral("打断共享"), true}}) {
        SCOPED_TRACE(c.answer.toStdString());
        Sharing s(Role::host);
        s.grant(true);
        s.share->events().onStartRemoteShare(*s.share, QStringLiteral("p-1"));
        bool picked = false;
        ClassroomSharing::Gates gates = s.sharing().gates();
        // Notes that the picker was reached and then cancels it. The remote session therefore
        // stays in all four cases, since agreeing to the question alone does not end it.
        gates.pick = [&](ClassroomSharePicker::Completion done) {
            picked = true;
            done(std::nullopt);
        };
        s.sharing().setGates(gates);
        AlertAnswerer answerer([&](const AlertAnswerer::Seen &) { return c.answer; });
        s.sharing().onScreenShareToggled();
        EXPECT_EQ(picked, c.picked);
        EXPECT_EQ(s.sharing().remoteShareSessionId(), QStringLiteral("p-1"));
    }
}

} // namespace
