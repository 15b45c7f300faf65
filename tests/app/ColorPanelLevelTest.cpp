/*
 * Checks that a colour dialog is lifted above the application's other windows once it becomes
 * active, while an ordinary window keeps its level. The keep-above call comes first, before either
 * window exists.
 */
#include "app/ColorPanelLevel.h"

#include "platform/capture/CaptureExclusion.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int level(const QWidget &window)
{
    // A window that was never given the property reads as 0, the value expected of the untouched
    // line edit.
    return window.property("quorvaneWindowLevel").toInt();
}

TEST(ColorPanelLevelTest, AColourPanelThatBecomesActiveIsLiftedAboveTheOtherWindows)
{
    quorvaneKeepColorPanelsAbove();
    QLineEdit other;
    other.show();
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    QColorDialog panel;
    // Keeps the panel a Qt-drawn window, whose flags can be read here.
    panel.setOption(QColorDialog::DontUseNativeDialog);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // Lets work queued by the activation run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(level(panel), kColorPanelWindowLevel);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.isVisible()); // still shown after its flags changed
    // Recorded against its native window for the screen capture.
    EXPECT_EQ(qv::capture::recordedWindowLevel(std::uint32_t(panel.winId())), kColorPanelWindowLevel);
    EXPECT_EQ(level(other), 0);
    EXPECT_FALSE(other.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

} // namespace
