// The D-Bus inhibitor against fixture ScreenSaver and login1 services on private buses, one of
// them standing in for the system bus.
#include "platform/power/DBusPowerInhibitor.h"
#include "platform/power/NullPowerInhibitor.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/PowerServices.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using qv::PowerHoldKind;
using qv::test::Login1Fixture;
using qv::test::ScreenSaverFixture;
using qv::test::ServiceMode;

// Each test gets its own inhibitor, while the buses are shared by the whole process. The services
// are not part of the fixture: a test registers those it needs, so that it can also leave them out
// or have them misbehave.
class PowerInhibitorTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against buses that
    // didn't come up.
    void SetUp() override { ASSERT_TRUE(buses_.running()) << buses_.diagnostics().toStdString(); }

    // The buses first: Qt connects to each once per process.
    const qv::test::DBusBuses &buses_ = qv::test::DBusBuses::shared();
    std::shared_ptr<qv::PowerInhibitor> inhibitor_ = qv::PowerInhibitor::create();
};

TEST_F(PowerInhibitorTest, ADisplayHoldIsAScreenSaverCookieHandedBackOnRelease)
{
    ScreenSaverFixture screenSaver;
    ASSERT_TRUE(screenSaver.registered());
    EXPECT_TRUE(inhibitor_->isSupported());

    const auto hold = inhibitor_->inhibit(PowerHoldKind::display, QStringLiteral("Quorvane:call"),
                                          QStringLiteral("Quorvane 音视频通话中"));
    ASSERT_TRUE(hold.ok()) << hold.error().message.toStdString();
    // A granted hold must have a nonzero id.
    EXPECT_NE(hold.value(), 0u);
    const auto inhibits = screenSaver.inhibits();
    ASSERT_EQ(inhibits.size(), 1u);
    EXPECT_EQ(inhibits[0].application.toStdString(), "Quorvane:call");
    EXPECT_EQ(inhibits[0].reason.toStdString(), "Quorvane 音视频通话中");
    EXPECT_EQ(screenSaver.held(), 1u);

    inhibitor_->release(hold.value());
    // Compared with the cookie the service handed out, not with the hold's id, which is the
    // inhibitor's own value. The list is read without waiting, so the call must have reached the
    // service by the time release() returns.
    EXPECT_EQ(screenSaver.uninhibits(), std::vector<std::uint32_t> {inhibits[0].cookie});
    inhibitor_->release(hold.value()); // a released id does nothing
    EXPECT_EQ(screenSaver.uninhibits().size(), 1u);
}

TEST_F(PowerInhibitorTest, AnIdleSleepHoldIsALogin1DescriptorClosedOnRelease)
{
    Login1Fixture login1;
    ASSERT_TRUE(login1.registered());

    // Two holds at once, to show that each gets an id and a descriptor of its own and that neither
    // replaces the other.
    const auto first = inhibitor_->inhibit(PowerHoldKind::idleSleep, QStringLiteral("Quorvane:screen-share"),
                                           QStringLiteral("Quorvane 屏幕共享中"));
    const auto second = inhibitor_->inhibit(PowerHoldKind::idleSleep, QStringLiteral("Quorvane:call"),
                                            QStringLiteral("Quorvane 音视频通话中"));
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
    EXPECT_NE(first.value(), second.value());
    const auto inhibits = login1.inhibits();
    ASSERT_EQ(inhibits.size(), 2u);
    EXPECT_EQ(inhibits[0].what.toStdString(), "idle");
    EXPECT_EQ(inhibits[0].who.toStdString(), "Quorvane:screen-share");
    EXPECT_EQ(inhibits[0].why.toStdString(), "Quorvane 屏幕共享中");
    EXPECT_EQ(inhibits[0].mode.toStdString(), "block");
    // login1 keeps an inhibition for as long as the descriptor it gave out stays open, so open
    // descriptors are what shows a hold is alive. The check waits, since the other side notices a
    // close only after the fact.
    EXPECT_TRUE(login1.awaitOpenDescriptors(2));

    inhibitor_->release(first.value());
    // One descriptor must remain: releasing the first hold may not end the second.
    EXPECT_TRUE(login1.awaitOpenDescriptors(1));
    inhibitor_->release(second.value());
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
}

TEST_F(PowerInhibitorTest, AFailedHoldCarriesTheDBusErrorName)
{
    struct Case {
        const char *what;
        std::optional<ServiceMode> service; // none: nobody owns the name
        const char *error;
    };
    // The two errors come from different places: the bus itself answers for a name nobody owns,
    // while the refusal is sent by the service.
    const Case cases[] = {
        {"no service", std::nullopt, "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"a refusing service", ServiceMode::refuse, "org.freedesktop.DBus.Error.AccessDenied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Optional, so that the first case can leave both names unowned. Declared inside the loop,
        // so that a case's services are gone before the next case begins.
        std::optional<ScreenSaverFixture> screenSaver;
        std::optional<Login1Fixture> login1;
        if (c.service) {
            screenSaver.emplace(*c.service);
            login1.emplace(*c.service);
        }
        for (const PowerHoldKind kind : {PowerHoldKind::display, PowerHoldKind::idleSleep}) {
            const auto hold = inhibitor_->inhibit(kind, QStringLiteral("Quorvane:call"), QStringLiteral("r"));
            ASSERT_FALSE(hold.ok());
            // The message must be the bare error name, as the comparison is for equality.
            EXPECT_EQ(hold.error().message.toStdString(), c.error);
        }
    }
}

TEST_F(PowerInhibitorTest, AServiceThatNeverAnswersFailsTheHoldWithinASecond)
{
    // Both names are owned, so the calls are delivered but get no reply; only the inhibitor's own
    // time limit can end them.
    ScreenSaverFixture screenSaver(ServiceMode::ignore);
    Login1Fixture login1(ServiceMode::ignore);
    for (const PowerHoldKind kind : {PowerHoldKind::display, PowerHoldKind::idleSleep}) {
        // Restarted for each kind, so both calls have to keep within the limit separately. The
        // 1500 ms allow some slack over the one second in the test's name.
        QElapsedTimer clock;
        clock.start();
        const auto hold = inhibitor_->inhibit(kind, QStringLiteral("Quorvane:call"), QStringLiteral("r"));
        EXPECT_LT(clock.elapsed(), 1500);
        ASSERT_FALSE(hold.ok());
        EXPECT_EQ(hold.error().message.toStdString(), "org.freedesktop.DBus.Error.NoReply");
    }
}

// The inhibitor without a backend fails in the same form as the D-Bus one, with an error name as
// the message, so a caller can treat both alike.
TEST(NullPowerInhibitor, SupportsNothingAndFailsEveryHold)
{
    qv::NullPowerInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.isSupported());
    for (const PowerHoldKind kind : {PowerHoldKind::display, PowerHoldKind::idleSleep}) {
        const auto hold = inhibitor.inhibit(kind, QStringLiteral("Quorvane:call"), QStringLiteral("r"));
        ASSERT_FALSE(hold.ok());
        EXPECT_EQ(hold.error().message.toStdString(), "org.freedesktop.DBus.Error.NoServer");
    }
    // No hold was ever granted, so this id is unknown; the call only has to return.
    inhibitor.release(1);
}

} // namespace
