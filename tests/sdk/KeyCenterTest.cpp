/*
 * Checks how three server bases are chosen between an optional environment value and the default
 * from the build configuration. The functions ending in From take the environment value as an
 * argument, so the tests never change the process environment. The three differ in how much they
 * tidy the given text, which is what most cases pin down.
 */
#include "sdk/KeyCenter.h"

#include "sdk/BuildConfig.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QString kBizDefault = QString::fromUtf8(BuildConfig::bizServerDefault);
const QString kWebDefault = QString::fromUtf8(BuildConfig::meetingWebDefault);

TEST(KeyCenterTest, BusinessBaseFromTheEnvironmentIsTakenAsGiven)
{
    EXPECT_EQ(KeyCenter::bizServerFrom(std::nullopt), kBizDefault);
    EXPECT_EQ(KeyCenter::bizServerFrom(QString()), kBizDefault);
    // Spaces and the final slash survive here, unlike for the other two bases, so the variable has
    // to hold exactly the base that is wanted.
    EXPECT_EQ(KeyCenter::bizServerFrom(QStringLiteral(" https://biz.example.com/ ")),
              QStringLiteral(" https://biz.example.com/ "));
    EXPECT_EQ(KeyCenter::bizServerFrom(QStringLiteral("http://127.0.0.1:8787")),
              QStringLiteral("http://127.0.0.1:8787"));
}

TEST(KeyCenterTest, MeetingWebBaseIsTrimmedAndLosesOneTrailingSlash)
{
    EXPECT_EQ(KeyCenter::meetingWebFrom(std::nullopt), kWebDefault);
    // Trimming comes before the test for emptiness, so white space alone counts as not set.
    EXPECT_EQ(KeyCenter::meetingWebFrom(QStringLiteral(" \t\n ")), kWebDefault);
    // The slash is the last character only once the white space after it is gone, so trimming has
    // to come first.
    EXPECT_EQ(KeyCenter::meetingWebFrom(QStringLiteral("  https://meet.example.com/ \n")),
              QStringLiteral("https://meet.example.com"));
    EXPECT_EQ(KeyCenter::meetingWebFrom(QStringLiteral("https://meet.example.com//")),
              QStringLiteral("https://meet.example.com/"));
}

TEST(KeyCenterTest, MediaRelayFromTheEnvironmentIsTrimmedAndBlankMeansBuiltIn)
{
    const QString builtIn = QString::fromUtf8(BuildConfig::mediaRelayDefault);
    EXPECT_EQ(KeyCenter::mediaRelayFrom(std::nullopt), builtIn);
    EXPECT_EQ(KeyCenter::mediaRelayFrom(QStringLiteral("  ")), builtIn);
    EXPECT_EQ(KeyCenter::mediaRelayFrom(QStringLiteral(" ws://127.0.0.1:8788 \n")),
              QStringLiteral("ws://127.0.0.1:8788"));
    EXPECT_TRUE(builtIn.startsWith(QLatin1String("wss://")));
    // The top-level name "invalid" is reserved and never resolves in public DNS, so a build
    // without a configured relay cannot reach a real host.
    EXPECT_TRUE(QUrl(builtIn).host().endsWith(QLatin1String(".invalid")));
    EXPECT_TRUE(QUrl(builtIn).path().isEmpty());
    EXPECT_EQ(KeyCenter::MediaRelayURL(), KeyCenter::MediaRelayURL());
}

TEST(KeyCenterTest, BuiltInBasesStayOffTheNetworkAndAreStable)
{
    // A base with a final slash would give a double slash when joined to a path that starts with
    // one.
    EXPECT_FALSE(kBizDefault.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(kWebDefault.endsWith(QLatin1Char('/')));
    EXPECT_EQ(KeyCenter::BizServerURL(), KeyCenter::BizServerURL());
    EXPECT_EQ(KeyCenter::MeetingWebURL(), KeyCenter::MeetingWebURL());
}

} // namespace
