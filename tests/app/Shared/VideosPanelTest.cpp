/*
 * Checks the two contents of the video panel, the wide header and the narrow capsule, for their
 * texts, their layout and where clicks go. Each content is placed in a drag handle, and simulated
 * clicks are sent to the widget found at a point. Clicks on labels, badge or avatars must fall
 * through to the handle, while the chevron keeps its own. The layout checks use the geometry left
 * after the panel has been shown and its events processed.
 */
#include "app/Shared/DragHandleView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Sends a press and a release at a point of `widget` through the application, as a click on the
// screen would arrive, so it reaches whichever widget takes it there.
void clickAt(QWidget &window, QPoint at)
{
    // childAt skips widgets that are transparent for mouse events, so a click on such a label goes
    // to what lies beneath it. With no child there, the window itself is the target.
    QWidget *target = window.childAt(at);
    if (!target)
        target = &window;
    // A mouse event carries its position in the receiver's own coordinates.
    const QPointF local = target->mapFrom(&window, QPointF(at));
    const QPointF global = window.mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // No button is still held once the release arrives, hence NoButton for the pressed set.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

TEST(VideosHeaderContentViewTest, ChevronShowsTheWayThePanelWillGo)
{
    // The header starts expanded here, so its chevron offers to collapse the panel; setCollapsed
    // swaps both icon and tooltip.
    VideosHeaderContentView header(false);
    EXPECT_EQ(header.chevronButton().icon(), InClassIcon::chevronRight);
    EXPECT_EQ(header.chevronButton().toolTip(), QStringLiteral("收起互动视频(收起后不遮挡投屏内容)"));
    header.setCollapsed(true);
    EXPECT_EQ(header.chevronButton().icon(), InClassIcon::chevronLeft);
    EXPECT_EQ(header.chevronButton().toolTip(), QStringLiteral("展开互动视频(点胶囊任意处也可展开)"));
    EXPECT_EQ(header.chevronButton().pointSize(), 15);
    EXPECT_EQ(header.chevronButton().tint(), QColor(0xAFC7D4));
    EXPECT_EQ(header.titleLabel().text(), QStringLiteral("互动视频"));
    EXPECT_EQ(header.gripLabel().text(), QStringLiteral("⋮⋮"));
    EXPECT_EQ(header.countLabel().text(), QStringLiteral("0"));
}

// A panel as the classroom builds it: a drag handle holding one of the contents.
struct Panel {
    DragHandleView handle;
    int clicks = 0;
    int drags = 0;

    // The layout makes the content a child of the handle, which then deletes it, so callers pass a
    // widget made with new and never delete it. The callbacks capture this, so the panel has to
    // stay where it was built.
    explicit Panel(QWidget *content, QSize size)
    {
        auto *layout = new QVBoxLayout(&handle);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        handle.resize(size);
        handle.onClick = [this] { ++clicks; };
        handle.onDragDelta = [this](QPointF) { ++drags; };
        handle.show();
        // Lets the pending show and layout events run, so that the geometry the tests read is
        // final.
        QCoreApplication::processEvents();
    }
};

TEST(VideosHeaderContentViewTest, OnlyTheChevronTakesClicks)
{
    auto *header = new VideosHeaderContentView(false);
    Panel panel(header, QSize(240, 36));
    int toggles = 0;
    header->onToggle = [&] { ++toggles; };
    // Grip, title, count, and the empty stretch beside them all reach the handle beneath.
    for (QWidget *label : {static_cast<QWidget *>(&header->gripLabel()), static_cast<QWidget *>(&header->titleLabel()),
                           static_cast<QWidget *>(&header->countLabel())})
        clickAt(panel.handle, label->geometry().center());
    // Lies between the count and the chevron, which starts at x = 210. Together with the three
    // labels it makes four clicks on the handle.
    clickAt(panel.handle, QPoint(180, 18));
    EXPECT_EQ(panel.clicks, 4);
    EXPECT_EQ(toggles, 0);
    clickAt(panel.handle, header->chevronButton().geometry().center());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(panel.clicks, 4);

    // Layout: grip 4 from the leading edge, 6 between pieces, chevron 4 from the trailing edge.
    EXPECT_EQ(header->gripLabel().x(), 4);
    // QRect::right() is the last column inside, so 1 is added to get the edge before the gap of 6.
    EXPECT_EQ(header->titleLabel().x(), header->gripLabel().geometry().right() + 1 + 6);
    EXPECT_EQ(header->countLabel().x(), header->titleLabel().geometry().right() + 1 + 6);
    // Centred in the height of 36: (36 - 26) / 2 = 5.
    EXPECT_EQ(header->chevronButton().geometry(), QRect(240 - 4 - 26, 5, 26, 26));
}

TEST(VideosCapsuleContentViewTest, ShowsCountCameraAndUpToFourAvatars)
{
    VideosCapsuleContentView capsule;
    // What the capsule shows before its first update.
    EXPECT_EQ(capsule.countLabel().text(), QStringLiteral("1"));
    EXPECT_FALSE(capsule.camDot().isHidden());
    EXPECT_EQ(capsule.avatarViews().size(), 2u);

    capsule.update(0, {}, false);
    EXPECT_EQ(capsule.countLabel().text(), QStringLiteral("0"));
    EXPECT_TRUE(capsule.camDot().isHidden());
    // With no initials one blank avatar remains, so the stack is never empty.
    ASSERT_EQ(capsule.avatarViews().size(), 1u);
    EXPECT_EQ(capsule.avatarViews()[0]->text(), QString());

    // Five initials are given but four avatars are kept. The count of 7 is shown as passed and
    // does not follow from the list.
    capsule.update(
        7, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")},
        true);
    EXPECT_EQ(capsule.countLabel().text(), QStringLiteral("7"));
    EXPECT_FALSE(capsule.camDot().isHidden());
    ASSERT_EQ(capsule.avatarViews().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const PassThroughTextField &avatar = *capsule.avatarViews()[std::size_t(i)];
        EXPECT_EQ(avatar.text(), QString(QChar('A' + i)));
        EXPECT_EQ(avatar.palette().color(QPalette::WindowText), videosCapsule.avatarInks[std::size_t(i)]);
        EXPECT_EQ(avatar.size(), QSize(34, 34));
    }

    // The same number of initials changes only the texts.
    const std::vector<PassThroughTextField *> before = capsule.avatarViews();
    capsule.update(7, {QStringLiteral("W"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")}, true);
    EXPECT_EQ(capsule.avatarViews(), before);
    EXPECT_EQ(capsule.avatarViews()[3]->text(), QStringLiteral("Z"));
}

TEST(VideosCapsuleContentViewTest, StacksItsPartsAndOnlyTheChevronTakesClicks)
{
    // Owned by the panel's handle from the moment the panel is built.
    auto *capsule = new VideosCapsuleContentView;
    capsule->update(3, {QStringLiteral("李"), QStringLiteral("王")}, true);
    Panel panel(capsule, capsule->sizeHint());
    int expands = 0;
    capsule->onExpand = [&] { ++expands; };

    EXPECT_EQ(capsule->width(), 58);
    EXPECT_EQ(capsule->expandButton().toolTip(), QStringLiteral("展开互动视频(点胶囊任意处也可展开)"));
    const QRect badge = capsule->camBadge().geometry();
    EXPECT_EQ(badge.size(), QSize(28, 28));
    // The badge spans columns 15 to 42 of 58, and QRect::center() rounds down, which gives 28.
    EXPECT_EQ(badge.center().x(), 28);
    EXPECT_EQ(capsule->gripLabel().y(), 8);
    EXPECT_EQ(badge.top(), capsule->gripLabel().geometry().bottom() + 1 + 6);
    EXPECT_EQ(capsule->countLabel().y(), badge.bottom() + 1 + 5);
    // The camera dot overlaps the badge's lower right corner by 2.
    EXPECT_EQ(capsule->camDot().geometry(), QRect(badge.right() + 1 + 2 - 7, badge.bottom() + 1 + 2 - 7, 7, 7));
    const QRect expand = capsule->expandButton().geometry();
    EXPECT_EQ(expand.size(), QSize(26, 22));
    // The chevron ends 8 above the lower edge, the same margin the grip has at the top.
    EXPECT_EQ(expand.bottom() + 1, capsule->height() - 8);
    EXPECT_EQ(expand.top(), capsule->avatarViews().back()->geometry().bottom() + 1 + 6);

    // The capsule fills the handle from its origin, so its children's geometry can serve as click
    // points in the handle.
    clickAt(panel.handle, capsule->avatarViews()[0]->geometry().center());
    clickAt(panel.handle, badge.center());
    EXPECT_EQ(panel.clicks, 2);
    clickAt(panel.handle, expand.center());
    EXPECT_EQ(expands, 1);
    EXPECT_EQ(panel.clicks, 2);
}

} // namespace
