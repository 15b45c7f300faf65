/*
 * Drives the update state machine through its calls and checks the phase it reaches, the title and
 * enabled state of the primary action, and the changes it announces. start() leads to downloading
 * or, where pre-download is not allowed, to manual; complete() leads to ready and fail() to
 * manual. Progress counts only while downloading. The first test checks where each sequence ends,
 * the second the announcements on the way, and the last the phase comparison that both rely on.
 */
#include "app/Update/AppUpdateStateMachine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kind = AppUpdatePhase::Kind;

// Keeps the announced phases in order. The callback holds this object's address, so a recorder
// must not be copied or moved, and the machine must not change phase once it is gone.
struct Recorder {
    explicit Recorder(AppUpdateStateMachine &machine)
    {
        machine.onChange = [this, &machine](const AppUpdatePhase &phase) {
            // The phase is already stored when the callback runs.
            EXPECT_EQ(machine.phase(), phase);
            // Stored as a copy, so the list keeps the values of each step after the machine has
            // moved on.
            phases.push_back(phase);
        };
    }
    std::vector<AppUpdatePhase> phases;
};

// Each case starts with a new machine, makes its calls and compares the end state. A title alone
// does not tell the phase: "立即更新" belongs to a new optional update, disabled, and to a ready one,
// enabled.
TEST(AppUpdateStateMachineTest, TitlesAndEnabledStatePerPhase)
{
    // A notice changes the title of the manual phase to "前往网页下载" for forced and optional updates
    // alike.
    const std::optional<QString> blocked = QStringLiteral("请到官网下载");
    struct Case {
        const char *what;
        bool force;
        bool canPreDownload;
        std::optional<QString> notice;
        // A plain function pointer is enough because the lambdas capture nothing; the machine
        // comes in as the argument.
        void (*drive)(AppUpdateStateMachine &);
        AppUpdatePhase phase;
        QString title;
        bool enabled;
    } cases[] = {
        {"new, optional", false, true, std::nullopt, [](AppUpdateStateMachine &) {}, AppUpdatePhase::idle(),
         QStringLiteral("立即更新"), false},
        {"new, forced", true, true, std::nullopt, [](AppUpdateStateMachine &) {}, AppUpdatePhase::idle(),
         QStringLiteral("请稍候…"), false},
        {"started", false, true, std::nullopt, [](AppUpdateStateMachine &m) { m.start(); },
         AppUpdatePhase::downloading(0, 0), QStringLiteral("正在下载…"), false},
        {"forced, started", true, true, std::nullopt, [](AppUpdateStateMachine &m) { m.start(); },
         AppUpdatePhase::downloading(0, 0), QStringLiteral("正在下载…"), false},
        {"progress", false, true, std::nullopt,
         [](AppUpdateStateMachine &m) {
             // Needed first: an idle machine ignores update().
             m.start();
             m.update(50, 100);
         },
         AppUpdatePhase::downloading(50, 100), QStringLiteral("正在下载…"), false},
        {"negative progress", false, true, std::nullopt,
         [](AppUpdateStateMachine &m) {
             m.start();
             // Both counts are raised to 0, so the phase equals the one right after start().
             m.update(-5, -1);
         },
         AppUpdatePhase::downloading(0, 0), QStringLiteral("正在下载…"), false},
        {"complete from idle", true, true, std::nullopt,
         [](AppUpdateStateMachine &m) { m.complete(QStringLiteral("/u/2/Q.tgz")); },
         AppUpdatePhase::ready(QStringLiteral("/u/2/Q.tgz")), QStringLiteral("立即更新"), true},
        {"fail after complete, forced", true, true, std::nullopt,
         [](AppUpdateStateMachine &m) {
             // complete() works from idle without a start(), and fail() still replaces a ready
             // phase. The file's path is then gone and only the reason is left.
             m.complete(QStringLiteral("/u/2/Q.tgz"));
             m.fail(QStringLiteral("boom"));
         },
         AppUpdatePhase::manual(QStringLiteral("boom")), QStringLiteral("手动下载"), true},
        {"fail after complete, optional", false, true, std::nullopt,
         [](AppUpdateStateMachine &m) {
             // The same calls as in the forced case above; only the title differs, "立即更新" where a
             // forced update says "手动下载".
             m.complete(QStringLiteral("/u/2/Q.tgz"));
             m.fail(QStringLiteral("boom"));
         },
         AppUpdatePhase::manual(QStringLiteral("boom")), QStringLiteral("立即更新"), true},
        {"fail without reason", false, true, std::nullopt, [](AppUpdateStateMachine &m) { m.fail(std::nullopt); },
         AppUpdatePhase::manual(std::nullopt), QStringLiteral("立即更新"), true},
        {"forced, no pre-download", true, false, std::nullopt, [](AppUpdateStateMachine &m) { m.start(); },
         AppUpdatePhase::manual(QStringLiteral("无法预下载")), QStringLiteral("手动下载"), true},
        {"forced, blocked", true, false, blocked, [](AppUpdateStateMachine &m) { m.start(); },
         AppUpdatePhase::manual(QStringLiteral("应用内更新不可用")), QStringLiteral("前往网页下载"), true},
        {"optional, blocked", false, false, blocked, [](AppUpdateStateMachine &m) { m.start(); },
         AppUpdatePhase::manual(QStringLiteral("应用内更新不可用")), QStringLiteral("前往网页下载"), true},
        // start() reads canPreDownload before the notice.
        {"pre-download with a notice", false, true, blocked, [](AppUpdateStateMachine &m) { m.start(); },
         AppUpdatePhase::downloading(0, 0), QStringLiteral("正在下载…"), false},
    };
    for (const auto &c : cases) {
        AppUpdateStateMachine machine(c.force, c.canPreDownload, c.notice);
        c.drive(machine);
        // The case's name is added to the message, since the loop would otherwise not tell which
        // one failed.
        EXPECT_EQ(machine.phase(), c.phase) << c.what;
        EXPECT_EQ(machine.primaryActionTitle(), c.title) << c.what;
        EXPECT_EQ(machine.isPrimaryActionEnabled(), c.enabled) << c.what;
    }
}

// Eight calls, five announcements: the three updates outside downloading must leave no trace.
TEST(AppUpdateStateMachineTest, EveryChangeIsAnnouncedOnceAndProgressOnlyWhileDownloading)
{
    AppUpdateStateMachine machine(false, true, std::nullopt);
    // Attached before the first call, so an announcement made while idle would be caught too.
    Recorder recorder(machine);
    machine.update(1, 2); // idle: nothing
    machine.start();
    machine.update(10, 100);
    machine.update(20, 100);
    machine.complete(QStringLiteral("/u/2/Q.tgz"));
    machine.update(30, 100); // ready: nothing
    machine.fail(QStringLiteral("boom"));
    machine.update(40, 100); // manual: nothing
    const std::vector<AppUpdatePhase> expected {
        AppUpdatePhase::downloading(0, 0),
        AppUpdatePhase::downloading(10, 100),
        AppUpdatePhase::downloading(20, 100),
        AppUpdatePhase::ready(QStringLiteral("/u/2/Q.tgz")),
        AppUpdatePhase::manual(QStringLiteral("boom")),
    };
    // Comparing the whole list also catches an extra, a repeated or a misplaced announcement.
    EXPECT_EQ(recorder.phases, expected);
}

TEST(AppUpdateStateMachineTest, PhasesCompareByCaseAndValues)
{
    EXPECT_EQ(AppUpdatePhase::manual(std::nullopt), AppUpdatePhase::manual(std::nullopt));
    // No reason and an empty reason are different values: the first optional holds nothing, the
    // second holds a QString.
    EXPECT_NE(AppUpdatePhase::manual(std::nullopt), AppUpdatePhase::manual(QString()));
    EXPECT_NE(AppUpdatePhase::ready(QStringLiteral("/a")), AppUpdatePhase::ready(QStringLiteral("/b")));
    // A download with nothing received yet is not the same as one that has not started, although
    // neither has any bytes to show.
    EXPECT_NE(AppUpdatePhase::downloading(0, 0), AppUpdatePhase::idle());
    EXPECT_EQ(AppUpdatePhase::downloading(5, 9), AppUpdatePhase::downloading(5, 9));
}

} // namespace
