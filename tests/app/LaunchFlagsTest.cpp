/*
 * Checks how the command line is read: which mode a launch step gets, how the values after a flag
 * are parsed or defaulted, and what reaches the log. The tests build an argument list with argv(),
 * give it to LaunchFlags and compare the answers; no mode is actually run. The last test ties the
 * flag table to the automation flags of the privacy consent code, so a row added to the table
 * alone fails here.
 */
#include "app/LaunchFlags.h"

#include "app/Account/PrivacyConsentLaunch.h"

#include <gtest/gtest.h>

namespace {

// Puts a program path first, as a real command line has it, so the first word given is argument 1.
QStringList argv(std::initializer_list<const char *> words)
{
    QStringList arguments {QStringLiteral("/opt/QuorvaneMacApp")};
    for (const char *word : words)
        arguments << QString::fromUtf8(word);
    return arguments;
}

// Turns the missing row into "none", so expected results can be plain strings; row names are
// UTF-16.
QString modeName(const LaunchFlags &flags, LaunchStep step)
{
    const LaunchFlag *mode = flags.modeAt(step);
    return mode ? QString::fromUtf16(mode->name) : QStringLiteral("none");
}

struct StepCase {
    // The list does not own its words. They live as long as the array of cases initialised with
    // it, so a StepCase must not be copied out to outlive that array.
    std::initializer_list<const char *> arguments;
    LaunchStep step;
    const char *expected;
};

TEST(LaunchFlagsTest, TheFirstRowThatAppliesWinsAndAFlagWithoutItsValuesIsSkipped)
{
    // Table order decides, not the order on the command line: the third and fourth cases give the
    // same two flags in opposite order and both yield "-crashTest". A flag lacking its values is
    // passed over for the next row, which is why "-uiShot" as last word leaves "-previewWindow"
    // the winner. Names must match whole and in case.
    const StepCase cases[] = {
        {{}, LaunchStep::exitFirst, "none"},
        {{"-crashTest"}, LaunchStep::exitFirst, "none"}, // last argument: no mode follows
        {{"-crashTest", "check", "-errorReportSelfCheck", "enqueue"}, LaunchStep::exitFirst, "-crashTest"},
        {{"-errorReportSelfCheck", "check", "-crashTest", "signal"}, LaunchStep::exitFirst, "-crashTest"},
        {{"-crashTest", "-appUpdateSelfCheck"}, LaunchStep::exitFirst, "-crashTest"}, // any argument is a value
        {{"-appUpdateInstallSelfCheck"}, LaunchStep::exitFirst, "none"},
        {{"-appUpdateInstallSelfCheck", "-virtualBgSelfCheck"}, LaunchStep::exitFirst, "-appUpdateInstallSelfCheck"},
        {{"-virtualBgSelfCheck", "-appUpdateManualSelfCheck"}, LaunchStep::exitFirst, "-appUpdateManualSelfCheck"},
        {{"-CRASHTEST", "check", "-crashTestX", "check"}, LaunchStep::exitFirst, "none"},
        {{"-replayWindowSmoke", "-endChoicePresentCheck"}, LaunchStep::ui, "-replayWindowSmoke"},
        {{"-endChoicePresentCheck", "-centerCheck"}, LaunchStep::ui, "-centerCheck"},
        {{"-previewWindow", "-uiShot"}, LaunchStep::ui, "-previewWindow"},
        {{"-uiShot", "/tmp/a.png", "-previewWindow"}, LaunchStep::ui, "-uiShot"},
        {{"-uiShot"}, LaunchStep::ui, "none"},
        {{"-classroomUICheck", "-shareVideosDragCheck", "-shareStaleClearCheck"},
         LaunchStep::ui,
         "-shareStaleClearCheck"},
        {{"-meetingSelfCheckCam", "123456789", "-meetingSelfCheck"}, LaunchStep::meeting, "-meetingSelfCheckCam"},
        {{"-meetingSelfCheck", "-meetingSelfCheckCam", "123456789"}, LaunchStep::meeting, "-meetingSelfCheck"},
        {{"-meetingSelfCheckView", "1", "-liveKitCheck", "u", "t", "r"}, LaunchStep::meeting, "-meetingSelfCheckView"},
        {{"-liveKitCheck", "wss://lk.test", "token"}, LaunchStep::meeting, "none"},
        {{"-liveKitCheck", "wss://lk.test", "token", "room"}, LaunchStep::meeting, "-liveKitCheck"},
        {{"-autoCloseAfter", "5"}, LaunchStep::autoClose, "-autoCloseAfter"},
        {{"-autoCloseAfter", "abc"}, LaunchStep::autoClose, "none"},
        {{"-autoCloseAfter"}, LaunchStep::autoClose, "none"},
        // Only the first occurrence reads values.
        {{"-autoCloseAfter", "x", "-autoCloseAfter", "5"}, LaunchStep::autoClose, "none"},
        // Rows of other steps never answer for this one.
        {{"-centerCheck", "-crashTest"}, LaunchStep::exitFirst, "none"},
    };
    for (const StepCase &c : cases) {
        const LaunchFlags flags(argv(c.arguments));
        EXPECT_EQ(modeName(flags, c.step), QString::fromUtf8(c.expected))
            << QStringList(argv(c.arguments)).join(u' ').toStdString();
    }
}

TEST(LaunchFlagsTest, NumbersAreDecimalAndAnythingElseCountsAsMissing)
{
    // The whole text has to be a finite decimal number. A unit, a leading blank, hex, a decimal
    // comma, "inf" and "nan" give no value, and neither does "1e999", which overflows a double.
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"5", 5.0},
        {"5.0", 5.0},
        {"0.25", 0.25},
        {"-2", -2.0},
        {"+3", 3.0},
        {".5", 0.5},
        {"1e3", 1000},
        {"5.", 5.0},
        {"", {}},
        {"abc", {}},
        {"5s", {}},
        {" 5", {}},
        {"0x10", {}},
        {"inf", {}},
        {"nan", {}},
        {"1e999", {}},
        {"privacy-consent", {}},
        {"1,5", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(LaunchFlags::readNumber(QString::fromUtf8(text)), expected) << text;
}

TEST(LaunchFlagsTest, ValuesFallBackToTheirDefaults)
{
    // The default of 3 covers a missing value, zero, a negative number and text alike; only a
    // positive number such as 7.5 replaces it.
    EXPECT_EQ(LaunchFlags(argv({"-replayWindowSmoke"})).replayWindowSmokeSeconds(), 3);
    EXPECT_EQ(LaunchFlags(argv({"-replayWindowSmoke", "0"})).replayWindowSmokeSeconds(), 3);
    EXPECT_EQ(LaunchFlags(argv({"-replayWindowSmoke", "abc"})).replayWindowSmokeSeconds(), 3);
    EXPECT_EQ(LaunchFlags(argv({"-replayWindowSmoke", "-1"})).replayWindowSmokeSeconds(), 3);
    EXPECT_EQ(LaunchFlags(argv({"-replayWindowSmoke", "7.5"})).replayWindowSmokeSeconds(), 7.5);

    // The word after the path is no number, so the size stays at its default of 1280 by 820.
    const auto named = LaunchFlags(argv({"-uiShot", "/tmp/a.png", "privacy-consent"})).uiShot();
    ASSERT_TRUE(named);
    EXPECT_EQ(named->path, QStringLiteral("/tmp/a.png"));
    EXPECT_EQ(named->width, 1280);
    EXPECT_EQ(named->height, 820);
    EXPECT_FALSE(named->shareAspect);
    EXPECT_EQ(named->sharePan, QPointF(0, 0));

    // Options are found wherever they stand, before or after "-uiShot", and so are bare words such
    // as "annotate" and "expanded".
    const auto sized = LaunchFlags(argv({"annotate", "-shareAspect", "16", "9", "-uiShot", "/tmp/b.png", "640", "480",
                                         "-shareMode", "fill", "-shareZoom", "2", "-sharePan", "10", "-4", "expanded"}))
                           .uiShot();
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->width, 640);
    EXPECT_EQ(sized->height, 480);
    EXPECT_TRUE(sized->expanded);
    EXPECT_TRUE(sized->annotating);
    EXPECT_FALSE(sized->shareFullscreen);
    // The aspect is height over width, 9 / 16 = 0.5625, while shareSource keeps the two numbers as
    // given.
    EXPECT_EQ(sized->shareAspect, 9.0 / 16.0);
    EXPECT_EQ(sized->shareSource, QSizeF(16, 9));
    EXPECT_EQ(sized->shareMode, QStringLiteral("fill"));
    EXPECT_EQ(sized->shareZoom, 2.0);
    // A leading minus does not turn "-4" into a flag here; it is read as the second coordinate.
    EXPECT_EQ(sized->sharePan, QPointF(10, -4));

    // Each share option has something unusable: a zero height, an unknown mode, a zero zoom, a pan
    // with one coordinate. Each is dropped as a whole, so the lone 3 does not become an x offset.
    const auto unset = LaunchFlags(argv({"-uiShot", "/tmp/c.png", "-shareAspect", "16", "0", "-shareMode", "zoom",
                                         "-shareZoom", "0", "-sharePan", "3"}))
                           .uiShot();
    ASSERT_TRUE(unset);
    EXPECT_EQ(unset->width, 1280); // "-shareAspect" is no number
    EXPECT_FALSE(unset->shareAspect);
    EXPECT_FALSE(unset->shareSource);
    EXPECT_FALSE(unset->shareMode);
    EXPECT_FALSE(unset->shareZoom);
    EXPECT_EQ(unset->sharePan, QPointF(0, 0));

    // The word after the flag is taken as the meeting number whatever it looks like, here another
    // flag, and the word after that becomes the seconds.
    const auto meeting = LaunchFlags(argv({"-meetingSelfCheck", "-meetingSelfCheckCam", "123456789"}))
                             .meetingSelfCheck(LaunchMode::meetingSelfCheck);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->meetingNo, QStringLiteral("-meetingSelfCheckCam"));
    EXPECT_EQ(meeting->seconds, 123456789); // no range test
    // "-x" is no number, so this mode's default of 18 seconds applies.
    EXPECT_EQ(LaunchFlags(argv({"-meetingSelfCheckCam", "9", "-x"}))
                  .meetingSelfCheck(LaunchMode::meetingSelfCheckCam)
                  ->seconds,
              18);
    EXPECT_EQ(LaunchFlags(argv({"-meetingSelfCheckView", "9", "30"}))
                  .meetingSelfCheck(LaunchMode::meetingSelfCheckView)
                  ->seconds,
              30);

    const auto liveKit = LaunchFlags(argv({"-liveKitCheck", "wss://lk.test", "tok", "room1"})).liveKitCheck();
    ASSERT_TRUE(liveKit);
    EXPECT_EQ(liveKit->title, QStringLiteral("实时音视频自检"));
    // A fourth value replaces the default title.
    EXPECT_EQ(LaunchFlags(argv({"-liveKitCheck", "u", "t", "r", "标题"})).liveKitCheck()->title,
              QStringLiteral("标题"));

    EXPECT_EQ(LaunchFlags(argv({"-appUpdateInstallSelfCheck", "/tmp/u.tgz", "2.0.1"}))
                  .appUpdateInstallCheck()
                  ->expectedVersion,
              QStringLiteral("2.0.1"));
    // Without a second value some non-empty version is still expected; its text is left open on
    // purpose.
    EXPECT_FALSE(LaunchFlags(argv({"-appUpdateInstallSelfCheck", "/tmp/u.tgz"}))
                     .appUpdateInstallCheck()
                     ->expectedVersion.isEmpty());
    EXPECT_TRUE(LaunchFlags(argv({"-previewWindow", "-host"})).previewAsHost());
    // The host word must match whole.
    EXPECT_FALSE(LaunchFlags(argv({"-previewWindow", "-hostX"})).previewAsHost());
}

TEST(LaunchFlagsTest, NumbersAreLoggedInTheirShortestFormWithAFraction)
{
    // The text has as many digits as are needed to read back the same double, so 0.1 + 0.2 takes
    // seventeen. A whole number gets ".0", but the exponent form stays as it is.
    const std::pair<double, const char *> cases[] = {
        {5, "5.0"},
        {0, "0.0"},
        {0.5, "0.5"},
        {-2, "-2.0"},
        {100000000, "100000000.0"},
        {1e20, "1e+20"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(launchNumberText(value), QString::fromUtf8(text));
}

TEST(LaunchFlagsTest, TheLoggedArgumentsHideTheRoomToken)
{
    const LaunchFlags flags(argv({"-liveKitCheck", "wss://lk.test/rtc?access=abc", "plain-secret", "room1"}));
    const QStringList shown = flags.argumentsForLog();
    EXPECT_FALSE(shown.contains(QStringLiteral("plain-secret")));
    // Index 3 is the token: path, flag, server address, token. It is replaced in place, so the
    // arguments after it keep their positions.
    EXPECT_EQ(shown[3], QStringLiteral("[redacted]"));
    // The description of the mode is built separately from the argument list, so it is checked for
    // itself, for the token as well as for the address's query.
    EXPECT_FALSE(flags.describe(LaunchFlags::row(LaunchMode::liveKitCheck)).contains(QStringLiteral("secret")));
    EXPECT_FALSE(flags.describe(LaunchFlags::row(LaunchMode::liveKitCheck)).contains(QStringLiteral("access=abc")));
}

TEST(LaunchFlagsTest, EveryUnattendedModeIsAnAutomationFlagExceptTheTwoTheListLeavesOut)
{
    for (const LaunchFlag &row : LaunchFlags::table()) {
        const QString name = QString::fromUtf16(row.name);
        const bool leftOut = name == u"-errorReportSelfCheck" || name == u"-previewWindow";
        // Compares in both directions: other rows must be in the list, and the two named above
        // must be absent from it.
        EXPECT_EQ(PrivacyConsentLaunch::automationFlags().contains(name), !leftOut) << name.toStdString();
    }
}

} // namespace
