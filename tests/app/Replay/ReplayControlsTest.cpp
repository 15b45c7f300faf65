/*
 * Exercises the replay player's small controls one at a time, without showing a window. Each test
 * builds its own control, sends it synthetic input or triggers its menu actions, and collects the
 * callbacks in local variables to compare their order and values. The controls report what the
 * user did and leave the reaction to their owner, which is why several checks look at what must
 * not change. The last tests cover the texts, colours and labels that the controls draw on.
 */
#include "app/Replay/ReplayJumpButton.h"
#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayMenuButton.h"
#include "app/Replay/ReplayPipHeaderView.h"
#include "app/Replay/ReplayPlayerTitles.h"
#include "app/Replay/ReplayScrubSlider.h"
#include "app/Replay/ReplayTheme.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ReplayControlsTest, PillSizes)
{
    // The cases fit a width of the title plus twice the 10 passed in, plus 19 for an icon beside a
    // title, rounded up and never under 42: 30 gives 50, or 69 with the icon, 30.2 gives 51, and
    // 22 lands exactly on 42.
    const struct {
        double titleWidth;
        bool icon;
        int width;
    } cases[] = {{0, false, 42}, {0, true, 42}, {30, false, 50}, {30, true, 69}, {30.2, false, 51}, {22, false, 42}};
    for (const auto &c : cases)
        EXPECT_EQ(ReplayPillButton::pillWidth(c.titleWidth, c.icon, 10), c.width) << c.titleWidth << c.icon;

    ReplayPillButton empty {QString()};
    EXPECT_EQ(empty.sizeHint(), QSize(42, 28));
    // An icon alone does not widen the pill past its minimum.
    empty.setPillIcon(InClassIcon::mic);
    EXPECT_EQ(empty.sizeHint(), QSize(42, 28));
    ReplayPillButton titled {QStringLiteral("1.25× 倍速播放")};
    // Measured with the button's own font, since the width depends on the fonts installed.
    const double w = QFontMetricsF(titled.font()).horizontalAdvance(titled.text());
    EXPECT_EQ(titled.sizeHint().width(), ReplayPillButton::pillWidth(w, false, 10));
    EXPECT_EQ(titled.font().weight(), QFont::DemiBold);
}

TEST(ReplayControlsTest, MenuButton)
{
    const QStringList titles = ReplayTheme::rateTitles();
    // There are seven rates, indexes 0 to 6, so these two lie just outside either end and must
    // select nothing.
    for (int initial : {-1, 7}) {
        // Without a heading, the menu holds the rates alone, and action i is rate i.
        ReplayMenuButton button(titles, initial, std::nullopt);
        EXPECT_EQ(button.text(), QString()) << initial;
        const auto menu = button.makeMenu();
        ASSERT_EQ(menu->actions().size(), titles.size());
        for (QAction *action : menu->actions())
            EXPECT_FALSE(action->isChecked()) << initial;
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("3.0×"));
    }

    ReplayMenuButton button(titles, 4, QStringLiteral("播放速度"));
    EXPECT_EQ(button.text(), QStringLiteral("1.0×"));
    std::vector<int> picks;
    button.onSelect = [&](int index) { picks.push_back(index); };
    const auto menu = button.makeMenu();
    const QList<QAction *> actions = menu->actions();
    // The heading and its separator come first, so rate i is action 2 + i from here on.
    ASSERT_EQ(actions.size(), titles.size() + 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("播放速度"));
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2 + 4]->isChecked());
    // The callback gets the index into the titles, 6, not the action's position in the menu, 8.
    actions[2 + 6]->trigger();
    actions[2 + 4]->trigger(); // already selected: still reported
    EXPECT_EQ(picks, (std::vector<int> {6, 4}));
    // Picking 6 was only reported: the selection stays at 4 until the owner changes it.
    EXPECT_EQ(button.selectedIndex, 4);
    EXPECT_EQ(button.text(), QStringLiteral("1.0×")) << "the owner retitles";
}

TEST(ReplayControlsTest, JumpButton)
{
    ReplayJumpButton jump;
    // With no text, only the fixed 26 of side space is left; the next check adds the text's width,
    // rounded up, to the same 26.
    EXPECT_EQ(jump.sizeHint(), QSize(26, 34));
    jump.text = QStringLiteral("回到直播");
    EXPECT_EQ(jump.sizeHint().width(), int(std::ceil(QFontMetricsF(jump.textFont).horizontalAdvance(jump.text))) + 26);
    int clicks = 0;
    jump.onClick = [&] { ++clicks; };
    jump.resize(jump.sizeHint());
    // The click counts on the press, and the release below must not add a second one.
    QTest::mousePress(&jump, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    QTest::mouseRelease(&jump, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(jump.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ReplayControlsTest, ScrubSliderBracketsEveryPress)
{
    ReplayScrubSlider slider;
    slider.setRange(0, 100);
    // The press at x 150 is far from the handle, which starts at value 0, so it lands on the
    // groove.
    slider.resize(200, 20);
    std::vector<QString> events;
    slider.onDragBegin = [&] { events.push_back(QStringLiteral("begin")); };
    slider.onDragEnd = [&] { events.push_back(QStringLiteral("end")); };
    QObject::connect(&slider, &QSlider::valueChanged, [&](int) { events.push_back(QStringLiteral("value")); });
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(150, 10));
    // Only the begin and end are required; whether and how far the value moves is left to the
    // style.
    ASSERT_GE(events.size(), 2u);
    // With begin first and end last, any value change falls between them, so an owner can tell a
    // user's drag from other changes.
    EXPECT_EQ(events.front(), QStringLiteral("begin"));
    EXPECT_EQ(events.back(), QStringLiteral("end"));
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("begin")), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("end")), 1);
    events.clear();
    // A right click must not open a drag.
    QTest::mouseClick(&slider, Qt::RightButton, {}, QPoint(150, 10));
    EXPECT_TRUE(std::find(events.begin(), events.end(), QStringLiteral("begin")) == events.end());
}

TEST(ReplayControlsTest, PipHeaderReportsMovesTopLeft)
{
    ReplayPipHeaderView header;
    header.resize(100, 24);
    std::vector<std::pair<double, double>> moves;
    int begins = 0, ends = 0;
    header.onDragBegin = [&] { ++begins; };
    header.onDragMove = [&](double dx, double dy) { moves.emplace_back(dx, dy); };
    header.onDragEnd = [&] { ++ends; };

    QTest::mouseMove(&header, QPoint(10, 10));
    // This event claims that the left button is held although no press reached the header, so the
    // header has to rely on the press it saw itself.
    QMouseEvent stray(QEvent::MouseMove, QPointF(20, 15), QPointF(20, 15), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&header, &stray);
    EXPECT_TRUE(moves.empty()) << "no move without a mouse-down";

    QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(10, 10));
    // The press point is the base for the first move.
    EXPECT_EQ(header.lastPoint(), QPointF(10, 10));
    // Each move is reported relative to the previous point, not to the press: (15, 18) from (10,
    // 10) gives (5, 8), then (12, 18) from (15, 18) gives (-3, 0).
    for (const QPointF to : {QPointF(15, 18), QPointF(12, 18)}) {
        QMouseEvent drag(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&header, &drag);
    }
    // Released where the last move ended; the release itself adds no move.
    QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(12, 18));
    EXPECT_EQ(moves, (std::vector<std::pair<double, double>> {{5, 8}, {-3, 0}})) << "down is positive y";
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // Clearing the point on release is what makes later moves count as stray again.
    EXPECT_FALSE(header.lastPoint());
    EXPECT_EQ(header.cursor().shape(), Qt::OpenHandCursor);
}

TEST(ReplayControlsTest, Titles)
{
    // At least one decimal is shown and a second only when needed. 1.1f has no exact binary form,
    // so the title has to be rounded.
    const std::pair<float, const char *> rates[] = {{1.0f, "1.0×"}, {1.25f, "1.25×"}, {0.5f, "0.5×"},
                                                    {3.0f, "3.0×"}, {1.1f, "1.1×"},   {0.75f, "0.75×"}};
    for (const auto &[rate, title] : rates)
        EXPECT_EQ(ReplayPlayerTitles::rateTitle(rate), QString::fromUtf8(title)) << rate;
    // Fastest first; the menu test's index 4 for 1.0× and its first entry 3.0× depend on this
    // order.
    EXPECT_EQ(ReplayTheme::rateTitles(), (QStringList {"3.0×", "2.0×", "1.5×", "1.25×", "1.0×", "0.75×", "0.5×"}));
    // Roles match by exact case, so "HOST" is unknown and comes back as its own title; an absent
    // role means muted.
    const std::pair<std::optional<QString>, const char *> sounds[] = {
        {std::nullopt, "静音"}, {"host", "主持人声音"}, {"participant", "参会者声音"},
        {"screen", "投屏声音"}, {"HOST", "HOST"},       {"", ""},
    };
    for (const auto &[role, title] : sounds)
        EXPECT_EQ(ReplayPlayerTitles::audioTitle(role), QString::fromUtf8(title));
    EXPECT_EQ(ReplayPlayerTitles::audioTitles().size(), qsizetype(ReplayPlayerTitles::audioRoles().size()));
}

TEST(ReplayControlsTest, PaletteAndLabels)
{
    EXPECT_EQ(ReplayTheme::primary(), QColor(0x00, 0x91, 0xDB));
    // rgb() drops the alpha, which is therefore compared separately, with a tolerance because
    // QColor stores it as a 16-bit integer.
    EXPECT_EQ(ReplayTheme::pipHead().rgb(), QColor(0x0A, 0x19, 0x27).rgb());
    EXPECT_NEAR(ReplayTheme::pipHead().alphaF(), 0.95, 1e-4);
    EXPECT_EQ(&ReplayTheme::page(), &ReplayTheme::page()) << "made once";

    // The label is made without a parent, so the caller owns it and has to delete it.
    std::unique_ptr<QLabel> label {replayMakeLabel(QStringLiteral("标题"), 16, QFont::DemiBold, ReplayTheme::text())};
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ReplayTheme::text());
    EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);
    std::unique_ptr<QLabel> wrapping {
        replayMakeWrappingLabel(QStringLiteral("说明"), 12, QFont::Normal, ReplayTheme::muted())};
    EXPECT_TRUE(wrapping->wordWrap());
}

} // namespace
