// The class-info HUD's labels, colours, empty-room pulse and notice timing on virtual time.
#include "app/Classroom/ClassInfoHudView.h"

#include "tests/fixtures/VirtualTime.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// WindowText is the palette role a QLabel draws its text with.
QColor colour(const QLabel &label)
{
    return label.palette().color(QPalette::WindowText);
}

TEST(ClassInfoHudViewTest, TheLabelsColoursAndPulseFollowTheCountAndTheCountdown)
{
    // One HUD goes through all the cases in turn, so each case also tests the change from the one
    // before. The second must stop the pulse the first started, and the fourth must start it
    // again.
    qv::test::VirtualTime time;
    ClassInfoHudView hud(time);
    const ClassInfoHudStyle &st = classInfoHud();
    // Without a countdown its label is hidden and its colour is not compared, which is why the
    // first case leaves that colour empty.
    struct Case {
        int participants;
        std::optional<QString> countdown;
        QString count;
        QColor countColour;
        bool pulsing;
        bool countdownShown;
        QColor countdownColour;
    } cases[] = {
        {0, std::nullopt, QStringLiteral("在线参会者 0"), st.warn, true, false, {}},
        {2, QStringLiteral("剩余 09:59"), QStringLiteral("在线参会者 2"), st.countNormal, false, true, st.warn},
        {1, QStringLiteral("已到下课时间"), QStringLiteral("在线参会者 1"), st.countNormal, false, true, st.overdue},
        {0, QStringLiteral("剩余 00:10"), QStringLiteral("在线参会者 0"), st.warn, true, true, st.warn},
    };
    for (const Case &c : cases) {
        hud.update(QStringLiteral("12:34"), c.participants, c.countdown);
        EXPECT_EQ(hud.clockLabel().text(), QStringLiteral("12:34 ·"));
        EXPECT_EQ(hud.countLabel().text(), c.count);
        EXPECT_EQ(colour(hud.countLabel()), c.countColour);
        // The pulse is looked up by its key, and a null result means that it is not running.
        EXPECT_EQ(hud.animations().animation(QLatin1String(ClassInfoHudView::kPulseKey)) != nullptr, c.pulsing);
        // The HUD itself is never shown, so isVisible() would be false in every case.
        // isVisibleTo() asks whether the label would show together with the HUD.
        EXPECT_EQ(hud.countdownLabel().isVisibleTo(&hud), c.countdownShown);
        if (c.countdown) {
            EXPECT_EQ(hud.countdownLabel().text(), *c.countdown + QStringLiteral(" ·"));
            EXPECT_EQ(colour(hud.countdownLabel()), c.countdownColour);
        }
    }
}

// The first notice would end at 5000 ms. The second is shown at 1000 ms and so ends at 6000 ms.
// The check at 5999 ms lies past the first notice's end, which proves that its timer no longer
// hides the newer text.
TEST(ClassInfoHudViewTest, ANoticeShowsForItsDurationAndANewerOneRestartsIt)
{
    qv::test::VirtualTime time;
    ClassInfoHudView hud(time);
    int layouts = 0;
    hud.onLayoutChanged = [&] { ++layouts; };
    hud.showNotice(QStringLiteral("甲"), 5000ms);
    time.advance(1000ms);
    hud.showNotice(QStringLiteral("乙"), 5000ms);
    EXPECT_EQ(hud.noticeLabel().text(), QStringLiteral("乙"));
    time.advance(4999ms);
    EXPECT_TRUE(hud.noticeLabel().isVisibleTo(&hud));
    time.advance(1ms);
    EXPECT_FALSE(hud.noticeLabel().isVisibleTo(&hud));
    // One layout change for each of the two notices shown and one for the hiding.
    EXPECT_EQ(layouts, 3);
}

TEST(ClassInfoHudViewTest, ThePreviewReadsNegativeSecondsAsZeroAndFitsItsLabels)
{
    qv::test::VirtualTime time;
    const auto preview = ClassInfoHudView::preview(time, -5, 3, std::nullopt);
    EXPECT_EQ(preview->clockLabel().text(), QStringLiteral("00:00 ·"));
    // 125 seconds are 2 minutes and 5 seconds, both padded to two digits.
    EXPECT_EQ(ClassInfoHudView::preview(time, 125, 3, std::nullopt)->clockLabel().text(), QStringLiteral("02:05 ·"));
    // The preview must already have the size it asks for, without help from a surrounding layout.
    EXPECT_EQ(preview->size(), preview->wantedSize());
    EXPECT_GT(preview->width(), 24);
}

} // namespace
