#include "app/Shared/InClassDock.h"

#include "tests/app/PixelProbe.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using InClassTokens::ControlSize;

// A light stage, so the shadow shows, with a dock bar of 300 x 78 on it.
struct Stage {
    QWidget stage;
    InClassDockBackgroundView *dock = new InClassDockBackgroundView(&stage);

    explicit Stage(InClassDock::Variant variant)
    {
        stage.setAutoFillBackground(true);
        QPalette palette = stage.palette();
        palette.setColor(QPalette::Window, InClassTokens::shell());
        stage.setPalette(palette);
        stage.resize(500, 300);
        EXPECT_EQ(&InClassDock::style(*dock, ControlSize::dock, variant), dock);
        dock->setShowsShadowPath(true);
        dock->setGeometry(100, 60, 300, 78);
        stage.show();
        QCoreApplication::processEvents();
    }
};

TEST(InClassDockTest, GlassDockIsARoundedBarWithASoftShadowBelow)
{
    Stage glass(InClassDock::Variant::glass);
    const QImage image = renderWidget(glass.stage);
    const QColor stage = InClassTokens::shell();
    // The shadow shows through the translucent fill, darkening it slightly.
    const QColor centre = image.pixelColor(250, 99);
    const QColor shaded = over(withAlpha(Qt::black, 0.55), stage);
    EXPECT_TRUE(closeTo(centre, over(InClassTokens::glass(), shaded), 3)) << centre.name().toStdString();
    // Corners are rounded by half the bar's height: the bar's own corner pixel is not filled.
    EXPECT_GT(image.pixelColor(101, 61).value(), 150);
    // The shadow falls below the bar, darker near it, and fades out.
    const QColor under = image.pixelColor(250, 60 + 78 + 10);
    const QColor far = image.pixelColor(250, 299);
    EXPECT_LT(under.value(), stage.value() - 40);
    EXPECT_LT(under.value(), far.value());
    EXPECT_GT(image.pixelColor(250, 60 + 78 + 10).value(), image.pixelColor(250, 60 + 78 + 2).value());
    // It spreads less above the bar, which it is offset away from.
    EXPECT_GT(image.pixelColor(250, 60 - 10).value(), under.value());
}

TEST(InClassDockTest, SolidDockHasItsOwnFillAndNoShadow)
{
    Stage solid(InClassDock::Variant::solid);
    const QImage image = renderWidget(solid.stage);
    EXPECT_TRUE(closeTo(image.pixelColor(250, 99), over(withAlpha(QColor(0x0A1A29), 0.92), InClassTokens::shell()), 2));
    EXPECT_TRUE(closeTo(image.pixelColor(250, 60 + 78 + 10), InClassTokens::shell(), 0));
    EXPECT_EQ(solid.dock->dockStyle().box.radius, 39);
}

TEST(InClassDockTest, ShadowPathFollowsTheBoundsUnlessTheyAreDegenerate)
{
    InClassDockBackgroundView view;
    for (const QSize size : {QSize(1, 40), QSize(300, 1)}) {
        view.resize(size);
        InClassDock::updateShadowPath(view);
        EXPECT_TRUE(view.shadowPath().isEmpty()) << size.width() << "x" << size.height();
    }
    view.resize(600, 78);
    InClassDock::updateShadowPath(view);
    const QPainterPath wide = view.shadowPath();
    EXPECT_EQ(wide.boundingRect(), QRectF(0, 0, 600, 78));
    // Corner radius 39: a point 39 in from the corner lies on the arc's centre line.
    EXPECT_FALSE(wide.contains(QPointF(10, 10)));
    EXPECT_TRUE(wide.contains(QPointF(39, 1)));
    EXPECT_TRUE(wide.contains(QPointF(1, 39)));
    view.resize(1, 1);
    InClassDock::updateShadowPath(view);
    EXPECT_EQ(view.shadowPath(), wide);

    // Narrower than tall, the radius keeps within half the width.
    view.resize(40, 100);
    InClassDock::updateShadowPath(view);
    EXPECT_TRUE(view.shadowPath().contains(QPointF(20, 1)));
    EXPECT_FALSE(view.shadowPath().contains(QPointF(3, 3)));
}

TEST(InClassDockTest, LayoutRefreshesTheShadowPathOnlyWhenAsked)
{
    InClassDockBackgroundView view;
    view.resize(200, 60);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.shadowPath().isEmpty());
    view.setShowsShadowPath(true);
    view.resize(300, 60);
    EXPECT_EQ(view.shadowPath().boundingRect(), QRectF(0, 0, 300, 60));
}

} // namespace
