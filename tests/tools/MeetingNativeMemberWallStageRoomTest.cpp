/*
 * Follows one peer's camera from the room server through the host's room model to the picture on
 * its card, and then checks that the card goes when the peer leaves. The model reports its changes
 * through onChange, which configures the stage from the model; the test only looks at the stage's
 * cells and tiles. The end has an order too: finish the call, wait until the connection is down,
 * then dismiss the model.
 */
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeMemberWallCellView.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/app/RoomViews/TilePicture.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

using Model = MeetingNativeRoomModel;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
const QString kRoom = QStringLiteral("meeting-123456789");
constexpr auto kWait = std::chrono::seconds(60);

// The host's room model in demo meeting 123456789, joined through the dev server on the local room
// server, with the stage wall the room window would show; a livekit-client peer in a browser.
TEST(MeetingNativeMemberWallStageRoomTest, APeersCameraPlaysOnItsCardAndLeavingRemovesTheCard)
{
    RoomServerProcess roomServer;
    ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    auto devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
    livekit::setCaptureDevices(devices);
    // The model is given this harness's reporter and the session's API, so both are declared
    // before it and outlive it.
    qv::test::ErrorReporterHarness errors;
    errors.start();

    const QString account = session.login(DevServerSession::kPhone);
    const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
        [&](auto d) { session.api->join(kMeetingNo, QStringLiteral("主持人"), account, d); });
    ASSERT_TRUE(joined && joined->ok() && joined->value().livekit);
    Model model(qv::Services::live(), Model::Backends {*session.api, *errors.reporter, session.defaults},
                joined->value(), account, QStringLiteral("主持人"), MeetingNativeVirtualBackground::off, false, false);
    MeetingNativeMemberWallStageView stage;
    stage.resize(1000, 760);
    stage.show();
    // Set before start() so that the changes made while joining reach the stage as well.
    model.onChange = [&] { stage.configure(model); };
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.joined(); }, kWait)) << model.finalText().toStdString();

    JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(roomServer.url(), roomServer.joinToken(kRoom, "js-peer")))
        << peer.diagnostics().toStdString();
    // Published with the default options, which give the 640 by 480 checked below.
    ASSERT_TRUE(peer.publishCameraAndWait({})) << peer.diagnostics().toStdString();

    // Searches the wall again at each call, since configure() may change which cell hosts whom. A
    // hidden cell does not count even if it still names the peer.
    const auto card = [&]() -> MeetingNativeMemberWallCellView * {
        for (auto *cell : stage.memberWall().cells())
            if (!cell->isHidden() && cell->hostedIdentity() == QStringLiteral("js-peer"))
                return cell;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto *tile = stage.tile(QStringLiteral("js-peer"));
            return tile && !tile->videoView().frameSize().isEmpty() && card() && card()->showsVideo();
        },
        kWait))
        << roomServer.output().toStdString();
    // The card hosts the stage's own tile for the peer, not a second one.
    EXPECT_EQ(card()->hostedVideo(), stage.tile(QStringLiteral("js-peer")));
    EXPECT_EQ(stage.tile(QStringLiteral("js-peer"))->videoView().frameSize(), QSize(640, 480));
    // A known frame size does not mean that anything was painted, so the tile is grabbed and more
    // than half of it must be picture.
    EXPECT_TRUE(waitUntil(
        [&] { return qv::test::tilePictureShare(stage.tile(QStringLiteral("js-peer"))->grab().toImage()) > 0.5; },
        kWait))
        << "the card shows the peer's decoded picture";

    peer.leave();
    ASSERT_TRUE(waitUntil([&] { return !card(); }, kWait)) << "leaving removes the card";
    EXPECT_EQ(stage.tile(QStringLiteral("js-peer")), nullptr);
    EXPECT_EQ(stage.memberWall().orderedPeople().size(), 1u) << "the host alone";

    // The room is left in the background after finish(); the connection text tells when that is
    // done.
    model.finish(QStringLiteral("你已离开会议"));
    EXPECT_TRUE(waitUntil([&] { return model.connectionText() == QStringLiteral("连接已断开"); }, kWait));
    model.dismiss();
    livekit::setCaptureDevices(nullptr);
}

} // namespace
