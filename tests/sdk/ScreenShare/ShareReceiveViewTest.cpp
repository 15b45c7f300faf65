#include "sdk/ScreenShare/ShareReceiveView.h"

#include "tests/sdk/ScreenShare/ReceiverHarness.h"

#include <gtest/gtest.h>

namespace {

using Quorvane::ShareReceiveView;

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
    view.setContentsRect(QRectF(0.5, 0, 0.5, 0.5)); // the green quadrant
    const QRectF fitted = view.pictureRect();
    EXPECT_EQ(fitted, QRectF(0, 0, 320, 192));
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
    EXPECT_EQ(at(view, {10, 10}), QColor(Qt::white));
    EXPECT_EQ(at(view, {150, 90}), QColor(Qt::white));
    view.clearPicture();
    EXPECT_FALSE(view.hasPicture());
    EXPECT_TRUE(view.pictureRect().isEmpty());
    EXPECT_EQ(at(view, {80, 48}), QColor(Qt::black));
}

} // namespace
