// The classroom's microphone and camera actions over a stand-in host, a recording engine and the
// scripted permission gate.
#include "app/Classroom/ViewController/ClassroomMediaPart.h"

#include "app/Shared/ControlCell.h"
#include "sdk/QuorvaneEngine.h"
#include "tests/fixtures/ScriptedPermissionGate.h"
#include "tests/fixtures/Wait.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using qv::window::Permission;
using qv::window::PermissionState;

// Records the media calls; the rest of the engine is unused here.
class RecordingEngine final : public QuorvaneEngine {
public:
    // Filled in call order by the microphone, camera and switch calls alone, so a test can compare
    // the whole list and catch an extra or repeated call.
    std::vector<std::string> calls;

    QuorvaneEngineDelegate *delegate() const override { return nullptr; }
    void setDelegate(QuorvaneEngineDelegate *) override {}
    std::shared_ptr<EventStream> events() override { return nullptr; }
    void setRole(Quorvane::Role) override {}
    void joinRoom(const Quorvane::JoinOptions &) override {}
    void leaveClassroom() override {}
    void setupLocalVideo(QWidget *) override {}
    void setupRemoteVideo(QWidget *, std::uint64_t) override {}
    void switchCamera() override { calls.push_back("switch"); }
    void setMicEnabled(bool on) override { calls.push_back(on ? "mic on" : "mic off"); }
    void setCameraEnabled(bool on) override { calls.push_back(on ? "camera on" : "camera off"); }
    std::vector<Quorvane::Device> enumerateDevices(Quorvane::DeviceType) override { return {}; }
    bool setRecordingDevice(const QString &) override { return true; }
    bool setPlaybackDevice(const QString &) override { return true; }
    bool sendChatMessage(const Quorvane::Message &) override { return false; }
    bool sendHandSignal(Quorvane::HandSignal) override { return false; }
    bool sendEndSignal() override { return false; }
    bool sendHostAwaySignal() override { return false; }
    void destroy() override {}
};

// Stands for the classroom around the part. Toasts, alerts and overlay refreshes share one log, so
// tests check their order as well as their text.
class StandInHost final : public ClassroomMediaHost {
public:
    QuorvaneEngine *engineShown = nullptr;
    std::vector<std::string> log;
    // Every alert gets this same answer, as no test here sets another.
    int alertAnswer = 1;

    QuorvaneEngine *engine() override { return engineShown; }
    void showToast(const QString &text) override { log.push_back("toast " + text.toStdString()); }
    // This refresh and the next leave no trace in the log, so the expected lists below do not
    // mention them.
    void refreshSpeakingIndicators() override {}
    void refreshShareControlBar() override {}
    void refreshCameraOffOverlays() override { log.push_back("overlays"); }
    // Returns at once instead of waiting for a person. Only the message enters the log; the
    // informative text and buttons are kept for the latest alert and overwritten by the next.
    int runAlert(const QString &message, const QString &informative, const QStringList &buttons) override
    {
        log.push_back("alert " + message.toStdString());
        lastInformative = informative;
        lastButtons = buttons;
        return alertAnswer;
    }
    QString lastInformative;
    QStringList lastButtons;
};

// The member order matters: the part is built from the host, gate and cells, so it is declared
// after them and is also destroyed before them.
struct Fixture {
    RecordingEngine engine;
    StandInHost host;
    std::shared_ptr<ScriptedPermissionGate> gate = std::make_shared<ScriptedPermissionGate>();
    ControlCell mic {InClassIcon::mic, QStringLiteral("麦克风"), InClassTokens::ControlSize::dock};
    ControlCell camera {InClassIcon::cam, QStringLiteral("摄像头"), InClassTokens::ControlSize::dock};
    ClassroomMediaPart part {host, gate, mic, camera};

    // Runs after the part is built, so during its construction the host still has no engine. The
    // recorded calls below depend on the part asking the host for the engine later.
    Fixture() { host.engineShown = &engine; }
    // Emits the signal by hand, so a return to the application can be played without any window
    // gaining focus.
    void becomeActive() { emit qApp->applicationStateChanged(Qt::ApplicationActive); }
    // The microphone turned off first (a class starts with it on), with what that did forgotten.
    void startMuted()
    {
        // Turning the microphone off may itself reach the log and the engine; clearing both lets a
        // test compare full lists from its own first action.
        part.applyMicEnabled(false);
        host.log.clear();
        engine.calls.clear();
    }
};

// Turning on a muted microphone, once per permission state. Where permission is held or granted on
// request, the engine is called and a toast shown; where it is denied or restricted, the engine is
// left alone, the cell stays off and the part remembers that it waits for a grant.
TEST(ClassroomMediaPartTest, MicrophoneThroughEveryPermissionState)
{
    const std::string denied = "alert 麦克风不可用";
    const struct {
        PermissionState state;
        std::vector<std::string> log;
        std::vector<std::string> calls;
        bool on, pending;
    } cases[] {
        {PermissionState::authorized, {"toast 已开启麦克风"}, {"mic on"}, true, false},
        {PermissionState::notDetermined, {"toast 已开启麦克风"}, {"mic on"}, true, false},
        {PermissionState::denied, {denied}, {}, false, true},
        {PermissionState::restricted, {denied}, {}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.state));
        // A new part for each row, because a part that has already alerted answers the next
        // refusal with a toast.
        Fixture f;
        f.startMuted();
        f.gate->setState(Permission::microphone, c.state);
        f.part.onMicToggled();
        // The permission answer may arrive after the toggle returns. The result is not checked
        // here, since a timeout shows up as an empty log in the next comparison.
        waitUntil([&] { return !f.host.log.empty(); });
        EXPECT_EQ(f.host.log, c.log);
        EXPECT_EQ(f.engine.calls, c.calls);
        EXPECT_EQ(f.part.micOnState(), c.on);
        EXPECT_EQ(f.part.micPendingGrant(), c.pending);
        EXPECT_EQ(f.mic.state(), c.on ? InClassControlState::on : InClassControlState::off);
    }
}

TEST(ClassroomMediaPartTest, ARefusedPromptAlertsOnceThenToastsAndALaterGrantRestoresOnce)
{
    Fixture f;
    f.startMuted();
    // Keeps the prompt open until answerPending, so the test chooses the moment and the answer.
    f.gate->holdAnswers(true);
    f.part.onMicToggled();
    f.gate->answerPending(false); // the answer comes from another thread
    ASSERT_TRUE(waitUntil([&] { return !f.host.log.empty(); }));
    EXPECT_EQ(f.host.log, (std::vector<std::string> {"alert 麦克风不可用"}));
    EXPECT_EQ(f.host.lastButtons, (QStringList {"打开系统设置", "稍后"}));
    EXPECT_EQ(f.host.lastInformative,
              QStringLiteral("青岚书苑无法使用麦克风,课堂上将无法听到你的声音。\n\n请在系统的「声音」设置中选择可用的"
                             "输入设备并取消静音,返回青岚书苑会自动恢复语音。"));
    f.gate->holdAnswers(false);
    f.part.onMicToggled();
    EXPECT_EQ(f.host.log.back(), "toast 麦克风不可用,请在系统的声音设置中检查输入设备后返回");
    // The second toggle finds the refusal already recorded and does not prompt again, so the count
    // stays at one.
    EXPECT_EQ(f.gate->requests(), 1);

    f.becomeActive(); // still denied: nothing
    EXPECT_TRUE(f.part.micPendingGrant());
    EXPECT_EQ(f.host.log.size(), 2u);
    f.gate->grantLater(Permission::microphone);
    f.becomeActive();
    // The second activation must add nothing: the log holds the alert, the refusal toast and one
    // restore toast, three entries in all.
    f.becomeActive();
    EXPECT_FALSE(f.part.micPendingGrant());
    EXPECT_FALSE(f.part.waitsForGrant());
    EXPECT_EQ(f.host.log.back(), "toast 麦克风权限已生效,已恢复语音");
    EXPECT_EQ(f.host.log.size(), 3u);
    // startMuted cleared its own call, so this one comes from the restore. The refused toggle left
    // the microphone off, and the restore applies that state again; turning it on takes another
    // toggle.
    EXPECT_EQ(f.engine.calls, (std::vector<std::string> {"mic off"})); // the state it is meant to have

    // On again, then off without consulting anything.
    f.part.onMicToggled();
    // If turning off looked at the permission, this denial would lead to a refusal message instead
    // of the closing toast.
    f.gate->setState(Permission::microphone, PermissionState::denied);
    f.part.onMicToggled();
    EXPECT_EQ(f.engine.calls, (std::vector<std::string> {"mic off", "mic on", "mic off"}));
    EXPECT_EQ(f.host.log.back(), "toast 已关闭麦克风");
}

// Built without Fixture because the gate and host must outlive the part: the inner block destroys
// the part and its cells while the permission request is still unanswered.
TEST(ClassroomMediaPartTest, ALateAnswerAfterThePartIsGoneDoesNothing)
{
    auto gate = std::make_shared<ScriptedPermissionGate>();
    gate->holdAnswers(true);
    StandInHost host;
    {
        ControlCell mic {InClassIcon::mic, QStringLiteral("麦克风"), InClassTokens::ControlSize::dock};
        ControlCell camera {InClassIcon::cam, QStringLiteral("摄像头"), InClassTokens::ControlSize::dock};
        ClassroomMediaPart part {host, gate, mic, camera};
        part.applyMicEnabled(false);
        host.log.clear();
        part.onMicToggled();
    }
    gate->answerPending(true);
    QCoreApplication::processEvents();
    // The condition never holds, so this is a plain 100 ms wait that gives an answer from another
    // thread time to arrive before the log is checked.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(host.log.empty());
}

// A class starts with the microphone on; the join asks for a permission that it lacks, and a
// microphone turned off before the join asks for nothing.
TEST(ClassroomMediaPartTest, TheJoinAsksOnlyForAMicrophoneMeantToBeOn)
{
    const std::string alert = "alert 麦克风不可用";
    const struct {
        const char *what;
        PermissionState state;
        bool mutedFirst;
        bool refuse; // the system's prompt is refused
        std::vector<std::string> log;
        std::vector<std::string> calls;
        // How many times the gate was asked; only an undetermined permission leads to a prompt.
        int requests;
    } cases[] {
        {"authorised", PermissionState::authorized, false, false, {}, {}, 0},
        {"asked and granted", PermissionState::notDetermined, false, false, {}, {"mic on"}, 1},
        {"asked and refused", PermissionState::notDetermined, false, true, {alert}, {}, 1},
        {"denied", PermissionState::denied, false, false, {alert}, {}, 0},
        {"restricted", PermissionState::restricted, false, false, {alert}, {}, 0},
        {"turned off before the join", PermissionState::denied, true, false, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        EXPECT_TRUE(f.part.micOnState());
        if (c.mutedFirst)
            f.startMuted();
        f.gate->setState(Permission::microphone, c.state);
        // Answers are held only for the row that refuses; otherwise the gate grants an
        // undetermined permission by itself.
        f.gate->holdAnswers(c.refuse);
        f.part.checkMicrophoneAtJoin();
        if (c.refuse)
            f.gate->answerPending(false);
        // Waits for at least the expected number of entries, so a surplus ends the wait too and
        // then fails the exact comparisons. Rows that expect nothing pass straight through.
        waitUntil([&] { return f.host.log.size() >= c.log.size() && f.engine.calls.size() >= c.calls.size(); });
        EXPECT_EQ(f.host.log, c.log) << "no toast: the microphone was meant to be on all along";
        EXPECT_EQ(f.engine.calls, c.calls);
        EXPECT_EQ(f.gate->requests(), c.requests);
        // Unlike a refused toggle, a refused join leaves the microphone meant to be on: "asked and
        // refused" ends with both the on state and the pending grant true.
        EXPECT_EQ(f.part.micOnState(), !c.mutedFirst);
        EXPECT_EQ(f.part.micPendingGrant(), !c.log.empty());
    }
}

// The cell states, overlay refreshes and toasts must be the same with no engine; only the engine's
// own list differs, staying empty.
TEST(ClassroomMediaPartTest, CameraAndSwitchToastsWithAndWithoutAnEngine)
{
    for (const bool withEngine : {true, false}) {
        SCOPED_TRACE(withEngine);
        Fixture f;
        if (!withEngine)
            f.host.engineShown = nullptr;
        // The camera starts off, so the first toggle turns it on and the second off. Each
        // refreshes the overlays before its toast, while switching cameras only toasts.
        f.part.onCameraToggled();
        EXPECT_EQ(f.camera.state(), InClassControlState::on);
        f.part.onCameraToggled();
        EXPECT_EQ(f.camera.state(), InClassControlState::off);
        f.part.onSwitchCamera();
        EXPECT_EQ(f.host.log, (std::vector<std::string> {"overlays", "toast 已开启摄像头", "overlays",
                                                         "toast 已关闭摄像头", "toast 已切换摄像头"}));
        EXPECT_EQ(f.engine.calls, withEngine ? (std::vector<std::string> {"camera on", "camera off", "switch"})
                                             : std::vector<std::string> {});
    }
}

} // namespace
