// The meeting window self-check's rules: the stop time of a share, the pass rule of each mode
// (more than 30 frames) and the result line.
#include "app/SocketMeeting/MeetingSelfCheck.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using Mode = MeetingSelfCheck::Mode;

TEST(MeetingSelfCheckTest, AStopTimeOnlyForAShareAndOnlyInsideTheCheck)
{
    const struct {
        Mode mode;
        std::optional<double> stopAfter;
        std::optional<double> stop;
    } cases[] = {
        {Mode::share, 8, 8},
        {Mode::share, 25, std::nullopt},
        {Mode::share, 20, std::nullopt},
        {Mode::share, 0, std::nullopt},
        {Mode::share, -3, std::nullopt},
        {Mode::share, std::nullopt, std::nullopt},
        {Mode::view, 8, std::nullopt},
        {Mode::camera, 8, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingSelfCheck::stopTime(c.mode, c.stopAfter, 20), c.stop)
            << MeetingSelfCheck::rawValue(c.mode).toStdString() << " " << c.stopAfter.value_or(-99);
}

TEST(MeetingSelfCheckTest, ThirtyFramesFailThirtyOnePass)
{
    const struct {
        Mode mode;
        std::int64_t frames;
        bool connected;
        bool tile;
        bool pass;
    } cases[] = {
        {Mode::view, 30, true, true, false},    {Mode::view, 31, true, true, true},
        {Mode::view, 31, false, true, false},   {Mode::view, 31, true, false, false},
        {Mode::camera, 30, true, true, false},  {Mode::camera, 31, true, true, true},
        {Mode::camera, 31, true, false, false}, {Mode::share, 30, true, true, false},
        {Mode::share, 31, true, true, true},
    };
    for (const auto &c : cases) {
        MeetingSelfCheck::Facts facts;
        facts.mode = c.mode;
        facts.connected = c.connected;
        facts.recvVideo = c.mode == Mode::view ? c.frames : 0;
        facts.sentCamera = c.mode == Mode::camera ? c.frames : 0;
        facts.sentScreen = c.mode == Mode::share ? c.frames : 0;
        facts.tiles = c.tile ? 1 : 0;
        facts.selfTile = facts.preview = c.tile;
        EXPECT_EQ(MeetingSelfCheck::passes(facts), c.pass)
            << MeetingSelfCheck::rawValue(c.mode).toStdString() << " " << c.frames << " connected=" << c.connected
            << " tile=" << c.tile;
    }
}

TEST(MeetingSelfCheckTest, TheResultLineHoldsEveryCounterInOrder)
{
    MeetingSelfCheck::Facts facts;
    facts.mode = Mode::view;
    facts.connected = true;
    facts.sentAudio = 90;
    facts.recvVideo = 120;
    facts.recvAudio = 80;
    facts.roster = 2;
    facts.selfUid = 4294967295u;
    facts.tiles = 1;
    facts.cameras = QStringList {QStringLiteral("7:[a]")};
    EXPECT_EQ(MeetingSelfCheck::resultLine(facts),
              QStringLiteral("MEETING_SELFCHECK mode=view connected=true sentScreen=0 sentCamera=0 sentAudio=90 "
                             "recvVideo=120 recvAudio=80 roster=2 selfUid=4294967295 selfTile=false preview=false "
                             "tiles=1 screenTile=false tile=- cam=[7:[a]] result=OK"));
    EXPECT_EQ(MeetingSelfCheck::modeFromRawValue(QStringLiteral("camera")), Mode::camera);
    EXPECT_EQ(MeetingSelfCheck::modeFromRawValue(QStringLiteral("Camera")), std::nullopt);
}

} // namespace
} // namespace qv::test
