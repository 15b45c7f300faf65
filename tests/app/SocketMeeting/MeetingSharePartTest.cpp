// The share mode's meeting clock: whole minutes and seconds since the join, minutes never wrapped
// into hours.
#include "app/SocketMeeting/MeetingSharePart.h"

#include <gtest/gtest.h>

TEST(MeetingSharePartTest, TheClockShowsWholeMinutesAndSeconds)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{754, "12:34"}, {0.4, "00:00"}, {-2, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {6000, "100:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(MeetingSharePart::clockText(c.seconds).toStdString(), c.text) << c.seconds;
}
