#include "app/Meeting/MeetingNativeRoomModel.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/PowerServices.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/DevServerSession.h"

#include <gtest/gtest.h>

namespace {

using Model = MeetingNativeRoomModel;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
constexpr auto kWait = std::chrono::seconds(30);

bool lists(const Model &model, const QString &identity)
{
    for (const auto &p : model.roster().roster())
        if (p.identity == identity)
            return true;
    return false;
}

// The host and a member of demo meeting 123456789, each with a room model built from the dev
// server's join answer, on the local room server, with the call awake guard on private buses.
class MeetingNativeRoomModelRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qv::test::DBusBuses::shared(); }

    void SetUp() override
    {
        ASSERT_TRUE(qv::test::DBusBuses::shared().running())
            << qv::test::DBusBuses::shared().diagnostics().toStdString();
        ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
        session.emplace(QStringList {QStringLiteral("--livekit-url"), roomServer.url(),
                                     QStringLiteral("--livekit-api-key"), RoomServerProcess::testKeys().apiKey,
                                     QStringLiteral("--livekit-api-secret"),
                                     QString::fromUtf8(RoomServerProcess::testKeys().apiSecret)});
        ASSERT_TRUE(session->listening()) << session->server.output().toStdString();
        devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        livekit::setCaptureDevices(devices);
        errors.start();
    }
    void TearDown() override { livekit::setCaptureDevices(nullptr); }

    std::unique_ptr<Model> modelFor(const QString &phone, const QString &name)
    {
        const QString account = session->login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
            [&](auto d) { session->api->join(kMeetingNo, name, account, d); });
        EXPECT_TRUE(joined && joined->ok() && joined->value().livekit);
        if (!joined || !joined->ok())
            return nullptr;
        return std::make_unique<Model>(
            qv::Services::live(), Model::Backends {*session->api, *errors.reporter, session->defaults}, joined->value(),
            account, name, MeetingNativeVirtualBackground::off, false, false);
    }
    // Leaves for good: the end card, and the engine out of the room.
    static void leave(Model &model)
    {
        model.finish(QStringLiteral("你已离开会议"));
        EXPECT_EQ(model.finalTitle(), "已离开会议");
        EXPECT_TRUE(waitUntil([&] { return model.connectionText() == QStringLiteral("连接已断开"); }, kWait));
    }

    RoomServerProcess roomServer;
    std::optional<DevServerSession> session;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices;
    qv::test::ErrorReporterHarness errors;
};

TEST_F(MeetingNativeRoomModelRoomTest, HostAndMemberSeeEachOtherAndTheMemberLeaves)
{
    qv::test::ScreenSaverFixture screenSaver;
    qv::test::Login1Fixture login1;
    ASSERT_TRUE(screenSaver.registered() && login1.registered());

    auto host = modelFor(DevServerSession::kPhone, QStringLiteral("主持人"));
    auto member = modelFor(DevServerSession::kMemberPhone, QStringLiteral("参会者"));
    ASSERT_TRUE(host && member);
    const QString hostIdentity = host->join().room->identity;
    const QString memberIdentity = member->join().room->identity;
    host->start();
    member->start();
    ASSERT_TRUE(waitUntil([&] { return host->awakeHeld() && member->awakeHeld(); }, kWait))
        << host->finalText().toStdString() << member->finalText().toStdString() << roomServer.output().toStdString();
    EXPECT_EQ(host->phase(), Model::Phase::inRoom);
    EXPECT_EQ(member->phase(), Model::Phase::inRoom);

    ASSERT_TRUE(waitUntil([&] { return lists(*host, memberIdentity) && lists(*member, hostIdentity); }, kWait));
    EXPECT_EQ(host->roster().onlineCount(), 2);
    EXPECT_EQ(member->roster().onlineCount(), 2);
    EXPECT_TRUE(host->roster().roster().front().isLocal) << "the host first: its role ranks highest";
    EXPECT_EQ(member->roster().roleOf(member->roster().roster().front()), "host");
    EXPECT_TRUE(waitUntil([&] { return screenSaver.inhibits().size() == 1; }, kWait));
    EXPECT_EQ(screenSaver.held(), 1u) << "two calls of one process share one inhibit";

    leave(*member);
    EXPECT_TRUE(waitUntil([&] { return !lists(*host, memberIdentity); }, kWait))
        << "the host's roster drops the member";
    EXPECT_EQ(host->roster().onlineCount(), 1);
    EXPECT_EQ(screenSaver.held(), 1u) << "the host still holds it";
    EXPECT_TRUE(screenSaver.uninhibits().empty());

    leave(*host);
    EXPECT_TRUE(waitUntil([&] { return screenSaver.held() == 0; }, kWait));
    EXPECT_EQ(screenSaver.inhibits().size(), 1u);
    EXPECT_EQ(screenSaver.uninhibits().size(), 1u);
    host->dismiss();
    member->dismiss();
}

} // namespace
