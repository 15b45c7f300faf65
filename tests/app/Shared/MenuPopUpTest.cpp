/*
 * Checks where a pop-up menu opens and that the more button puts its menu there. The first tests
 * pass plain numbers to side, topInView and screenFor. The button tests show a real window near
 * the top or bottom of the primary screen, create a MenuWatcher and then call pressLeft. The
 * watcher must exist before the press, because it records the menu at the moment it shows and
 * queues the keys that end it.
 */
#include "app/Shared/MenuPopUp.h"

#include "app/Shared/MoreMenuButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace MenuPopUp;

struct SideCase {
    double below, above, menuHeight;
    Side expected;
};

TEST(MenuPopUpTest, OpensBelowWhenItFitsElseAboveElseOnTheRoomierSide)
{
    const SideCase cases[] {
        {300, 0, 200, Side::below},   // 212 needed, 300 below
        {300, 400, 320, Side::above}, // 332 needed: only above has it
        {250, 250, 300, Side::below}, // neither fits; a tie goes below
        {100, 150, 300, Side::above}, // neither fits; above is roomier
        {212, 500, 200, Side::below}, // exactly enough below
    };
    // The 4 and 8 passed here are added to the menu's height to get the room needed: 200 + 4 + 8 =
    // 212. Exactly that much is enough.
    for (const SideCase &c : cases)
        EXPECT_EQ(side(c.below, c.above, c.menuHeight, 4, 8), c.expected)
            << c.below << " " << c.above << " " << c.menuHeight;
}

TEST(MenuPopUpTest, TopEdgeIsAGapFromTheView)
{
    const QRectF bounds(0, 0, 44, 44);
    EXPECT_EQ(topInView(Side::below, bounds, 120, 4), 48);
    // y grows downwards, so a menu above has a negative top: 0 - 4 - 120 = -124, which leaves its
    // lower edge 4 above the view.
    EXPECT_EQ(topInView(Side::above, bounds, 120, 4), -124);
}

TEST(MenuPopUpTest, PicksTheScreenOfTheAnchor)
{
    const Screen left {{0, 0, 1000, 800}, {0, 30, 1000, 770}};
    const Screen right {{1000, 0, 1000, 800}, {1000, 0, 1000, 800}};
    // The centre decides.
    EXPECT_EQ(screenFor({990, 10, 40, 40}, {left, right}, std::nullopt)->frame, right.frame);
    // Off every screen: the largest overlap, the first on a tie, the first when none overlaps.
    EXPECT_EQ(screenFor({900, 790, 120, 40}, {left, right}, std::nullopt)->frame, left.frame);
    // The anchor has 20 x 10 on each screen, a tie that goes to the first in the list.
    EXPECT_EQ(screenFor({980, 790, 40, 40}, {left, right}, std::nullopt)->frame, left.frame);
    // The list is turned round here to show that its order decides, not the position of the
    // screens.
    EXPECT_EQ(screenFor({5000, 5000, 10, 10}, {right, left}, std::nullopt)->frame, right.frame);
    // With no screens listed, the last argument is the fallback; without that too, the result is
    // empty.
    EXPECT_EQ(screenFor({0, 0, 10, 10}, {}, left)->frame, left.frame);
    EXPECT_FALSE(screenFor({0, 0, 10, 10}, {}, std::nullopt));
}

// Catches the next menu that opens, records where, and picks its first item or closes it.
class MenuWatcher : public QObject {
public:
    explicit MenuWatcher(bool choose)
        : choose_(choose)
    {
        // A filter on the application sees the events of its widgets, so the menu need not be
        // known beforehand.
        qApp->installEventFilter(this);
    }
    ~MenuWatcher() override { qApp->removeEventFilter(this); }

    // Empty until a menu shows. It also marks that one was caught, so a later Show event changes
    // nothing.
    std::optional<QRect> shownAt;
    // The font and the rows of the menu as it showed.
    QFont font;
    std::vector<QRect> rows;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (menu && event->type() == QEvent::Show && !shownAt) {
            shownAt = menu->geometry();
            font = menu->font();
            for (QAction *action : menu->actions())
                rows.push_back(menu->actionGeometry(action));
            if (choose_) {
                // Posted, not sent, so the keys arrive after the Show event is done. Down
                // highlights the first item and Return picks it. The tests read the outcome
                // straight after pressLeft, so the keys must be handled before the press returns.
                QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
                QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            } else {
                // Closes the menu without a choice, so that the test can go on.
                QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            }
        }
        // Events are watched but not held back; returning true would keep them from their
        // receivers.
        return false;
    }

private:
    bool choose_;
};

// Presses and releases in the middle of the widget. sendEvent delivers at once, so the handlers
// have run when this returns. The release names no held button, because Qt gives the state after
// the event.
void pressLeft(QWidget &widget)
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

struct MoreWindow {
    QWidget window;
    MoreMenuButton *button = new MoreMenuButton;
    QLabel *label = new QLabel(QStringLiteral("更多"));
    QAction first {QStringLiteral("切换摄像头")};
    QAction second {QStringLiteral("设置")};

    // A top of zero or more is the distance from the upper edge of the usable screen area. A
    // negative one places the window at the lower edge: -2 puts its last row one pixel past the
    // area, too low for the menu to fit under the button.
    explicit MoreWindow(int top)
    {
        configureMoreBarButton(*button, *label, InClassTokens::ControlSize::dock);
        QWidget *stack = moreBarStack(*button, *label);
        // The window becomes the parent and so deletes the stack with itself.
        stack->setParent(&window);
        stack->move(0, 0);
        stack->adjustSize();
        window.resize(stack->size());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window.move(screen.left() + 100, top < 0 ? screen.bottom() - window.height() - top : screen.top() + top);
        window.show();
        // Lets the window system's events through before a test asks for positions on the screen.
        QCoreApplication::processEvents();
    }
    QPoint buttonOnScreen() const { return button->mapToGlobal(QPoint(0, 0)); }
};

TEST(MoreMenuButtonTest, OpensItsItemsBelowTheButtonAndReportsTheChoice)
{
    MoreWindow more(20);
    more.button->setMenuItems({&more.first, &more.second});
    QSignalSpy chosen(&more.first, &QAction::triggered);
    MenuWatcher watcher(true);
    pressLeft(*more.button);
    ASSERT_TRUE(watcher.shownAt);
    // The button is 44 high and the gap is 4; the left edges line up.
    EXPECT_EQ(watcher.shownAt->topLeft(), more.buttonOnScreen() + QPoint(0, 44 + 4));
    EXPECT_EQ(chosen.count(), 1);
}

TEST(MoreMenuButtonTest, OpensAboveWhenTheScreenEndsBelow)
{
    MoreWindow more(-2);
    more.button->setMenuItems({&more.first, &more.second});
    MenuWatcher watcher(false);
    pressLeft(*more.button);
    ASSERT_TRUE(watcher.shownAt);
    // QRect::bottom is the last row inside, so one is added to get the edge, which lies 4 above
    // the button.
    EXPECT_EQ(watcher.shownAt->bottom() + 1, more.buttonOnScreen().y() - 4);
    EXPECT_EQ(watcher.shownAt->left(), more.buttonOnScreen().x());
}

TEST(MoreMenuButtonTest, TheMenuHasASystemMenusTextSizeAndRows)
{
    MoreWindow more(20);
    QAction separator;
    separator.setSeparator(true);
    more.button->setMenuItems({&more.first, &separator, &more.second});
    MenuWatcher watcher(false);
    pressLeft(*more.button);
    ASSERT_TRUE(watcher.shownAt);
    EXPECT_EQ(QFontInfo(watcher.font).pixelSize(), MenuPopUp::fontSize) << "not the application's small default";
    ASSERT_EQ(watcher.rows.size(), 3u);
    EXPECT_EQ(watcher.rows[0].top(), MenuPopUp::verticalMargin) << "the first row below the menu's margin";
    EXPECT_EQ(watcher.rows[0].height(), MenuPopUp::rowHeight);
    EXPECT_EQ(watcher.rows[1].height(), MenuPopUp::separatorHeight);
    EXPECT_EQ(watcher.rows[2].height(), MenuPopUp::rowHeight);
    // Two item rows, one separator and a margin at each end make up the full height, so extra
    // space between the rows would fail here.
    EXPECT_EQ(watcher.shownAt->height(),
              2 * MenuPopUp::verticalMargin + 2 * MenuPopUp::rowHeight + MenuPopUp::separatorHeight);
    const int text = QFontMetrics(watcher.font).horizontalAdvance(more.first.text());
    EXPECT_GE(watcher.rows[0].width(), text + 2 * MenuPopUp::textInset) << "the text inset from the row's ends";
}

TEST(MoreMenuButtonTest, WithoutItemsItIsAPlainButton)
{
    MoreWindow more(20);
    QSignalSpy clicked(more.button, &QAbstractButton::clicked);
    // Should a menu open after all, the watcher's Escape closes it and the check below reports it.
    MenuWatcher watcher(false);
    pressLeft(*more.button);
    EXPECT_FALSE(watcher.shownAt);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(MoreMenuButtonTest, LooksLikeAControlCell)
{
    MoreWindow more(20);
    EXPECT_EQ(more.button->size(), QSize(44, 44));
    EXPECT_EQ(more.button->icon(), InClassIcon::more);
    EXPECT_EQ(more.button->pointSize(), 20);
    EXPECT_EQ(*more.button->baseColor(), InClassTokens::chrome());
    EXPECT_EQ(more.button->borderColor(), InClassTokens::circleBorder());
    // Half of 44, which makes the button a circle.
    EXPECT_EQ(more.button->buttonStyle().cornerRadius, 22);
    EXPECT_EQ(more.label->parentWidget(), more.button->parentWidget());
    // The added 1 turns the button's last row into its lower edge; the 5 is the gap to the label.
    EXPECT_EQ(more.label->geometry().top(), more.button->geometry().bottom() + 1 + 5);
}

} // namespace
