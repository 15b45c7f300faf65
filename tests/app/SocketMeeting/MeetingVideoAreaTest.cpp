// The socket meeting's video area: grid shapes, which participants get camera and avatar tiles,
// and the filmstrip beside a remote share.
#include "app/SocketMeeting/MeetingVideoArea.h"

#include "app/SocketMeeting/MeetingAvatarTile.h"
#include "app/SocketMeeting/MeetingClient.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(MeetingVideoAreaTest, GridShapes)
{
    const struct {
        int tiles;
        QSize shape; // columns x rows
    } cases[] = {{1, {1, 1}}, {2, {2, 1}}, {3, {2, 2}}, {4, {2, 2}}, {5, {3, 2}}, {9, {3, 3}}, {10, {4, 3}}};
    for (const auto &c : cases)
        EXPECT_EQ(MeetingVideoArea::gridShape(c.tiles), c.shape) << c.tiles;
}

std::vector<MeetingParticipant> people(int count, bool camera)
{
    std::vector<MeetingParticipant> roster;
    for (int i = 1; i <= count; ++i)
        roster.push_back(
            {std::uint32_t(100 + i), QStringLiteral("人%1").arg(i), QStringLiteral("participant"), true, camera});
    return roster;
}

TEST(MeetingVideoAreaTest, NineSquareAvatarsAtMostAndACameraFlagWithoutATrackIsAnAvatar)
{
    MeetingClient client;
    MeetingVideoArea area(client);
    area.resize(1000, 700);
    area.setRoster(people(20, true)); // camera flags, but no camera track announced
    area.syncParticipantTiles();
    EXPECT_TRUE(area.cameraTiles().empty());
    ASSERT_EQ(area.avatarTiles().size(), 9u);
    EXPECT_TRUE(area.avatarTiles().count(101) && area.avatarTiles().count(109) && !area.avatarTiles().count(110));
    for (const auto &[uid, tile] : area.avatarTiles()) {
        EXPECT_EQ(tile->width(), tile->height()) << uid;
        EXPECT_LE(tile->width(), MeetingVideoArea::kMaxAvatarSide) << uid;
    }

    area.setRoster(people(2, false));
    area.syncParticipantTiles();
    EXPECT_EQ(area.avatarTiles().size(), 2u) << "the others' tiles go";
}

TEST(MeetingVideoAreaTest, AShareTakesTheAreaAndTheLocalPlacardHidesTheAvatars)
{
    MeetingClient client;
    MeetingVideoArea area(client);
    area.resize(800, 600);
    area.setRoster(people(3, false));
    area.syncParticipantTiles();
    area.showScreenTile(102);
    ASSERT_NE(area.screenTile(), nullptr);
    EXPECT_EQ(area.screenTile()->geometry(), QRect(8, 8, 784, 584)) << "no camera tiles: the whole working area";
    EXPECT_EQ(area.screenTile()->name(), QStringLiteral("人2 的投屏"));
    for (const auto &[uid, tile] : area.avatarTiles())
        EXPECT_TRUE(tile->isHidden()) << uid;
    area.removeScreenTile();
    EXPECT_EQ(area.screenTile(), nullptr);
    area.showLocalShareTile(QStringLiteral("显示器 1"));
    ASSERT_NE(area.localShareTile(), nullptr);
    EXPECT_EQ(area.localShareTile()->geometry(), QRect(8, 8, 784, 584));
    area.removeScreenTile();
    EXPECT_EQ(area.localShareTile(), nullptr);
    for (const auto &[uid, tile] : area.avatarTiles())
        EXPECT_FALSE(tile->isHidden()) << uid;
}

} // namespace
} // namespace qv::test
