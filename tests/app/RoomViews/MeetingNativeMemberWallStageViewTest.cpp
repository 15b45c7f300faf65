/*
 * Runs the stage wall against real room models that meet on one test hub. The local model's change
 * callback configures the stage, so a camera, metadata or speaker change travels through the hub
 * to the local model and from there to the wall. The stage keeps video tiles by identity, while
 * the wall keeps cards by position and each card hosts whoever stands there. Most results
 * therefore arrive later and are waited for. Other people's models borrow the harness's services
 * and must be gone before it is torn down.
 */
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"

#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeMemberWallCellView.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"
#include "livekit/LocalVideoTrack.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"
#include "tests/app/RoomViews/TilePicture.h"

#include <QImage>
#include <QPointer>

namespace qv::test {
namespace {

// The local host's room model with a stage wall of its own, and more room models on the same hub
// as the other people.
class MeetingNativeMemberWallStageViewTest : public MeetingNativeRoomHarness {
protected:
    void TearDown() override
    {
        for (auto &other : others_) {
            // Read before dismiss(), which ends the connection. A model that had no room would
            // have no disconnect to wait for.
            const bool inRoom = other->engine().room() != nullptr;
            other->dismiss();
            if (inRoom)
                waitUntil([&] { return other->connectionText() == QStringLiteral("连接已断开"); }, kWait);
        }
        // Gives queued work a last turn while the models still exist. They are then destroyed
        // before the harness, whose services and backends they were built with.
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        others_.clear();
        MeetingNativeRoomHarness::TearDown();
    }

    Model &joinLocal(bool camOn = false)
    {
        Model &model = joinRoom(joinData(QStringLiteral("100")), false, camOn);
        // This callback is the only place here that configures the stage, so the tests see what a
        // real change notice would produce. It captures the model by reference.
        model.onChange = [this, &model] {
            ++changes_;
            stage_.configure(model);
        };
        // The wall geometry expected in the first test is worked out from this size.
        stage_.resize(1000, 800);
        stage_.show();
        return model;
    }
    Model &joinOther(const QString &identity, bool camOn)
    {
        // Held by pointer so that the references returned earlier stay valid when the vector
        // grows.
        others_.push_back(std::make_unique<Model>(
            business_.services, Model::Backends {api_, *errors_.reporter, *defaults_}, joinData(identity),
            QStringLiteral("account-token"), identity, MeetingNativeVirtualBackground::off, false, camOn));
        Model &model = *others_.back();
        model.start();
        // EXPECT and not ASSERT, because an ASSERT returns without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(waitUntil([&] { return model.joined(); }, kWait));
        return model;
    }
    MeetingNativeVideoTileView *tile(const QString &identity) const { return stage_.tile(identity); }
    // The card showing `identity` now, or none.
    MeetingNativeMemberWallCellView *card(const QString &identity) const
    {
        // Hidden cells are skipped, so only a card now on show can match.
        for (auto *cell : stage_.memberWall().cells())
            if (!cell->isHidden() && cell->hostedIdentity() == identity)
                return cell;
        return nullptr;
    }
    QStringList wallOrder() const
    {
        QStringList out;
        for (const auto &p : stage_.memberWall().orderedPeople())
            out << p.identity;
        return out;
    }

    std::vector<std::unique_ptr<Model>> others_;
    MeetingNativeMemberWallStageView stage_;
};

TEST_F(MeetingNativeMemberWallStageViewTest, AnotherPersonsCameraPlaysOnTheirCardAndLeavesWhenMuted)
{
    joinLocal();
    Model &other = joinOther(QStringLiteral("200"), true);
    // These two join the hub like anyone else and must be dropped by the wall, because of their
    // identities.
    joinOther(QStringLiteral("recorder-1"), false);
    joinOther(QStringLiteral("asr-1"), false);

    // A tile exists before its first picture. Waiting for a frame size makes sure that video has
    // arrived.
    ASSERT_TRUE(
        waitUntil([&] { return tile("200") && tile("200")->videoView().frameSize().isEmpty() == false; }, kWait))
        << wallOrder().join(',').toStdString();
    EXPECT_EQ(wallOrder(), (QStringList {"100", "200"})) << "bots never appear";
    MeetingNativeMemberWallCellView *shown = card("200");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->showsVideo());
    EXPECT_EQ(shown->hostedVideo(), tile("200"));
    // A margin of 8 on three sides and 96 kept free below: the wall is 984 wide and 800 - 8 - 96 =
    // 696 high.
    EXPECT_EQ(stage_.memberWall().geometry(), QRect(8, 8, 1000 - 16, 800 - 8 - 96)) << "the dock strip stays free";
    EXPECT_TRUE(waitUntil([&] { return tilePictureShare(tile("200")->grab().toImage()) > 0.5; }, kWait))
        << "the tile shows decoded frames, not its placeholder";
    EXPECT_FALSE(card("100")->showsVideo()) << "the local person has no camera: an avatar card";
    EXPECT_EQ(stage_.tiles().size(), 1u);

    // A guarded pointer, so the check below can tell a deleted tile from one merely taken off its
    // card.
    const QPointer<MeetingNativeVideoTileView> first = tile("200");
    other.engine().setCamera(false, [](qv::Result<void>) {});
    ASSERT_TRUE(waitUntil([&] { return !tile("200"); }, kWait));
    EXPECT_TRUE(first.isNull()) << "the tile is dropped";
    // The card must outlive the tile: the person is still in the room and falls back to an avatar.
    ASSERT_TRUE(card("200"));
    EXPECT_FALSE(card("200")->showsVideo());
    EXPECT_FALSE(card("200")->avatar().isHidden());

    other.engine().setCamera(true, [](qv::Result<void>) {});
    ASSERT_TRUE(
        waitUntil([&] { return tile("200") && tile("200")->videoView().frameSize().isEmpty() == false; }, kWait));
    EXPECT_TRUE(card("200")->showsVideo()) << "a new tile on the card";
}

TEST_F(MeetingNativeMemberWallStageViewTest, AStandbyRemotePersonShowsAnAvatarTheLocalOneKeepsVideo)
{
    Model &local = joinLocal(true);
    Model &other = joinOther(QStringLiteral("200"), true);
    ASSERT_TRUE(waitUntil([&] { return tile("200") && tile("100"); }, kWait));
    EXPECT_EQ(tile("100")->videoView().mirrorMode(), livekit::VideoView::MirrorMode::Mirror)
        << "the local preview is mirrored";
    EXPECT_EQ(tile("200")->videoView().mirrorMode(), livekit::VideoView::MirrorMode::Auto);

    // Both people publish the same values apart from the role, so the different outcome comes from
    // one being local and the other remote.
    other.engine().publishLocalMetadata(QStringLiteral("participant"), true, true, 1);
    local.engine().publishLocalMetadata(QStringLiteral("host"), true, true, 1);
    ASSERT_TRUE(waitUntil([&] { return !tile("200"); }, kWait)) << "no tile in standby";
    ASSERT_TRUE(card("200"));
    EXPECT_FALSE(card("200")->showsVideo());
    EXPECT_FALSE(card("200")->avatar().isHidden());
    EXPECT_EQ(card("200")->avatar().name(), "主持人") << "the name the hub token gives";
    // The local roster is updated separately from the remote tile's removal. Checking the local
    // tile earlier could pass simply because standby had not taken effect yet.
    waitUntil([&] { return local.roster().selfSnapshot() && local.roster().selfSnapshot()->standby(); }, kWait);
    EXPECT_TRUE(local.roster().selfSnapshot()->standby());
    EXPECT_TRUE(tile("100")) << "the local person in standby still shows video";
    EXPECT_TRUE(card("100")->showsVideo());
}

TEST_F(MeetingNativeMemberWallStageViewTest, TheSameVideoViewMovesWithItsPersonWhenTheSpeakingOrderChanges)
{
    joinLocal();
    joinOther(QStringLiteral("200"), true);
    joinOther(QStringLiteral("300"), true);
    ASSERT_TRUE(waitUntil([&] { return tile("200") && tile("300") && card("200") && card("300"); }, kWait));
    EXPECT_EQ(wallOrder(), (QStringList {"100", "200", "300"})) << "nobody spoke: the earliest arrival first";
    // Remembers the cards by position before the order changes, to show afterwards that the people
    // move and the cards stay.
    MeetingNativeMemberWallCellView *secondCard = card("200");
    MeetingNativeMemberWallCellView *thirdCard = card("300");
    MeetingNativeVideoTileView *view = tile("300");
    EXPECT_EQ(thirdCard->hostedVideo(), view);

    // Person 300 moves ahead of 200 but not ahead of the local host, who keeps the first place.
    ASSERT_TRUE(hub_->setActiveSpeakers({QStringLiteral("300")}).ok());
    ASSERT_TRUE(waitUntil([&] { return wallOrder() == QStringList {"100", "300", "200"}; }, kWait));
    EXPECT_EQ(card("300"), secondCard) << "the speaker moved to the second card";
    // Keeping the same object means the video goes on without a new view. Only its parent changes,
    // from the third card's container to the second's.
    EXPECT_EQ(tile("300"), view) << "the tile is the same object";
    EXPECT_EQ(secondCard->hostedVideo(), view);
    EXPECT_EQ(view->parentWidget(), &secondCard->videoContainer());
    EXPECT_EQ(thirdCard->hostedVideo(), tile("200"));
    EXPECT_EQ(secondCard->frame().borderWidth, 2) << "the speaking ring";
}

TEST_F(MeetingNativeMemberWallStageViewTest, PeopleInJoinOrderWithTheLocalHostFirst)
{
    Model &local = joinLocal();
    // Builds a participant by hand. A missing join time stays unset, and a camera is a local
    // buffer track that is never fed a picture, since its presence alone decides whether there is
    // a tile.
    const auto person = [](const char *identity, std::optional<std::int64_t> joinedAtMs, bool camera = false,
                           bool muted = false) {
        MeetingNativeParticipant p;
        p.identity = QLatin1String(identity);
        p.name = QLatin1String(identity);
        p.joinedAtMs = joinedAtMs;
        if (camera)
            p.cameraTrack =
                livekit::LocalVideoTrack::createBufferTrack("camera", livekit::TrackSource::Camera, {64, 48}, 30);
        p.cameraMuted = muted;
        return p;
    };
    // The local person has the latest time, 5000, so coming first can't be a result of sorting by
    // arrival.
    MeetingNativeParticipant self = person("100", 5000);
    self.isLocal = true;
    // Hands the list straight to the engine's handler, so the checks follow without waiting. The
    // three helper identities have a join time of 10 and would come first among the others if they
    // weren't filtered out. The rest sort as b 1000, d 2000, a 3000, then c without a time.
    local.engine().onParticipants({person("a", 3000, true, true), person("c", std::nullopt), person("b", 1000, true),
                                   person("recorder-1", 10), person("d", 2000), person("screen-b", 10),
                                   person("asr-1", 10), self});
    EXPECT_EQ(wallOrder(), (QStringList {"100", "b", "d", "a", "c"}))
        << "the local host first; then by arrival, a missing join time last; no bots";
    EXPECT_TRUE(tile("b")) << "an unmuted camera gets a tile";
    EXPECT_FALSE(tile("a")) << "a muted camera does not";
    EXPECT_EQ(stage_.tiles().size(), 1u);
    ASSERT_TRUE(card("a"));
    EXPECT_FALSE(card("a")->showsVideo());
    EXPECT_EQ(card("b")->hostedVideo(), tile("b"));
    const auto &people = stage_.memberWall().orderedPeople();
    // isHost was not set on the participant above; the wall's list has to work it out.
    EXPECT_TRUE(people.front().isHost && people.front().isLocal);
    // Nor does `person` set micMuted, and it must still hold a value for each person on the wall.
    for (const auto &p : people)
        EXPECT_TRUE(p.micMuted.has_value()) << "the badge always shows";
}

} // namespace
} // namespace qv::test
