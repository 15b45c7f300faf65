/*
 * Starts the real application twice to check that links on the command line get routed. The first
 * process keeps running; the second hands its link over and exits, so the outcome of both launches
 * is read from the first one's log.
 */
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"

#include <signal.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using qv::test::ChildProcess;

QRegularExpression logLine(const QString &text)
{
    // Escaping makes brackets and dots in the text literal, and the end anchor rejects a line that
    // carries anything after it, such as a query.
    return QRegularExpression(QStringLiteral("^QUORVANE_LOG ") + QRegularExpression::escape(text) + QLatin1Char('$'));
}

TEST(DeepLinkLaunchTest, LinksInTheArgumentsAreRoutedAtColdStartAndLaterLaunchesHandThemOver)
{
    // Both launches use this home's environment. Consent is stored beforehand so that the first
    // launch is not held up by the consent window.
    AppHome home;
    home.grantConsent();
    ChildProcess first(QStringLiteral(QUORVANE_APP_BINARY),
                       {QStringLiteral("quorvane://m/323456789?pwd=secret"), QStringLiteral("quorvane://s/Ab12Cd34")},
                       home.environment());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLine(QRegularExpression(QStringLiteral("^QUORVANE_LOG app: launched "))))
        << first.output().toStdString();
    // The short code goes first, whatever the order of arrival.
    EXPECT_LT(first.output().indexOf(QStringLiteral("QUORVANE_LOG home: handleShortCode Ab12Cd34")),
              first.output().indexOf(QStringLiteral("QUORVANE_LOG meeting deep link opened (cold): 323456789")));
    EXPECT_TRUE(first.output().contains(QStringLiteral("QUORVANE_LOG home: openMeetingOrClass 323456789")));

    ChildProcess second(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("quorvane://m/423456789?token=secret")},
                        home.environment());
    EXPECT_EQ(second.waitForExit(), 0) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(QStringLiteral("app: launched")));
    // Waits, because the second process may exit before the first has logged the link.
    ASSERT_TRUE(first.waitForLine(logLine(QStringLiteral("meeting/class deep link opened: 423456789"))))
        << first.output().toStdString();
    EXPECT_TRUE(first.output().contains(QStringLiteral("QUORVANE_LOG home: openMeetingOrClass 423456789")));
    // Covers both the password of the first link and the token of the second.
    EXPECT_FALSE(first.output().contains(QStringLiteral("secret")));
    EXPECT_EQ(first.signalAndWait(SIGTERM), 0);
}

} // namespace
