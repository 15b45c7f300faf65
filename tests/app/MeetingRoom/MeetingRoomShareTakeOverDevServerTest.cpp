// Taking the stage from a sharing member, against the dev server and the local room server: the
// demo member shares a (synthetic) display from a room model of this process, the demo host's room
// window offers "打断并共享", and the source menu opens only once the dev server has answered the
// interrupt (its process is held stopped meanwhile); the dev server's interrupt ends the member's
// share.
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/app/MeetingRoom/RoomCardAnswers.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/ScriptedPermissionGate.h"
#include "tests/fixtures/Wait.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <csignal>

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Model = MeetingNativeRoomModel;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
// The upper bound for steps that cross processes: joining, publishing a share and hearing that it
// ended.
constexpr auto kWait = 30s;

class MeetingRoomShareTakeOverDevServerTest : public ::testing::Test {
protected:
    // The buses are shared by the whole suite; SetUp then checks, before each test, that they are
    // running.
    static void SetUpTestSuite() { DBusBuses::shared(); }

    // The order matters: the dev server takes the room server's URL as a start argument, so the
    // room server has to be running first.
    void SetUp() override
    {
        ASSERT_TRUE(DBusBuses::shared().running()) << DBusBuses::shared().diagnostics().toStdString();
        ASSERT_TRUE(rooms.running()) << rooms.output().toStdString();
        session.emplace(DevServerSession::liveKitArguments(rooms.url()));
        ASSERT_TRUE(session->listening()) << session->server.output().toStdString();
        // Display 7 is the one the member shares below; the id passed to startShare has to match
        // it.
        devices->setDisplays(
            {{livekit::ScreenCaptureSource::Kind::Display, 7, QStringLiteral("main"), QRect(0, 0, 1280, 720), 0}});
        // This replaces the capture devices for the whole process, so TearDown has to put the
        // default back with nullptr.
        livekit::setCaptureDevices(devices);
        errors.start();
    }
    // GoogleTest runs this even after a failed assertion in SetUp or the test, so member and host
    // may still be null.
    void TearDown() override
    {
        if (member)
            member->dismiss();
        if (host)
            host->window().close();
        // The predicate never holds, so the full 200 ms pass between asking both sides to leave
        // and destroying them.
        waitUntil([] { return false; }, 200ms);
        // Both were built over the session's API and defaults and the reporter, so they go while
        // those members still exist.
        host.reset();
        member.reset();
        livekit::setCaptureDevices(nullptr);
    }

    // Logs in by phone, then joins the fixed meeting under that account. The token comes back
    // through the out parameter even when the join fails; the result is empty on a timeout, an
    // error or an answer without LiveKit credentials.
    std::optional<MeetingNative::JoinData> join(const QString &phone, const QString &name, QString &token)
    {
        token = session->login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
            [&](auto done) { session->api->join(kMeetingNo, name, token, done); });
        if (!joined || !joined->ok() || !joined->value().livekit)
            return std::nullopt;
        return joined->value();
    }

    // Members are destroyed in reverse order, so host and member go before the session and servers
    // they use. The session is optional because it can only be built once the room server's URL is
    // known.
    RoomServerProcess rooms;
    std::optional<DevServerSession> session;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices =
        std::make_shared<livekit::SyntheticCaptureDevices>(QtScheduler::shared());
    ErrorReporterHarness errors;
    std::unique_ptr<Model> member;
    std::unique_ptr<MeetingNativeRoomWindowController> host;
};

TEST_F(MeetingRoomShareTakeOverDevServerTest, TheMenuOpensOnceTheServerHasAnsweredAndTheMembersShareEnds)
{
    QString memberToken, hostToken;
    const auto memberJoin = join(DevServerSession::kMemberPhone, QStringLiteral("演示参会人"), memberToken);
    const auto hostJoin = join(DevServerSession::kPhone, QStringLiteral("演示用户"), hostToken);
    // Both joins are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(memberJoin && hostJoin) << session->server.output().toStdString();
    const Model::Backends backends {*session->api, *errors.reporter, session->defaults};
    member = std::make_unique<Model>(Services::live(), backends, *memberJoin, memberToken, QStringLiteral("演示参会人"),
                                     MeetingNativeVirtualBackground::off, false, false);
    QStringList memberNotices;
    // Set before start(), so that no notice from the session's first moments is missed.
    member->onNotice = [&](const QString &text) { memberNotices << text; };
    member->start();
    ASSERT_TRUE(waitUntil([&] { return member->joined(); }, kWait)) << member->finalText().toStdString();
    member->share().startShare({MeetingScreenSource::Kind::display, 7, QStringLiteral("整个屏幕(主显示器)")});
    // The share has to be running before the host's window opens, since the test is about taking
    // over an existing one.
    ASSERT_TRUE(waitUntil([&] { return member->localSharing(); }, kWait));

    host = std::make_unique<MeetingNativeRoomWindowController>(Services::live(), backends, *hostJoin, hostToken,
                                                               QStringLiteral("演示用户"),
                                                               MeetingNativeVirtualBackground::off, false, false);
    host->showWindow();
    MeetingNativeRoomViewController &room = host->roomViewController();
    auto screen = std::make_shared<FakeScreenCapturer>();
    // The host's own list of sources holds just this display, which is why the menu is later
    // expected to have exactly one entry.
    screen->setContent(capture::ShareableContent {{{7, QStringLiteral("main"), QRect(0, 0, 1280, 720)}}, {}, 7});
    auto permissions = std::make_shared<ScriptedPermissionGate>();
    permissions->setState(window::Permission::screenCapture, window::PermissionState::authorized);
    // The gates have to be in place before onShare(), so that the host's sharing asks the fake
    // capturer and the scripted permission, not the real desktop.
    room.share().setGates({screen, permissions, [] {}});
    // Without a share visible to the host, onShare() would have nobody to interrupt.
    ASSERT_TRUE(waitUntil([&] { return room.model().activeScreenIdentity().has_value(); }, kWait))
        << "the host sees the member's share";

    room.onShare();
    MeetingNativeSheetWindow *card = nullptr;
    // The predicate also stores the card it finds, for the press further down.
    ASSERT_TRUE(waitUntil([&] { return (card = shownCard()) != nullptr; })) << "the take-over card";
    QStringList items;
    // Armed before the button is pressed; `items` stays empty until a menu opens, and so serves as
    // the sign that one did.
    pickFromNextMenu(QString(), &items, 3000);
    // The dev server holds its answer while its process is stopped.
    const pid_t server = pid_t(session->server.processId());
    // A stopped process keeps its connections open but answers nothing, so the interrupt stays
    // pending and does not fail.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // If an assertion below returns early, the guard still lets the server run again.
    auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
    ASSERT_TRUE(press(*card, QStringLiteral("打断并共享")));
    // This is expected to time out, so it always costs the full 1.5 seconds when the test passes.
    EXPECT_FALSE(waitUntil([&] { return !items.isEmpty(); }, 1500ms)) << "no menu before the answer";
    EXPECT_TRUE(member->localSharing());
    // The guard is dropped first so that the signal is sent once, by the call whose result is
    // checked.
    resume.dismiss();
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    EXPECT_TRUE(waitUntil([&] { return !items.isEmpty(); }, kWait)) << "the menu once the server has answered";
    EXPECT_EQ(items, QStringList {QStringLiteral("整个屏幕(主显示器)")});
    EXPECT_TRUE(waitUntil([&] { return !member->localSharing(); }, kWait)) << "the interrupt ends the member's share";
    // Checked without a wait, so the notice has to have come by the time the share is seen to end.
    EXPECT_TRUE(memberNotices.contains(QStringLiteral("你的屏幕共享已被其他参会人打断")));
    EXPECT_TRUE(waitUntil([&] { return !room.model().activeScreenIdentity().has_value(); }, kWait));
}

} // namespace
} // namespace qv::test
