// The classroom's command-line automation on virtual time: the flags' values, when each one is
// armed and fires (the debug log's lines), what it does to the class, and the quit after the
// automatic leave, which outlives the controller.
#include "app/Classroom/ViewController/ClassroomAutomation.h"

#include "app/Classroom/ShareResumeStore.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/FakeScreenCapturer.h"

#include <QFile>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;

// A share service that records what it is asked.
// The debug log's new lines, each with the virtual time (ms after the mark) at which it was read.
class TimedLog {
public:
    // The file's size at construction is the mark: lines already in the log are skipped, and an
    // absent file has size 0, so it is read from its start once it exists.
    explicit TimedLog(const VirtualTime &time)
        : time_(time)
        , start_(time.nowMs())
        , offset_(QFile(*qv::debugLogPath()).size())
    {}
    // A line gets the time of the read that found it, not the time in its own prefix. Precision is
    // therefore the caller's polling interval, 100 ms under runTo.
    void read()
    {
        QFile file(*qv::debugLogPath());
        // A failed open leaves the offset alone, so the next read picks up everything from the
        // same place.
        if (!file.open(QIODevice::ReadOnly))
            return;
        file.seek(offset_);
        const QByteArray added = file.readAll();
        // With no newline in the new bytes lastIndexOf gives -1, so end is 0 and nothing is
        // consumed. For "a\nbc" end is 2: "a" is taken and "bc" is read again next time. Cutting
        // at a newline before decoding also keeps a half-written UTF-8 character out of the
        // conversion.
        const qsizetype end = added.lastIndexOf('\n') + 1; // a line still being written waits
        offset_ += end;
        // Each line is "[date time +0000] text".
        for (const QString &line : QString::fromUtf8(added.first(end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines_.emplace_back(time_.nowMs() - start_, line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    }
    // When the first line containing `text` came, in ms after the mark; none when it never did.
    std::optional<std::int64_t> at(const QString &text) const
    {
        // Entries are kept in the order they were read, so the first match is also the earliest.
        for (const auto &[ms, line] : lines_)
            if (line.contains(text))
                return ms;
        return std::nullopt;
    }
    int count(const QString &text) const
    {
        return int(std::ranges::count_if(lines_, [&](const auto &entry) { return entry.second.contains(text); }));
    }
    // The lines containing "armed" or "firing", in order.
    QStringList automationLines() const
    {
        QStringList found;
        // The space before each word requires something in front of it, as in "autoShare armed".
        // Lines such as "chatRepro: step1 open" and the quit's line do not match and have to be
        // checked separately.
        for (const auto &[ms, line] : lines_)
            if (line.contains(QStringLiteral(" armed")) || line.contains(QStringLiteral(" firing")))
                found << line;
        return found;
    }

private:
    // Held by reference, so the clock must outlive the log. Automated declares its harness before
    // its log for this reason.
    const VirtualTime &time_;
    const std::int64_t start_;
    qint64 offset_;
    std::vector<std::pair<std::int64_t, QString>> lines_;
};

QString program()
{
    // Stands in the program's place at the front of the argument list, which is not searched for
    // flags.
    return QStringLiteral("QuorvaneMacApp");
}

// A class opened with these flags on the command line, with a recording share service over a
// scripted screen; the log and the time start at view loading.
struct Automated {
    // Declared first, so it is built before and destroyed after everything that uses its clock,
    // window or permissions.
    ClassroomHarness h;
    std::shared_ptr<RecordingShare> share = std::make_shared<RecordingShare>();
    std::shared_ptr<FakeScreenCapturer> capturer = std::make_shared<FakeScreenCapturer>();
    std::optional<TimedLog> log;
    // Becomes null when the controller is deleted, which happens during the tests that leave the
    // class. It must be checked before use once a leave may have run.
    QPointer<ClassroomViewController> c;
    int terminations = 0;
    std::function<void()> onTerminate; // run after counting a termination

    // Presents the controller with the flags in its environment, then swaps the sharing gates for
    // scripted ones. The environment's closures capture this object, so it has to stay where it
    // was built. No virtual time is advanced here, so delayed flags fire only under runTo or an
    // explicit advance.
    Automated(Role role, const QStringList &flags)
    {
        auto environment = h.environment();
        environment.arguments = QStringList {program()} + flags;
        environment.makeScreenShare = [this](QuorvaneEngine &) { return share; };
        environment.terminate = [this] {
            ++terminations;
            if (onTerminate)
                onTerminate();
        };
        qv::capture::ShareableContent content;
        content.displays = {{10, QStringLiteral("HDMI-0"), QRect(0, 0, 1920, 1080)}};
        content.mainDisplayId = 10;
        // Two titles share the word "lesson" in different case, so a keyword can match both and
        // show which one wins.
        content.windows = {window(601, "Lesson Slides"), window(602, "lesson notes"), window(603, "Terminal")};
        capturer->setContent(content);
        // Placed before the controller is presented, because the "armed" lines are written while
        // it loads and would otherwise fall before the mark.
        log.emplace(h.time);
        c = ClassroomViewController::present(ClassroomHarness::launch(role), h.window, environment);
        // Works on a local copy, so gates not replaced here keep the values the controller gave
        // them. The result is installed before any virtual time passes, hence before an automatic
        // share at 4.0 s can reach a gate.
        ClassroomSharing::Gates gates = c->sharing().gates();
        gates.capturer = capturer;
        // Answers at once and with false, so no real capture probe is run.
        gates.captureUsable = [](std::function<void(bool)> done) { done(false); };
        gates.openSettingsPane = [](const QString &) {};
        gates.relaunch = [] {};
        gates.isRelaunching = [] { return false; };
        gates.activateWindow = [](std::uint64_t) {};
        gates.windowRegistered = [](std::uint32_t) { return true; };
        c->sharing().setGates(gates);
        h.window.show();
    }
    ~Automated()
    {
        // The controller may already be gone after a leave. If it is not, it is torn down here,
        // while the harness and the share it uses are still alive.
        if (c)
            c->teardownAll();
    }

    static qv::capture::CaptureWindow window(std::uint32_t id, const char *title)
    {
        qv::capture::CaptureWindow w;
        w.id = id;
        w.title = QString::fromUtf8(title);
        w.appName = QStringLiteral("App");
        w.pid = 4000 + id;
        w.frame = QRect(100, 100, 800, 600);
        w.onScreen = true;
        w.layerZero = true;
        return w;
    }
    // Call it before the share's firing time. Without it, the automatic share leads to a
    // permission alert and no sender is started.
    void grantScreenCapture()
    {
        h.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    }
    // Runs virtual time up to `ms` after view loading in 100 ms steps, reading the log after each.
    void runTo(std::int64_t ms)
    {
        // The target counts from loading, not from the previous call: runTo(5900) followed by
        // runTo(6000) advances one step, and a target already reached does nothing. Pending events
        // run before the log is read, so work posted by a timer can still be logged under that
        // step's time.
        while (h.time.nowMs() - startMs_ < ms) {
            h.time.advance(100ms);
            QCoreApplication::processEvents();
            log->read();
        }
    }

private:
    // This initializer runs before the constructor's body, and no time is advanced until the log
    // is created, so both count from the same instant.
    const std::int64_t startMs_ = h.time.nowMs();
};

TEST(ClassroomAutomationTest, TheFlagsValuesComeFromTheArgumentAfterTheirFirstOccurrence)
{
    struct Case {
        const char *name;
        QStringList arguments;
        std::optional<double> leaveAfter;
        std::optional<double> muteAfter;
        std::optional<QString> keyword;
    };
    // Some cases reach "no value" indirectly: 1e400 is beyond a double's range, and in "no value
    // at the end" the argument after -muteMicAfter is the other flag, which is not a number. An
    // unreadable first occurrence hides a readable second one, so "x" then "5" gives nothing,
    // while "3" then "9" gives 3.
    const std::vector<Case> cases {
        {"none", {}, std::nullopt, std::nullopt, std::nullopt},
        {"numbers and a keyword",
         {"-autoLeaveAfter", "40", "-muteMicAfter", "2.5", "-autoShareWindow", "Slides"},
         40.0,
         2.5,
         QStringLiteral("Slides")},
        {"not numbers", {"-autoLeaveAfter", "abc", "-muteMicAfter", "1e400"}, std::nullopt, std::nullopt, std::nullopt},
        {"no value at the end", {"-muteMicAfter", "-autoLeaveAfter"}, std::nullopt, std::nullopt, std::nullopt},
        {"the first occurrence counts, even when the second would read",
         {"-autoLeaveAfter", "x", "-autoLeaveAfter", "5", "-muteMicAfter", "3", "-muteMicAfter", "9"},
         std::nullopt,
         3.0,
         std::nullopt},
        {"zero and negative delays stand", {"-autoLeaveAfter", "0", "-muteMicAfter", "-2"}, 0.0, -2.0, std::nullopt},
        {"the keyword is verbatim, even a flag or blanks",
         {"-autoShareWindow", "-autoShare", "-autoShareWindow", "other"},
         std::nullopt,
         std::nullopt,
         QStringLiteral("-autoShare")},
        {"a keyword with blanks",
         {"-autoShareWindow", " 课件 Slides "},
         std::nullopt,
         std::nullopt,
         QStringLiteral(" 课件 Slides ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClassroomAutomationFlags flags(QStringList {program()} + c.arguments);
        // Comparing optionals keeps a delay of 0 apart from an absent flag.
        EXPECT_EQ(flags.autoLeaveAfterSeconds(), c.leaveAfter);
        EXPECT_EQ(flags.muteMicAfterSeconds(), c.muteAfter);
        EXPECT_EQ(flags.autoShareWindowKeyword(), c.keyword);
    }
    // The first argument is the program, never a flag.
    EXPECT_EQ(
        ClassroomAutomationFlags({QStringLiteral("-autoLeaveAfter"), QStringLiteral("5")}).autoLeaveAfterSeconds(),
        std::nullopt);
}

TEST(ClassroomAutomationTest, ArmedLinesFollowTheTableOrderAndIgnoredFlagsLogNothing)
{
    struct Case {
        const char *name;
        QStringList flags;
        QStringList armed;
    };
    // The expected lines also fix the number format: whole seconds keep one decimal (40 gives
    // 40.0s, 0 gives 0.0s), while 2.25 keeps both of its decimals.
    const std::vector<Case> cases {
        {"every flag of view loading, given in another order",
         {"-autoAnnot", "-autoReceive", "-autoShareWindow", "Slides", "-chatRepro", "-muteMicAfter", "10",
          "-autoLeaveAfter", "40", "-autoShare"},
         {"autoShare armed", "autoLeaveAfter armed 40.0s", "muteMicAfter armed 10.0s", "chatRepro armed",
          "autoShareWindow armed, keyword=Slides", "autoReceive armed", "autoAnnot armed"}},
        {"fractions",
         {"-autoLeaveAfter", "2.25", "-muteMicAfter", "0"},
         {"autoLeaveAfter armed 2.25s", "muteMicAfter armed 0.0s"}},
        {"\"abc\" and a trailing flag without a value", {"-autoLeaveAfter", "abc", "-muteMicAfter"}, {}},
        {"flags of the join are not armed at loading", {"-uiFront", "-muteMic", "-noCamera", "-noShareAudio"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Automated a(Role::participant, c.flags);
        // One read without advancing time is enough, since arming happens during loading.
        a.log->read();
        EXPECT_EQ(a.log->automationLines(), c.armed);
    }
}

// The unattended class of a teacher: the share at 4.0 s, annotation at 6.0 s, the leave at 40.0 s
// without a room signal and the quit 8.0 s later, after the controller is gone.
TEST(ClassroomAutomationTest, TheTeachersRunSharesAnnotatesLeavesAndQuitsOnTime)
{
    Automated a(Role::host, {"-autoShare", "-autoAnnot", "-autoLeaveAfter", "40"});
    a.grantScreenCapture();
    a.share->reportsStart = true;
    a.h.joined(*a.c);
    // One step short of 6.0 s: the share from 4.0 s is already running and annotation is not yet
    // on, so the two effects can be told apart.
    a.runTo(5900);
    EXPECT_EQ(a.log->at(QStringLiteral("autoShare firing (整屏)")), 4000);
    EXPECT_TRUE(a.c->session().screenSharing);
    EXPECT_EQ(a.share->count(Quorvane::ScreenShareRole::sender), 1);
    EXPECT_TRUE(a.c->shareOverlayFrame()) << "the host's share mode lays its overlay";
    EXPECT_FALSE(a.c->session().annotating);
    a.runTo(6000);
    EXPECT_TRUE(a.c->session().annotating) << "annotation is on at 6 s";
    EXPECT_TRUE(a.c->annotation().serviceStarted());
    a.runTo(39900);
    EXPECT_EQ(a.log->at(QStringLiteral("autoAnnot firing")), 6000);
    EXPECT_EQ(a.h.homesShown, 0);
    a.runTo(40000);
    EXPECT_EQ(a.log->at(QStringLiteral("autoLeaveAfter firing")), 40000);
    EXPECT_EQ(a.h.homesShown, 1);
    EXPECT_TRUE(std::ranges::find(*a.h.engineCalls, "leave") != a.h.engineCalls->end());
    EXPECT_TRUE(std::ranges::find(*a.h.engineCalls, "end") == a.h.engineCalls->end()) << "no room signal";
    EXPECT_TRUE(deletedLater(a.c)) << "leaving deletes the controller; the quit does not need it";
    // The quit is due at 40000 + 8000 = 48000 ms, so this is the last step before it.
    a.runTo(47900);
    EXPECT_EQ(a.terminations, 0);
    a.runTo(48000);
    EXPECT_EQ(a.log->at(QStringLiteral("autoLeaveAfter: 收尾等待结束,退出进程")), 48000);
    EXPECT_EQ(a.terminations, 1);
    // Another 12 s pass to show that the quit is not repeated.
    a.runTo(60000);
    EXPECT_EQ(a.terminations, 1);
    // Armed lines come in table order, where the leave precedes annotation. Firing lines come in
    // time order, where annotation at 6 s precedes the leave at 40 s.
    EXPECT_EQ(a.log->automationLines(),
              (QStringList {"autoShare armed", "autoLeaveAfter armed 40.0s", "autoAnnot armed",
                            "autoShare firing (整屏)", "autoAnnot firing", "autoLeaveAfter firing"}));
}

// The student's side: the receiver at 4.0 s started once although the join would start it, the
// microphone off at 10.0 s, and the chat opened and closed twice at 10.0, 11.5, 13.0, 15.0, 16.5
// and 18.5 s.
TEST(ClassroomAutomationTest, TheStudentsRunReceivesMutesAndRunsTheChatSequence)
{
    Automated a(Role::participant, {"-autoReceive", "-muteMicAfter", "10", "-chatRepro"});
    // The class is joined only after the receiver's 4.0 s, so the flag starts it first and the
    // join must then find it already started.
    a.runTo(5000);
    EXPECT_EQ(a.log->at(QStringLiteral("autoReceive firing (参会者收流端)")), 4000);
    a.h.joined(*a.c);
    EXPECT_EQ(a.share->count(Quorvane::ScreenShareRole::receiver), 1) << "started once, by whichever came first";
    struct Step {
        std::int64_t ms;
        const char *line;
        bool panelVisible;
    };
    // The gaps are 1.5, 1.5, 2.0, 1.5 and 2.0 s, which add up to 18.5 s from the start at 10.0 s.
    // The last step only reports the end, so the panel stays open.
    const std::vector<Step> steps {
        {10000, "chatRepro: step1 open", true},         {11500, "chatRepro: step2 close", false},
        {13000, "chatRepro: step3 reopen", true},       {15000, "chatRepro: step4 close again", false},
        {16500, "chatRepro: step5 reopen again", true}, {18500, "chatRepro: done", true},
    };
    for (const Step &step : steps) {
        // Checking one step early as well as on time pins each line to its exact 100 ms step.
        a.runTo(step.ms - 100);
        EXPECT_EQ(a.log->at(QString::fromUtf8(step.line)), std::nullopt) << step.line;
        a.runTo(step.ms);
        EXPECT_EQ(a.log->at(QString::fromUtf8(step.line)), step.ms) << step.line;
        EXPECT_EQ(a.c->rosterChat().panelVisible(), step.panelVisible) << step.line;
    }
    EXPECT_EQ(a.log->at(QStringLiteral("muteMicAfter firing")), 10000);
    EXPECT_TRUE(std::ranges::find(*a.h.engineCalls, "mic off") != a.h.engineCalls->end());
    EXPECT_FALSE(a.c->media().micOnState());
    // Well past the last step, so a sequence that repeated would show more than six lines.
    a.runTo(25000);
    EXPECT_EQ(a.log->count(QStringLiteral("chatRepro:")), 6);
}

// The chat sequence needs the controller for its first step only; once begun it runs to its end.
TEST(ClassroomAutomationTest, TheChatSequenceOnceBegunRunsToItsEndAfterTheClassIsLeft)
{
    struct Case {
        std::int64_t leaveAtMs;
        int lines; // "chatRepro:" lines by 25 s
    };
    // Leaving at 5 s comes before the first step at 10 s, so nothing is logged. Leaving at 12 s
    // falls between the steps at 11.5 s and 13 s, so the remaining four lines are written without
    // a controller.
    for (const Case &c : std::vector<Case> {{5000, 0}, {12000, 6}}) {
        SCOPED_TRACE(c.leaveAtMs);
        Automated a(Role::participant, {"-chatRepro"});
        a.h.joined(*a.c);
        a.runTo(c.leaveAtMs);
        a.c->session().hasLeft = true;
        a.c->performLeaveClassroomNow();
        // An assertion that stops the case, because with the controller still alive the rest would
        // prove nothing.
        ASSERT_TRUE(deletedLater(a.c));
        a.runTo(25000);
        EXPECT_EQ(a.log->count(QStringLiteral("chatRepro:")), c.lines);
        if (c.lines) {
            EXPECT_EQ(a.log->at(QStringLiteral("chatRepro: done")), 18500);
        }
    }
}

TEST(ClassroomAutomationTest, TheAutomaticLeaveNeedsAJoinedClassAndLeavesOnce)
{
    struct Case {
        const char *name;
        bool join;
        // What happens at 10 s: nothing, the user leaves, or leaving begins with the class still joined.
        enum { nothing, userLeaves, leavingBegun } before;
        bool fires;
        int homes; // times the window went back home
        int quits; // terminations at 38 s (none before)
    };
    // The last case separates the two effects: once leaving has begun the flag still fires and
    // still quits, but does not send the window home a second time. In the case before it, the one
    // trip home is the user's own and no quit follows.
    const std::vector<Case> cases {
        {"joined", true, Case::nothing, true, 1, 1},
        {"a join that never succeeds", false, Case::nothing, false, 0, 0},
        {"the user left and the teardown ran", true, Case::userLeaves, false, 1, 0},
        {"leaving has begun, still joined", true, Case::leavingBegun, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Automated a(Role::participant, {"-autoLeaveAfter", "30"});
        if (c.join)
            a.h.joined(*a.c);
        a.runTo(10000);
        if (c.before == Case::userLeaves) {
            a.c->session().hasLeft = true;
            a.c->performLeaveClassroomNow();
            ASSERT_TRUE(deletedLater(a.c));
        } else if (c.before == Case::leavingBegun) {
            a.c->session().hasLeft = true;
        }
        // The leave at 30000 ms puts the quit at 38000 ms, so this is the last step at which no
        // termination may have happened.
        a.runTo(37900);
        EXPECT_EQ(a.log->at(QStringLiteral("autoLeaveAfter firing")),
                  c.fires ? std::optional<std::int64_t>(30000) : std::nullopt);
        EXPECT_EQ(a.h.homesShown, c.homes);
        EXPECT_EQ(a.terminations, 0);
        a.runTo(45000);
        EXPECT_EQ(a.terminations, c.quits);
        EXPECT_EQ(a.log->count(QStringLiteral("autoLeaveAfter: 收尾等待结束,退出进程")), c.quits);
    }
}

TEST(ClassroomAutomationTest, AShareWithoutScreenRecordingPermissionAsksForItInstead)
{
    // User defaults persist between runs, so a record left by an earlier one is removed before the
    // controller can read it.
    qv::UserDefaults::standard().remove(QString::fromLatin1(ShareResumeStore::kKey));
    Automated a(Role::host, {"-autoShare"});
    a.h.joined(*a.c);
    std::vector<QString> asked;
    // Set up before time runs, so it is ready when the alert appears. It notes the alert's text
    // and answers 取消 (cancel).
    AlertAnswerer answerer([&](const AlertAnswerer::Seen &seen) {
        asked.push_back(seen.text);
        return QStringLiteral("取消");
    });
    a.runTo(4000);
    // The alert may need further event processing after the virtual step, so it is awaited rather
    // than expected immediately.
    ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(a.share->count(Quorvane::ScreenShareRole::sender), 0);
    EXPECT_EQ(a.log->count(QStringLiteral("autoShare firing (整屏)")), 1);
}

TEST(ClassroomAutomationTest, TheWindowShareTakesTheFirstTitleContainingTheKeywordIgnoringCase)
{
    struct Case {
        const char *keyword;
        std::optional<std::uint64_t> shared;
        const char *result; // the line after the candidates
    };
    // "LESSON" fits both 601 and 602, and 601 comes first in the scripted content as well as in
    // the logged candidates. "NoTeS" fits 602 alone.
    const std::vector<Case> cases {
        {"LESSON", 601, "autoShareWindow firing: Lesson Slides id=601"},
        {"NoTeS", 602, "autoShareWindow firing: lesson notes id=602"},
        {"absent", std::nullopt, "autoShareWindow: 未匹配到窗口 absent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword);
        Automated a(Role::participant, {"-autoShareWindow", c.keyword});
        a.grantScreenCapture();
        a.runTo(4000);
        // The result may arrive after the step that fired, so the log is read again while waiting.
        // Virtual time stands still meanwhile, which is why the candidates are still stamped 4000.
        ASSERT_TRUE(waitUntil([&] {
            a.log->read();
            return a.log->at(QString::fromUtf8(c.result)).has_value();
        }));
        // The candidates are listed by title with capitals before small letters, so "Terminal"
        // precedes "lesson notes" although its window was given last.
        EXPECT_EQ(a.log->at(QStringLiteral("autoShareWindow candidates: [Lesson Slides, Terminal, lesson notes]")),
                  4000);
        // Has to hold before the last start is looked at, since that list may otherwise be empty.
        ASSERT_EQ(a.share->count(Quorvane::ScreenShareRole::sender), c.shared ? 1 : 0);
        if (c.shared) {
            EXPECT_EQ(a.share->starts.back().shareWindowId, c.shared);
        }
    }
}

TEST(ClassroomAutomationTest, AnnotationNeedsARunningShare)
{
    Automated a(Role::participant, {"-autoAnnot"});
    a.h.joined(*a.c);
    // The flag fires and logs even with no share running; only its effect is withheld.
    a.runTo(6000);
    EXPECT_EQ(a.log->at(QStringLiteral("autoAnnot firing")), 6000);
    EXPECT_FALSE(a.c->session().annotating);
}

TEST(ClassroomAutomationTest, AParticipantWithTheShareOnStageEntersAnnotationAtSixSeconds)
{
    Automated a(Role::participant, {"-autoAnnot"});
    a.h.joined(*a.c);
    a.runTo(5000);
    // Set directly on the session, one second before the flag fires, so no share service is
    // involved.
    a.c->session().screenSharing = true; // the host's share is shown
    a.runTo(5900);
    EXPECT_FALSE(a.c->session().annotating);
    a.runTo(6000);
    EXPECT_TRUE(a.c->session().annotating);
    EXPECT_TRUE(a.c->annotation().participantChannelJoined());
}

// The flags of the join: -noCamera before it, -muteMic at once and -uiFront 1.0 s after it.
TEST(ClassroomAutomationTest, TheJoinsFlagsActAtTheJoin)
{
    Automated a(Role::participant, {"-noCamera", "-muteMic", "-uiFront"});
    a.log->read();
    EXPECT_EQ(a.log->count(QStringLiteral("join: -noCamera 已关闭摄像头采集")), 1);
    // Compares positions in the call record. A missing "camera off" would give the end position,
    // which precedes nothing, so that fails too.
    EXPECT_TRUE(std::ranges::find(*a.h.engineCalls, "camera off") < std::ranges::find(*a.h.engineCalls, "join room-1"));
    EXPECT_FALSE(a.c->media().cameraOnState());
    // Joining at 2.0 s rather than at loading shows that -uiFront counts from the join: it acts at
    // 2000 + 1000 = 3000 ms.
    a.runTo(2000);
    EXPECT_TRUE(a.c->media().micOnState()) << "a class starts with the microphone on";
    // Starts the window away from the middle of the screen, so that the later centring is a
    // visible change.
    a.h.window.move(0, 0);
    const QSize size = a.h.window.size();
    a.h.joined(*a.c);
    a.log->read();
    EXPECT_EQ(a.log->count(QStringLiteral("join: -muteMic 已静音麦克风(投屏声音取证)")), 1);
    EXPECT_FALSE(a.c->media().micOnState());
    EXPECT_EQ(std::ranges::count(*a.h.engineCalls, "mic off"), 1);
    EXPECT_EQ(a.c->stage().micCell().state(), InClassControlState::off);
    a.runTo(2900);
    EXPECT_EQ(a.log->count(QStringLiteral("uiFront:")), 0);
    a.runTo(3000);
    EXPECT_EQ(a.log->at(QStringLiteral("uiFront: 教室窗口已搬到主屏并置前 frame=")), 3000);
    const QRect area = quorvaneDesktopScreen()->availableGeometry();
    // Allows for rounding of one pixel in each direction when the two centres are computed.
    EXPECT_LE((a.h.window.frameGeometry().center() - area.center()).manhattanLength(), 2);
    EXPECT_EQ(a.h.window.size(), size);
}

// Run in a child process by the test below: the automatic leave's quit is the application's own,
// which closes its windows and ends its event loop.
TEST(ClassroomAutomationQuit, DISABLED_TheQuitEndsTheApplicationsEventLoop)
{
    Automated a(Role::participant, {"-autoLeaveAfter", "1"});
    // The real terminate runs after the harness has counted the call, so the count can still be
    // checked once the loop has ended.
    a.onTerminate = ClassroomViewController::Environment::live().terminate;
    a.h.joined(*a.c);
    std::optional<std::int64_t> leftAtMs;
    QObject::connect(a.c, &ClassroomViewController::left, [&] { leftAtMs = a.h.time.nowMs(); });
    const std::int64_t startMs = a.h.time.nowMs();
    // Virtual time runs while the loop does; should nothing quit, the test ends the loop itself.
    QTimer clock;
    // Each real millisecond tick advances 100 ms, so the 9 s to the quit take about 90 ticks. Past
    // 20 s of virtual time the loop is ended with code 3, which makes the check on exec fail
    // instead of hanging.
    QObject::connect(&clock, &QTimer::timeout, [&] {
        a.h.time.advance(100ms);
        if (a.h.time.nowMs() - startMs > 20000)
            QCoreApplication::exit(3);
    });
    clock.start(1);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(a.terminations, 1);
    ASSERT_TRUE(leftAtMs);
    EXPECT_EQ(*leftAtMs - startMs, 1000);
    // The leave at 1000 ms plus the 8000 ms wait. The clock stops with the event loop, so this is
    // also the moment the loop ended.
    EXPECT_EQ(a.h.time.nowMs() - startMs, 9000);
    EXPECT_FALSE(a.h.window.isVisible()) << "the quit closes the windows first";
}

TEST(ClassroomAutomationTest, TheAutomaticLeavesQuitEndsTheApplicationThroughItsOwnQuit)
{
    // Runs in its own process because the quit would otherwise act on the application that is
    // running all the other tests.
    ChildProcess child(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomAutomationQuit.*")),
                       QProcessEnvironment::systemEnvironment());
    // This limit is real time, unlike the virtual delays inside the child.
    const auto exit = child.waitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(exit) << child.output().toStdString();
    EXPECT_EQ(*exit, 0) << child.output().toStdString();
    // A run whose filter selects no test also exits with 0, so the summary line is needed to prove
    // that the one test ran.
    EXPECT_TRUE(child.output().contains(QStringLiteral("[  PASSED  ] 1 test."))) << child.output().toStdString();
    EXPECT_TRUE(child.output().contains(QStringLiteral("autoLeaveAfter: 收尾等待结束,退出进程")));
}

} // namespace
