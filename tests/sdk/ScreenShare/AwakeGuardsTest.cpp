// Both awake guards against fixture ScreenSaver and login1 services on private buses, the second
// standing in for the system bus.
#include "sdk/ScreenShare/CallAwakeGuard.h"
#include "sdk/ScreenShare/DisplaySleepGuard.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/PowerServices.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/ScreenShare/LogTail.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

using qv::test::Login1Fixture;
using qv::test::LogTail;
using qv::test::ScreenSaverFixture;
using qv::test::ServiceMode;

// The two guards tag their log lines differently, so a test that runs both can compare the lines
// of each on its own.
const QString kCallLog = QStringLiteral("call awake: ");
const QString kShareLog = QStringLiteral("sender: ");

// The guards are called through static functions, so what they hold outlives a test. Each test
// must release what it acquired, or the next one starts from a wrong count. The D-Bus services are
// created in the test bodies, because the tests differ in which services exist and whether they
// refuse.
class AwakeGuardsTest : public ::testing::Test {
protected:
    // Before the guards' inhibitor exists: Qt connects to each bus once per process.
    static void SetUpTestSuite() { qv::test::DBusBuses::shared(); }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a bus that did not start
        // is reported with its diagnostics and not as a string of guard failures.
        ASSERT_TRUE(qv::test::DBusBuses::shared().running())
            << qv::test::DBusBuses::shared().diagnostics().toStdString();
    }
};

// The call guard counts its holders: 0, 1, 2, 1, 0. Only the steps between 0 and 1 reach the
// services.
TEST_F(AwakeGuardsTest, TwoCallHoldersShareOneInhibitAndTheSecondReleaseEndsIt)
{
    ScreenSaverFixture screenSaver;
    Login1Fixture login1;
    // Both names must be on their buses before the first acquire, or it would fail as in the test
    // without services.
    ASSERT_TRUE(screenSaver.registered() && login1.registered());
    const LogTail log(kCallLog);

    CallAwakeGuard::acquire();
    CallAwakeGuard::acquire();
    ASSERT_EQ(screenSaver.inhibits().size(), 1u);
    EXPECT_EQ(screenSaver.inhibits()[0].application, QStringLiteral("Quorvane:call"));
    EXPECT_EQ(screenSaver.inhibits()[0].reason, QStringLiteral("Quorvane 音视频通话中"));
    ASSERT_EQ(login1.inhibits().size(), 1u);
    EXPECT_EQ(login1.inhibits()[0].who, QStringLiteral("Quorvane:call"));
    // The login1 hold is an open descriptor that ends when it is closed, so the test awaits the
    // count, while the screen saver count is read at once.
    EXPECT_TRUE(login1.awaitOpenDescriptors(1));

    CallAwakeGuard::release();
    EXPECT_EQ(screenSaver.held(), 1u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(1));
    CallAwakeGuard::release();
    EXPECT_EQ(screenSaver.held(), 0u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
    CallAwakeGuard::release(); // unmatched: nothing, not even a line

    // Five calls give four lines: the second acquire reports count 2 and the first release count
    // 1.
    EXPECT_EQ(log.lines(), (QStringList {
                               QStringLiteral("call awake: 已阻止显示器休眠(通话期间常亮,assertion=Quorvane:call)"),
                               QStringLiteral("call awake: 已持有(引用计数=2,不重复建断言)"),
                               QStringLiteral("call awake: 仍被其他会话持有(引用计数=1)"),
                               QStringLiteral("call awake: 已恢复显示器电源策略(通话结束)"),
                           }));
}

// Only the screen saver refuses here. The acquire still counts as a holder, so the release has a
// login1 descriptor to close and logs the end of the call as usual.
TEST_F(AwakeGuardsTest, AFailedDisplayHoldIsLoggedAndTheSystemHoldStillGoesBack)
{
    ScreenSaverFixture screenSaver(ServiceMode::refuse);
    Login1Fixture login1;
    const LogTail log(kCallLog);

    CallAwakeGuard::acquire();
    EXPECT_TRUE(login1.awaitOpenDescriptors(1));
    CallAwakeGuard::release();
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
    EXPECT_EQ(log.lines(), (QStringList {
                               QStringLiteral("call awake: 电源断言创建失败 type=PreventUserIdleDisplaySleep "
                                              "kr=org.freedesktop.DBus.Error.AccessDenied"),
                               QStringLiteral("call awake: 阻止显示器休眠失败 —— 通话照常,但屏幕息屏后画面会黑"),
                               QStringLiteral("call awake: 已恢复显示器电源策略(通话结束)"),
                           }));
}

// With no fixture created, nobody owns either service name and the bus answers with
// ServiceUnknown.
TEST_F(AwakeGuardsTest, WithoutServicesBothGuardsLogTheFailuresAndReturnWithinASecond)
{
    const LogTail callLog(kCallLog);
    const LogTail shareLog(kShareLog);
    QElapsedTimer clock;
    clock.start();
    CallAwakeGuard::acquire();
    DisplaySleepGuard::acquire();
    // The bound covers both acquires together, which is four failed inhibits, so none of them may
    // sit waiting for a reply.
    EXPECT_LT(clock.elapsed(), 1000);
    CallAwakeGuard::release();
    DisplaySleepGuard::release(); // nothing was held: no line
    const QString unknown = QStringLiteral("kr=org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_EQ(callLog.lines(),
              (QStringList {
                  QStringLiteral("call awake: 电源断言创建失败 type=PreventUserIdleDisplaySleep ") + unknown,
                  QStringLiteral("call awake: 电源断言创建失败 type=PreventUserIdleSystemSleep ") + unknown,
                  QStringLiteral("call awake: 阻止显示器休眠失败 —— 通话照常,但屏幕息屏后画面会黑"),
                  QStringLiteral("call awake: 已恢复显示器电源策略(通话结束)"),
              }));
    // The share guard has no closing line here, unlike the call guard, which counted its holder
    // although both inhibits failed.
    EXPECT_EQ(shareLog.lines(),
              (QStringList {
                  QStringLiteral("sender: 电源断言创建失败 type=PreventUserIdleDisplaySleep ") + unknown,
                  QStringLiteral("sender: 电源断言创建失败 type=PreventUserIdleSystemSleep ") + unknown,
                  QStringLiteral("sender: 阻止显示器休眠失败 —— 共享照常,但屏幕息屏后共享画面会变黑"),
              }));
}

// The share guard does not count holders: an acquire while it holds does nothing, and the first
// release ends the hold for both callers.
TEST_F(AwakeGuardsTest, TwoShareAcquiresInhibitOnceAndOneReleaseEndsBoth)
{
    ScreenSaverFixture screenSaver;
    Login1Fixture login1;
    const LogTail log(kShareLog);

    DisplaySleepGuard::acquire(); // the H.265 sender
    DisplaySleepGuard::acquire(); // the meeting engine
    ASSERT_EQ(screenSaver.inhibits().size(), 1u);
    EXPECT_EQ(screenSaver.inhibits()[0].application, QStringLiteral("Quorvane:screen-share"));
    EXPECT_EQ(screenSaver.inhibits()[0].reason, QStringLiteral("Quorvane 屏幕共享中"));
    ASSERT_EQ(login1.inhibits().size(), 1u);
    EXPECT_EQ(login1.inhibits()[0].who, QStringLiteral("Quorvane:screen-share"));

    DisplaySleepGuard::release();
    EXPECT_EQ(screenSaver.held(), 0u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
    DisplaySleepGuard::release();
    // Four calls leave two lines, as the repeated acquire and the repeated release are silent.
    EXPECT_EQ(log.lines(), (QStringList {
                               QStringLiteral("sender: 已阻止显示器休眠(共享期间常亮,assertion=Quorvane:screen-share)"),
                               QStringLiteral("sender: 已恢复显示器电源策略(共享结束)"),
                           }));
}

// A refused display hold leaves the share guard not holding, so a second acquire tries again and
// takes a new login1 descriptor. The old one has to be closed then, or one would stay open after
// the release.
TEST_F(AwakeGuardsTest, ASystemHoldLeftByAFailedDisplayHoldIsGivenBackByTheNextShareAcquire)
{
    ScreenSaverFixture screenSaver(ServiceMode::refuse);
    Login1Fixture login1;

    DisplaySleepGuard::acquire();
    EXPECT_TRUE(login1.awaitOpenDescriptors(1));
    DisplaySleepGuard::acquire();
    // inhibits() grows with each request, while the descriptor count shows what is open now: two
    // requests, one still open.
    EXPECT_EQ(login1.inhibits().size(), 2u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(1)); // the first one was closed, not leaked
    DisplaySleepGuard::release();
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
}

TEST_F(AwakeGuardsTest, TheTwoGuardsHoldApart)
{
    ScreenSaverFixture screenSaver;
    Login1Fixture login1;
    CallAwakeGuard::acquire();
    DisplaySleepGuard::acquire();
    // Each guard has its own inhibit, so the count goes 2, 1, 0 and ending the share leaves the
    // call's hold in place.
    EXPECT_EQ(screenSaver.held(), 2u);
    DisplaySleepGuard::release();
    EXPECT_EQ(screenSaver.held(), 1u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(1));
    CallAwakeGuard::release();
    EXPECT_EQ(screenSaver.held(), 0u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
}

// Eight threads make 160 acquire and release pairs. How many of them overlap differs from run to
// run, so no fixed number of inhibits can be expected.
TEST_F(AwakeGuardsTest, CallHoldersOnManyThreadsLeaveNothingHeld)
{
    ScreenSaverFixture screenSaver;
    Login1Fixture login1;
    // The longer prefix keeps only the line written when the first holder arrives, which makes the
    // number of lines the number of 0 to 1 steps.
    const LogTail log(QStringLiteral("call awake: 已阻止"));
    std::vector<std::thread> holders;
    for (int t = 0; t < 8; ++t)
        holders.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                CallAwakeGuard::acquire();
                CallAwakeGuard::release();
            }
        });
    for (std::thread &holder : holders)
        holder.join();
    EXPECT_EQ(screenSaver.held(), 0u);
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
    // Each 0 -> 1 step took one pair, and only those.
    EXPECT_EQ(screenSaver.inhibits().size(), std::size_t(log.lines().size()));
    EXPECT_EQ(login1.inhibits().size(), std::size_t(log.lines().size()));
}

} // namespace
