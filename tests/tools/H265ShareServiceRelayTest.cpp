/*
 * Runs a whole screen share between two services, from captured X display to painted widget. Two
 * users log in and join one class; its room id ties sender and receiver together, while each
 * connects with its own room token over its own transport to the same relay. The receiver starts
 * first and must report its connection before the sender starts. Progress is then read from the
 * receiver's recorded delegate lines and from what its view paints, and the sender's stop has to
 * travel the same way back to an empty view.
 */
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "sdk/ScreenShare/WsScreenShareTransport.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/ScreenShare/ReceiverHarness.h"
#include "tests/sdk/ScreenShare/ShareSenderFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using Quorvane::ScreenShareRole;
using Quorvane::WsScreenShareTransport;
using qv::test::awaitCompletion;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

// The display, the windows, the view and the share all take this size, so the picture should
// arrive unscaled.
constexpr QSize kScreen(640, 360);

// The test card's four quadrants as frameless windows tiling the whole display.
std::vector<qv::test::ColorWindows::Window> testCardWindows()
{
    // At 2 by 2 each quadrant of the card is a single pixel, so one pixelColor call gives its
    // colour.
    const QImage card = qv::test::testCard(QSize(2, 2));
    // 320 and 180 here: the white window, for example, starts at (320, 180) and ends at the
    // display's corner.
    const int w = kScreen.width() / 2, h = kScreen.height() / 2;
    return {{QStringLiteral("Card red"), card.pixelColor(0, 0), QRect(0, 0, w, h)},
            {QStringLiteral("Card green"), card.pixelColor(1, 0), QRect(w, 0, w, h)},
            {QStringLiteral("Card blue"), card.pixelColor(0, 1), QRect(0, h, w, h)},
            {QStringLiteral("Card white"), card.pixelColor(1, 1), QRect(w, h, w, h)}};
}

// Two share services through the dev server's relay on a real X display: the sender's screen
// shows the test card, the receiver's view shows it too, and the sender's stop clears the view.
TEST(H265ShareServiceRelayTest, TheReceiversViewShowsTheSendersScreenUntilTheShareEnds)
{
    qv::test::XDisplay display(kScreen);
    ASSERT_TRUE(display.running());
    qv::test::ColorWindows windows(display, testCardWindows(), std::nullopt, qv::test::ColorWindows::Frames::frameless);
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    qv::test::DevServerSession session;
    ASSERT_TRUE(session.listening() && !session.relay.isEmpty()) << session.server.output().toStdString();
    const auto seat = [&](const QString &token) {
        const auto join = awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { session.api->joinClass(QStringLiteral("987654321"), QString(), token, d); });
        // A join that timed out or failed becomes empty data, which for the host the room token
        // check below turns into a test failure.
        return join && join->ok() ? join->value() : MeetingNative::ClassJoinData {};
    };
    const auto host = seat(session.login());
    const auto participant = seat(session.login(qv::test::DevServerSession::kStudentPhone));
    ASSERT_FALSE(host.roomToken.isEmpty());

    auto receiver = std::make_shared<H265ScreenShareService>();
    auto watcher = std::make_shared<qv::test::RecordingReceiverDelegate>();
    receiver->setDelegate(watcher);
    std::unique_ptr<Quorvane::ShareReceiveView> view(
        qobject_cast<Quorvane::ShareReceiveView *>(receiver->createReceiveView()));
    // The cast gives null if the service made another kind of view.
    ASSERT_NE(view, nullptr);
    view->resize(kScreen);
    Quorvane::ScreenShareConfig watch(host.roomId, ScreenShareRole::receiver,
                                      WsScreenShareTransport::create(session.relay));
    watch.roomToken = participant.roomToken;
    receiver->start(watch);
    ASSERT_TRUE(waitUntil([&] { return watcher->count("connect") == 1; })) << watcher->lines().join('\n').toStdString();
    EXPECT_TRUE(receiver->running());

    auto sender = qv::test::liveShareServiceOn(display.name());
    auto sharer = std::make_shared<qv::test::RecordingShareDelegate>();
    sender->setDelegate(sharer);
    Quorvane::ScreenShareConfig share(host.roomId, ScreenShareRole::sender,
                                      WsScreenShareTransport::create(session.relay));
    // The receiver is never given this id, so seeing it in its delegate's lines shows that the
    // announcement came from this sender.
    share.sessionId = QStringLiteral("share-card");
    share.roomToken = host.roomToken;
    share.width = kScreen.width();
    share.height = kScreen.height();
    // Equal limits pin the rate at 10 frames a second.
    share.minFrameRate = 10;
    share.maxFrameRate = 10;
    share.shareAudio = false;
    sender->start(share);

    ASSERT_TRUE(waitUntil([&] { return watcher->count("started share-card") == 1; }, 10s))
        << watcher->lines().join('\n').toStdString();
    // Grabs the widget itself, so painting is tested as well as decoding; without a picture
    // nothing is grabbed.
    const auto showsCard = [&] {
        return view->hasPicture() && qv::test::showsTestCard(view->grab().toImage(), view->pictureRect().toRect());
    };
    // A plain if instead of an assertion leaves room to save the view's last state before FAIL
    // ends the test.
    if (!waitUntil(showsCard, 15s)) {
        const QString picture = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/h265-relay-receiver-view.png");
        view->grab().save(picture);
        FAIL() << "pictures shown: " << view->picturesShown() << ", the last in " << picture.toStdString();
    }
    EXPECT_EQ(view->picture().size(), kScreen);

    sender->stop();
    ASSERT_TRUE(waitUntil([&] { return watcher->count("ended share-card") == 1; }, 10s))
        << watcher->lines().join('\n').toStdString();
    // Waited for separately, as the delegate's line alone doesn't prove that the view has dropped
    // its picture.
    ASSERT_TRUE(waitUntil([&] { return !view->hasPicture(); }));
    // (160, 90) is the middle of the red quadrant, so black there means the card is no longer
    // painted.
    EXPECT_EQ(view->grab().toImage().pixelColor(kScreen.width() / 4, kScreen.height() / 4), QColor(Qt::black));
    receiver->stop();
    EXPECT_FALSE(receiver->running());
    // Checked last to cover the whole run, including both stops.
    EXPECT_EQ(watcher->count("error"), 0) << watcher->lines().join('\n').toStdString();
}

} // namespace
