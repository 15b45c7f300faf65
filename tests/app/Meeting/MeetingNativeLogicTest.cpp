/*
 * Checks the pure calculations behind the meeting window: the order and size of member cards,
 * fitting a picture into a maximum size, and the text for durations and meeting numbers. Each
 * function is called directly with plain values and keeps no state between calls, so the cases can
 * be reordered or extended freely. Much of the input is out of range on purpose, since these
 * functions answer with a clamped or unchanged value and not with an error.
 */
#include "app/Meeting/MeetingNativeLogic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using namespace MeetingNativeLogic;
using MemberWall::MemberWallOrderItem;

MemberWallOrderItem member(const char *identity, bool host, bool admin, bool local, std::int64_t lastSpokeAt = 0)
{
    return {identity, host, admin, local, lastSpokeAt};
}

TEST(MeetingNativeLogicTest, MemberWallOrdersByRoleThenRecentSpeechThenInput)
{
    EXPECT_EQ(MemberWall::order({member("O1", false, false, false), member("L", false, false, true),
                                 member("O2", false, false, false), member("A", false, true, false),
                                 member("H", true, false, false)}),
              QStringList({"H", "A", "L", "O1", "O2"}));
    // The larger lastSpokeAt comes first, 9 before 5. The two entries with 5 keep their input
    // order, so the sort has to be stable.
    EXPECT_EQ(MemberWall::order({member("quiet", false, false, false, 5), member("recent", false, false, false, 9),
                                 member("tie1", false, false, false, 5)}),
              QStringList({"recent", "quiet", "tie1"}));
    // The first flag that holds decides: a local host is a host, a local admin an admin.
    EXPECT_EQ(
        MemberWall::order({member("admin", false, true, false, 100), member("localHost", true, false, true),
                           member("localAdmin", false, true, true, 200), member("local", false, false, true, 300)}),
        QStringList({"localHost", "localAdmin", "admin", "local"}));
    // Equal identities are not merged; each input entry yields one output entry.
    EXPECT_EQ(MemberWall::order({member("x", false, false, false), member("x", false, false, false)}),
              QStringList({"x", "x"}));
    EXPECT_TRUE(MemberWall::order({}).isEmpty());
}

TEST(MeetingNativeLogicTest, CardSidesClampTheirCountAndNeverVanish)
{
    // The count is clamped to 1 to 2. Two cards share 400 - 32 for the margins - 20 for the gap =
    // 348, so 174 each; with the flag set it is 400 - 16 - 14 = 370, so 185 each.
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(400, 2, false), 174);
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(400, 2, true), 185);
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(400, 5, false), 174);
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(400, 1, false), 368);
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(400, 0, false), 368);
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(400, -3, true), 384);
    // Here (10 - 32 - 20) / 2 is negative, and the result is raised to 1.
    EXPECT_DOUBLE_EQ(MemberWall::cardWidth(10, 2, false), 1);

    // Heights allow 1 to 3 cards. Three cards have two gaps of 24, so 300 - 32 - 48 = 220 is
    // shared by three; the flag lowers the margins to 16 and each gap to 18.
    EXPECT_DOUBLE_EQ(MemberWall::cardHeight(300, 3, false), 220.0 / 3);
    EXPECT_DOUBLE_EQ(MemberWall::cardHeight(300, 3, true), (300.0 - 16 - 36) / 3);
    EXPECT_DOUBLE_EQ(MemberWall::cardHeight(300, 9, false), 220.0 / 3);
    EXPECT_DOUBLE_EQ(MemberWall::cardHeight(300, 0, false), 268);
    EXPECT_DOUBLE_EQ(MemberWall::cardHeight(300, 2, false), (300.0 - 32 - 24) / 2);
    EXPECT_DOUBLE_EQ(MemberWall::cardHeight(20, 3, false), 1);
}

TEST(MeetingNativeLogicTest, FitSizeIsEvenAndInsideTheMaximum)
{
    struct Case {
        double aspect;
        int maxWidth, maxHeight;
        QSize size;
    };
    // The aspect is limited to 0.2 to 5, then both sides are rounded down to even numbers and
    // raised to at least 2. For 1920x800 at 16:9, 800 * 16 / 9 = 1422.2 gives 1422. NaN compares
    // false with both limits, so it needs its own path to 0.2. With INT_MAX, rounding up would
    // overflow, while rounding down gives 2147483646.
    const Case cases[] = {
        {16.0 / 9, 1920, 1080, {1920, 1080}},
        {16.0 / 9, 1920, 800, {1422, 800}},
        {2, 1000, 1000, {1000, 500}},
        {10, 1000, 1000, {1000, 200}},   // treated as 5
        {0.01, 1000, 1000, {200, 1000}}, // treated as 0.2
        {1, 1081, 1081, {1080, 1080}},
        {4.0 / 3, 1921, 1441, {1920, 1440}},
        {1, 0, 0, {2, 2}},
        {1, 3, 3, {2, 2}},
        {1, 5, 5, {4, 4}},
        {std::nan(""), 1000, 1000, {200, 1000}},
        {5, 0, INT_MIN, {2, 2}},
        {0.2, INT_MAX, INT_MAX, {429496728, 2147483646}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitSize(c.aspect, c.maxWidth, c.maxHeight), c.size)
            << c.aspect << " " << c.maxWidth << "x" << c.maxHeight;
}

TEST(MeetingNativeLogicTest, ClockTextSwitchesToHoursAtOneHour)
{
    // Hours are neither wrapped at 24 nor cut to two digits: 360000 / 3600 = 100. Negative input
    // counts as 0, and INT64_MIN shows that this must not be done by negating, which would
    // overflow.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "00:00"},       {59, "00:59"},       {61, "01:01"},         {3599, "59:59"}, {3600, "01:00:00"},
        {3661, "01:01:01"}, {86399, "23:59:59"}, {360000, "100:00:00"}, {-5, "00:00"},   {INT64_MIN, "00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(clockText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(MeetingNativeLogicTest, MeetingNumberDisplayGroupsNineDigitsOnly)
{
    // Spaces are ignored when counting, so " 1234 56789 " still holds nine digits and is
    // regrouped. Tabs, hyphens and letters are not skipped, and such text comes back unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"123456789", "123 456 789"},   {"123 456 789", "123 456 789"}, {" 1234 56789 ", "123 456 789"},
        {"12345678", "12345678"},       {"1234567890", "1234567890"},   {"12a456789", "12a456789"},
        {"123-456-789", "123-456-789"}, {"123\t456789", "123\t456789"}, {"", ""},
    };
    for (const auto &[input, display] : cases)
        EXPECT_EQ(meetingNoDisplay(QString::fromUtf8(input)), QString::fromUtf8(display)) << input;
}

} // namespace
