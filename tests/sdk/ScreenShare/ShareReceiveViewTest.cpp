/*
 * Checks how a receive view fits, crops, replaces and clears its picture, first by grabbing the
 * widget into an image and then by reading pixels back from an X screen. The on-screen test has
 * two halves: the parent starts an X display and launches its own binary again, and the child,
 * which finds an environment variable set, decodes a stream into a shown window. The parent then
 * judges the child by its exit code and its printed summary.
 */
#include "sdk/ScreenShare/ShareReceiveView.h"

#include "sdk/ScreenShare/ScreenShareConfig.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/ScreenShare/ReceiverHarness.h"
#include "tests/sdk/ScreenShare/TestEncodes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Quorvane::ShareReceiveView;

// Marks the child process. Without it in the child's environment, the child would take the
// parent's path and launch yet another child.
constexpr char kOnScreenVariable[] = "QUORVANE_TEST_RECEIVE_VIEW_ON_X";

QColor at(ShareReceiveView &view, QPointF point)
{
    return view.grab().toImage().pixelColor(point.toPoint());
}

TEST(ShareReceiveViewTest, FitsThePictureWithItsAspectBetweenBlackBars)
{
    ShareReceiveView view;
    view.resize(400, 200);
    view.setPicture(qv::test::testCard({160, 96}));
    const QRectF fitted = view.pictureRect();
    // The height is the tighter limit: 200/96 is about 2.08 while 400/160 is 2.5. The picture
    // becomes about 333.3 wide, which leaves about 33.3 of black on either side, so the samples at
    // x = 10 and x = 390 fall inside the bars.
    EXPECT_NEAR(fitted.width(), 200 * 160.0 / 96, 0.01);
    EXPECT_EQ(fitted.height(), 200);
    EXPECT_NEAR(fitted.center().x(), 200, 0.01);
    const QImage shown = view.grab().toImage();
    EXPECT_TRUE(qv::test::showsTestCard(shown, fitted.toRect()));
    EXPECT_EQ(shown.pixelColor(10, 100), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(390, 100), QColor(Qt::black));
}

TEST(ShareReceiveViewTest, TheContentsRectangleCropsThePicture)
{
    ShareReceiveView view;
    view.resize(320, 192);
    view.setPicture(qv::test::testCard({160, 96}));
    // The rectangle is in fractions of the picture, not pixels. This one selects 80x48 of the
    // 160x96 card, which keeps the 5:3 shape of the 320x192 view, so the crop fills it without
    // bars.
    view.setContentsRect(QRectF(0.5, 0, 0.5, 0.5)); // the green quadrant
    const QRectF fitted = view.pictureRect();
    EXPECT_EQ(fitted, QRectF(0, 0, 320, 192));
    // The corner samples stay 20 pixels inside, away from edges that scaling may blend. The centre
    // is the telling one: if the crop were ignored, the quadrants would meet there.
    for (const QPointF p :
         {fitted.topLeft() + QPointF(20, 20), fitted.center(), fitted.bottomRight() - QPointF(20, 20)})
        EXPECT_EQ(at(view, p), QColor(30, 200, 40)) << p.x() << "," << p.y();
    view.setContentsRect(QRectF(2, 2, 1, 1)); // outside the picture: the whole picture again
    EXPECT_EQ(view.contentsRect(), QRectF(0, 0, 1, 1));
}

TEST(ShareReceiveViewTest, ANewPictureReplacesTheOldAndClearingBlanksAtOnce)
{
    ShareReceiveView view;
    view.resize(160, 96);
    view.setPicture(qv::test::testCard({160, 96}));
    QImage white(80, 48, QImage::Format_RGB32);
    white.fill(Qt::white);
    view.setPicture(white);
    // The 80x48 picture has to be scaled by 2 to cover the view. Sampling near two opposite
    // corners shows that nothing of the larger old card is left around it.
    EXPECT_EQ(at(view, {10, 10}), QColor(Qt::white));
    EXPECT_EQ(at(view, {150, 90}), QColor(Qt::white));
    view.clearPicture();
    EXPECT_FALSE(view.hasPicture());
    EXPECT_TRUE(view.pictureRect().isEmpty());
    EXPECT_EQ(at(view, {80, 48}), QColor(Qt::black));
}

// What the X server shows of the view, read back from the screen.
QImage onScreen(const ShareReceiveView &view)
{
    const QPoint at = view.mapToGlobal(QPoint(0, 0));
    // Window 0 means the whole screen, so the position has to be global. This reads what the
    // screen displays, where grabbing the widget would merely render it again.
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), view.width(), view.height()).toImage();
}

// Runs in a child of the test binary on Xvfb: a receiver decodes a test card into its view, shown
// as a window, and the screen is read back.
void showPicturesOnScreen()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto transport = std::make_shared<qv::test::ScriptedTransport>();
    auto share = qv::test::ReceivingShare::make(qv::SystemClock::shared(), qv::QtScheduler::shared());
    std::unique_ptr<ShareReceiveView> view(share->receiver->createReceiveView());
    view->setWindowFlag(Qt::FramelessWindowHint);
    view->resize(480, 180);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    share->start(Quorvane::ScreenShareConfig(QStringLiteral("room-x"), Quorvane::ScreenShareRole::receiver, transport));
    // The same card fills all three frames, so the check below holds whichever of them is on
    // screen.
    for (const auto &unit :
         qv::test::encodeWith({.width = 320, .height = 180, .frames = 3, .card = qv::test::testCard({320, 180})}))
        transport->frame(unit.annexB);
    const QRect fitted(80, 0, 320, 180); // 16:9 in 480x180: black bars of 80 on either side
    ASSERT_TRUE(qv::test::waitUntil([&] { return qv::test::showsTestCard(onScreen(*view), fitted); }, 10s));
    const QImage shown = onScreen(*view);
    EXPECT_EQ(shown.pixelColor(40, 90), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(440, 90), QColor(Qt::black));

    view->setContentsRect(QRectF(0, 0.5, 0.5, 0.5)); // the blue quadrant, zoomed to fill the fitted area
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            // The point is the centre of the fitted area. Coding is lossy, so blue may be anything
            // from 171 to 249, with red and green below 80, instead of one exact colour.
            const QColor c = onScreen(*view).pixelColor(240, 90);
            return std::abs(c.blue() - 210) < 40 && c.red() < 80 && c.green() < 80;
        },
        5s));

    // Stopped first, so that no unit still waiting to be decoded can show after the clear.
    share->stop();
    share->clearRemoteShare();
    EXPECT_TRUE(qv::test::waitUntil([&] { return onScreen(*view).pixelColor(240, 90) == QColor(Qt::black); }, 5s));
}

TEST(ShareReceiveViewOnXTest, TheScreenShowsTheDecodedPictureFittedCroppedAndCleared)
{
    if (qEnvironmentVariableIsSet(kOnScreenVariable))
        return showPicturesOnScreen();
    qv::test::XDisplay display(QSize(1024, 768));
    ASSERT_TRUE(display.running());
    auto environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QString::fromLatin1(kOnScreenVariable), QStringLiteral("1"));
    // The filter repeats this test's full name, so renaming the test means changing the string
    // too.
    qv::test::ChildProcess child(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral(
            "--gtest_filter=ShareReceiveViewOnXTest.TheScreenShowsTheDecodedPictureFittedCroppedAndCleared")},
        environment);
    ASSERT_TRUE(child.started());
    // No value means the child did not exit within the minute, which leaves ample room for its own
    // waits of 10, 5 and 5 seconds.
    const auto code = child.waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << child.output().toStdString();
    EXPECT_EQ(*code, 0) << child.output().toStdString();
    // A run whose filter matches no test can also exit with 0, so the summary line is needed to
    // prove that one test really ran.
    EXPECT_TRUE(child.output().contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output().toStdString();
}

} // namespace
