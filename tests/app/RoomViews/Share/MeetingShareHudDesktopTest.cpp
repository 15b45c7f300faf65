// The share HUD on a real X server with openbox, with and without xcompmgr: centred 10 points
// below the top of the screen at level 1001 and left out of capture; its clear corners show the
// window beneath where a compositing manager runs, and its own base colour (never black) where
// none does. One window per share; a new one after the share bar was hidden.
#include "tests/app/PixelProbe.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/XDisplay.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

class MeetingShareHudDesktopTest : public ::testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(MeetingShareHudDesktopTest, TheHudSitsAtTheTopOfTheScreenAndItsCornersFollowTheCompositor)
{
    const bool composited = GetParam() == XDisplay::Compositing::xcompmgr;
    XDisplay display(QSize(1280, 720), GetParam());
    ASSERT_TRUE(display.running());
    const QString shot = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/share-hud-%1.png")
                             .arg(composited ? QStringLiteral("xcompmgr") : QStringLiteral("opaque"));
    QFile::remove(shot);
    ChildProcess hud(QStringLiteral(QUORVANE_SHARE_HUD), {shot},
                     display.environment(QProcessEnvironment::systemEnvironment()));
    const auto placed = hud.waitForLine(
        QRegularExpression(QStringLiteral("^hud (-?\\d+) (-?\\d+) (\\d+) (\\d+) level (\\d+) leftout (\\d)$")));
    ASSERT_TRUE(placed) << hud.output().toStdString();
    const QRect frame(placed->captured(1).toInt(), placed->captured(2).toInt(), placed->captured(3).toInt(),
                      placed->captured(4).toInt());
    EXPECT_NEAR(frame.x() + frame.width() / 2.0, 640, 1) << "centred";
    EXPECT_EQ(frame.y(), 10) << "10 below the top of the usable area";
    EXPECT_EQ(placed->captured(5).toInt(), 1001);
    EXPECT_EQ(placed->captured(6), QStringLiteral("1")) << "left out of screen capture";
    ASSERT_TRUE(hud.waitForLine(QRegularExpression(QStringLiteral("^shot$"))));
    EXPECT_TRUE(hud.waitForLine(QRegularExpression(QStringLiteral("^rebuilt 1$")))) << hud.output().toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    const QColor corner = image.pixelColor(frame.topLeft() + QPoint(1, 1));
    const QColor base = QColor::fromRgbF(0.04, 0.04, 0.04);
    if (composited)
        EXPECT_TRUE(closeTo(corner, Qt::magenta, 8)) << corner.name().toStdString() << ": the window beneath";
    else
        EXPECT_TRUE(closeTo(corner, base, 3)) << corner.name().toStdString() << ": the base colour, not black";
    // Inside, between the labels, the HUD's fill: over magenta where composited.
    const QColor inside = image.pixelColor(frame.x() + 6, frame.center().y());
    if (composited)
        EXPECT_TRUE(closeTo(inside, over(QColor::fromRgbF(0.04, 0.04, 0.04, 0.72), Qt::magenta), 10))
            << inside.name().toStdString();
    else
        EXPECT_TRUE(closeTo(inside, over(QColor::fromRgbF(0.04, 0.04, 0.04, 0.72), base), 4))
            << inside.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, MeetingShareHudDesktopTest,
                         ::testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr));

} // namespace
