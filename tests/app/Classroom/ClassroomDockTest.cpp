// The classroom's controls: the dock's cells, the "more" menu's items and their enabling, the
// invite link, the virtual background pick, the device settings window, the composer's send, the
// hand and the host's brand background refresh.
#include "app/Classroom/ViewController/ClassroomDock.h"

#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/MoreMenuButton.h"
#include "platform/base/UserDefaults.h"
#include "sdk/ClassroomBackgroundImage.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;

// The dock's own key is used, so the tests store and read exactly the entry the classroom does.
const QString kVirtualBgKey = QString::fromLatin1(ClassroomDock::kVirtualBgKey);

// The order of the items is kept, so comparing the result with a list checks the menu's order and
// that nothing extra is in it, not just its content.
QStringList titles(const QList<QAction *> &items)
{
    QStringList out;
    for (const QAction *item : items)
        out << item->text();
    return out;
}

// The match is exact and the first one wins. A null answer means the menu lacks the item, which
// the camera case below uses as a question in itself.
QAction *itemTitled(const QList<QAction *> &items, const QString &title)
{
    for (QAction *item : items)
        if (item->text() == title)
            return item;
    return nullptr;
}

// This reads the label whether or not the toast is on screen, so it tells the text last set and
// not that the toast is showing.
QString toastText(ClassroomViewController &c)
{
    return c.stage().toast().label().text();
}

// Every virtual background served: scripted makers stand in for the blur and the brand compositor.
class ClassroomDockTest : public ::testing::Test {
protected:
    // The makers and the loader are installed for the whole process, not for one classroom. They
    // have to be in place before a test opens its class, because the background submenu depends on
    // them.
    void SetUp() override
    {
        qv::UserDefaults::standard().remove(kVirtualBgKey);
        // A maker that returns null is enough: the submenu offers an option because a maker is
        // installed, not because of what it makes. Installing a null maker is different and takes
        // the options away.
        VirtualBackgroundProcessors::installBlurMaker([](auto) { return nullptr; });
        VirtualBackgroundProcessors::installBrandMaker([](const auto &) { return nullptr; });
        // The same small picture answers for every asset name, so no test depends on image files
        // being found.
        VirtualBackgroundProcessors::installAssetLoader([](const QString &) {
            QImage picture(4, 4, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            return picture;
        });
    }
    // Everything installed in the setup is taken out again, the stored pick included, so that
    // other suites in this binary do not inherit it.
    void TearDown() override
    {
        VirtualBackgroundProcessors::installBlurMaker(nullptr);
        VirtualBackgroundProcessors::installBrandMaker(nullptr);
        VirtualBackgroundProcessors::installAssetLoader(nullptr);
        qv::UserDefaults::standard().remove(kVirtualBgKey);
    }
};

TEST_F(ClassroomDockTest, TheDockHoldsItsCellsInOrderWithTheirFirstStates)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    ClassroomStage &stage = classroom->stage();
    // The order of this table is part of the test: the loop below requires each cell to lie
    // further right than the one before it.
    const struct {
        ControlCell *cell;
        QString caption;
        InClassControlState state;
    } cells[] = {
        {&stage.micCell(), QStringLiteral("麦克风"), InClassControlState::on},
        {&stage.cameraCell(), QStringLiteral("摄像头"), InClassControlState::off},
        {&stage.shareCell(), QStringLiteral("共享屏幕"), InClassControlState::normal},
        {&stage.annotCell(), QStringLiteral("标注"), InClassControlState::normal},
        {&stage.chatCell(), QStringLiteral("消息"), InClassControlState::normal},
        {&stage.handCell(), QStringLiteral("举手"), InClassControlState::normal},
        {&stage.membersCell(), QStringLiteral("成员"), InClassControlState::normal},
        {&stage.endCell(), QStringLiteral("离开"), InClassControlState::danger},
    };
    // Left to right: the seven cells, the more column, the divider, the end cell.
    int lastX = -1;
    // The end cell is left out of the running position because the more column and the divider
    // come before it; its place is checked against the divider afterwards.
    for (const auto &c : cells) {
        EXPECT_EQ(c.cell->label()->text(), c.caption);
        EXPECT_EQ(c.cell->state(), c.state) << c.caption.toStdString();
        if (c.cell != &stage.endCell()) {
            EXPECT_GT(c.cell->x(), lastX) << c.caption.toStdString();
            lastX = c.cell->x();
        }
    }
    // The divider is found by its object name alone, so renaming it in the dock fails here and not
    // in the layout checks.
    QWidget *divider = stage.controlDock().findChild<QWidget *>(QStringLiteral("dockDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->size(), QSize(1, 36));
    EXPECT_GT(stage.moreStack().x(), lastX);
    EXPECT_GT(divider->x(), stage.moreStack().x());
    EXPECT_GT(stage.endCell().x(), divider->x());
    EXPECT_TRUE(stage.moreStack().isVisible());
    EXPECT_EQ(titles(stage.moreButton().menuItems()),
              (QStringList {QStringLiteral("成员"), QStringLiteral("设置"), QStringLiteral("邀请"),
                            QStringLiteral("虚拟背景")}));

    // The chat and members cells open their tabs of the side panel.
    stage.chatCell().button()->click();
    // The first click opens the panel. The click on the members cell then only changes the tab, as
    // the panel is already open.
    EXPECT_TRUE(classroom->rosterChat().panelVisible());
    EXPECT_EQ(classroom->rosterChat().sidePanelTab(), MeetingNativePanelTab::chat);
    stage.membersCell().button()->click();
    EXPECT_EQ(classroom->rosterChat().sidePanelTab(), MeetingNativePanelTab::members);
    // The members item keeps the members tab open rather than closing it.
    classroom->dock().onMembersMenu();
    EXPECT_TRUE(classroom->rosterChat().panelVisible());
    EXPECT_EQ(classroom->rosterChat().sidePanelTab(), MeetingNativePanelTab::members);
}

// Each case varies the role, the class number, the cameras and the stored pick together, and
// compares the complete menu with the expected one.
TEST_F(ClassroomDockTest, TheMoreMenuFollowsTheClassNumberTheCamerasAndThePick)
{
    const QStringList base {QStringLiteral("成员"), QStringLiteral("设置"), QStringLiteral("邀请"),
                            QStringLiteral("虚拟背景")};
    // A host (in a room with the annotation relay) also gets the participants' annotation switch.
    const QStringList hostItems {QStringLiteral("成员"), QStringLiteral("设置"), QStringLiteral("邀请"),
                                 QStringLiteral("允许参会者标注"), QStringLiteral("虚拟背景")};
    // Only the number of cameras matters to the menu: with none or one there is nothing to switch
    // to, and the second brings the switch item.
    const Quorvane::Device cam1 {QStringLiteral("c1"), QStringLiteral("前置"), Quorvane::DeviceType::camera};
    const Quorvane::Device cam2 {QStringLiteral("c2"), QStringLiteral("USB"), Quorvane::DeviceType::camera};
    // `inviteEnabled` is about the item's state only: the invite stays listed without a class
    // number but is greyed out. `checked` is the title that belongs to the id in `stored`.
    const struct Case {
        const char *name;
        Role role;
        QString conferenceNo;
        std::vector<Quorvane::Device> cameras;
        QString stored; // the stored virtual background, empty for none
        bool inviteEnabled;
        QStringList items;
        QString checked;
    } cases[] = {
        {"a participant with a class number, no camera",
         Role::participant,
         QStringLiteral("123456789"),
         {},
         {},
         true,
         base,
         QStringLiteral("关闭")},
        {"an empty class number",
         Role::host,
         QString(),
         {cam1},
         QStringLiteral("warm-study"),
         false,
         hostItems,
         QStringLiteral("暖色书房")},
        {"two cameras",
         Role::participant,
         QStringLiteral("9"),
         {cam1, cam2},
         QStringLiteral("unified-ai"),
         true,
         base + QStringList {QStringLiteral("切换摄像头")},
         QStringLiteral("zuAI")},
    };
    for (const Case &c : cases) {
        // An empty `stored` removes the entry, so this case covers a user who never picked
        // anything, not one who stored an empty text. Either way it happens before the class opens
        // and reads it.
        if (c.stored.isEmpty())
            qv::UserDefaults::standard().remove(kVirtualBgKey);
        else
            qv::UserDefaults::standard().setString(kVirtualBgKey, c.stored);
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(c.role);
        launch.conferenceNo = c.conferenceNo;
        auto classroom = h.open(launch);
        (*h.engineDevices)[Quorvane::DeviceType::camera] = c.cameras;
        QObject owner;
        // The cameras are set after the class has opened, so this passes only if the devices are
        // asked for when the items are built, not remembered from the opening.
        const QList<QAction *> items = classroom->dock().moreMenuItems(owner);
        EXPECT_EQ(titles(items), c.items) << c.name;
        EXPECT_EQ(itemTitled(items, QStringLiteral("邀请"))->isEnabled(), c.inviteEnabled) << c.name;
        QAction *backgrounds = itemTitled(items, QStringLiteral("虚拟背景"));
        ASSERT_NE(backgrounds->menu(), nullptr) << c.name;
        const QList<QAction *> options = backgrounds->menu()->actions();
        EXPECT_EQ(titles(options),
                  (QStringList {QStringLiteral("关闭"), QStringLiteral("轻度虚化"), QStringLiteral("强虚化"),
                                QStringLiteral("暖色书房"), QStringLiteral("静谧蓝"), QStringLiteral("明亮办公室"),
                                QStringLiteral("zuAI")}))
            << c.name;
        // Every checked title is collected rather than just the expected one looked up, so two
        // checks at once, or none, fail as well.
        QStringList checked;
        for (const QAction *option : options) {
            EXPECT_TRUE(option->isCheckable());
            if (option->isChecked())
                checked << option->text();
        }
        EXPECT_EQ(checked, QStringList {c.checked}) << c.name;
        // The ids in the items' data are what gets stored and passed to the engine; the titles are
        // only for display. Changing an id would orphan the picks users already have stored.
        EXPECT_EQ(options[1]->data().toString(), QStringLiteral("blur-light"));
        EXPECT_EQ(options[6]->data().toString(), QStringLiteral("unified-ai"));
        // Of the three cases only the one with two cameras enters here. Counting the calls instead
        // of looking at the last one also catches a switch sent twice.
        if (QAction *switchItem = itemTitled(items, QStringLiteral("切换摄像头"))) {
            switchItem->trigger();
            EXPECT_EQ(std::count(h.engineCalls->begin(), h.engineCalls->end(), "switch camera"), 1) << c.name;
        }
    }
}

// The asset loader from the setup stays installed, which shows that having the pictures is not
// enough: without a maker to use them the brand options are not offered.
TEST_F(ClassroomDockTest, WithoutTheCompositorsTheSubmenuOffersOnlyOff)
{
    VirtualBackgroundProcessors::installBlurMaker(nullptr);
    VirtualBackgroundProcessors::installBrandMaker(nullptr);
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    QObject owner;
    const QList<QAction *> items = classroom->dock().moreMenuItems(owner);
    EXPECT_EQ(titles(itemTitled(items, QStringLiteral("虚拟背景"))->menu()->actions()),
              QStringList {QStringLiteral("关闭")});
}

TEST_F(ClassroomDockTest, TheInviteLinkDropsTheBasesTrailingSlashes)
{
    // All slashes at the end go, however many: a base ending in "///" gives the same link as one
    // ending in none. A path inside the base stays, so "/web/" with number 123 ends in
    // "/web/m/123".
    const struct {
        QString base;
        QString link;
    } cases[] = {
        {QStringLiteral("https://meet.example.com"), QStringLiteral("https://meet.example.com/m/123")},
        {QStringLiteral("https://meet.example.com///"), QStringLiteral("https://meet.example.com/m/123")},
        {QStringLiteral("https://meet.example.com/web/"), QStringLiteral("https://meet.example.com/web/m/123")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClassroomDock::inviteFallbackURL(c.base, QStringLiteral("123")), c.link) << c.base.toStdString();

    // Without a class number the invite answers with a toast and shows no card.
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    // The count covers hidden top-level widgets too, so a card that was built and never shown
    // would also be noticed.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    classroom->dock().onInviteMenu();
    EXPECT_EQ(toastText(*classroom), QStringLiteral("邀请链接暂不可用"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

TEST_F(ClassroomDockTest, APickedBackgroundIsStoredPassedToTheEngineAndChecked)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    // With nothing stored the engine is still told "off" explicitly, and just once; later checks
    // look at what is added after this entry.
    ASSERT_EQ(*h.engineBackgrounds, std::vector<QString> {QStringLiteral("off")}) << "the join applies the stored pick";
    ClassroomDock &dock = classroom->dock();
    // The pick goes through the menu's own action, so the whole path is covered: the action, the
    // dock's state, the stored value, the engine and the toast.
    QAction *backgrounds = itemTitled(classroom->stage().moreButton().menuItems(), QStringLiteral("虚拟背景"));
    QAction *light = itemTitled(backgrounds->menu()->actions(), QStringLiteral("轻度虚化"));
    ASSERT_NE(light, nullptr);
    light->trigger();
    EXPECT_EQ(dock.virtualBg(), QStringLiteral("blur-light"));
    EXPECT_EQ(qv::UserDefaults::standard().string(kVirtualBgKey), QStringLiteral("blur-light"));
    EXPECT_EQ(h.engineBackgrounds->back(), QStringLiteral("blur-light"));
    EXPECT_EQ(toastText(*classroom), QStringLiteral("虚拟背景: 轻度虚化"));
    // The more button's items were rebuilt with the new check.
    QAction *fresh = itemTitled(classroom->stage().moreButton().menuItems(), QStringLiteral("虚拟背景"));
    // The items are looked up again because the pick rebuilds the menu; the pointers fetched
    // before it describe the old items and are not used from here on.
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(itemTitled(fresh->menu()->actions(), QStringLiteral("轻度虚化"))->isChecked());
    EXPECT_FALSE(itemTitled(fresh->menu()->actions(), QStringLiteral("关闭"))->isChecked());

    // An item whose data is not a text changes nothing.
    QAction odd(QStringLiteral("静谧蓝"));
    // A number is chosen on purpose: a variant holding 3 converts readily to the text "3", so the
    // dock has to check the type itself. Otherwise "3" would become the stored background.
    odd.setData(3);
    // Comparing the count before and after shows that the engine was not called at all, not even
    // to apply the old background again.
    const std::size_t passed = h.engineBackgrounds->size();
    dock.onVirtualBgPicked(odd);
    EXPECT_EQ(dock.virtualBg(), QStringLiteral("blur-light"));
    EXPECT_EQ(h.engineBackgrounds->size(), passed);

    // The next class starts with the stored pick.
    ClassroomHarness next;
    auto again = next.open(Role::participant);
    // The first entry is checked, so the stored pick has to be what the new class begins with and
    // not a correction sent after "off".
    EXPECT_EQ(next.engineBackgrounds->front(), QStringLiteral("blur-light"));
}

TEST_F(ClassroomDockTest, TheSettingsItemTogglesItsWindowCentredOnTheClassroom)
{
    ClassroomHarness h;
    // The window gets its place before the class opens, away from the screen's corner, so that a
    // settings window centred on anything else would be unlikely to pass.
    h.window.setGeometry(100, 80, 1200, 760);
    auto classroom = h.open(Role::host);
    (*h.engineDevices)[Quorvane::DeviceType::microphone] = {
        {QStringLiteral("m1"), QStringLiteral("内置麦克风"), Quorvane::DeviceType::microphone}};
    QAction *settings = itemTitled(classroom->stage().moreButton().menuItems(), QStringLiteral("设置"));
    settings->trigger();
    // The pointer is kept through the rest of the test: hiding and showing act on one and the same
    // window, which is not rebuilt each time.
    ClassroomSettingsWindow *window = classroom->dock().settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->micPopup()->currentText(), QStringLiteral("内置麦克风"));
    const QPoint centre = h.window.frameGeometry().center();
    // Halving odd and even sizes can put two centres one pixel apart, hence the tolerance of 1.
    EXPECT_LE(std::abs(window->geometry().center().x() - centre.x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - centre.y()), 1);
    // A second pick orders it out; the close button too.
    settings->trigger();
    EXPECT_FALSE(window->isVisible());
    // The window is opened once more so that the close button has something to hide. The toggle
    // works from the window's visibility, so each trigger reverses the one before.
    settings->trigger();
    EXPECT_TRUE(window->isVisible());
    window->closeButton()->click();
    EXPECT_FALSE(window->isVisible());
}

// Picks `title` in the next menu that pops up while `context` lives, once it is on screen.
void pickInNextMenu(QObject &context, const QString &title)
{
    // The timer has to be queued before the click that opens the menu. If the popup blocks in its
    // own event loop, the caller cannot go on, but the timer still fires inside that loop. It is
    // dropped if `context` is destroyed first.
    QTimer::singleShot(0, &context, [title] {
        QMenu *menu = nullptr;
        waitUntil([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        // A failed assertion in here only leaves the lambda; the caller goes on and fails at its
        // own checks.
        ASSERT_NE(menu, nullptr);
        QAction *item = itemTitled(menu->actions(), title);
        ASSERT_NE(item, nullptr) << titles(menu->actions()).join(u' ').toStdString();
        item->trigger();
        // Triggering an action from code does not close its menu, so it is closed by hand. A popup
        // that blocks would otherwise keep the caller waiting.
        menu->close();
    });
}

// The top bar's more button and the share control bar's each pop up the dock's more menu, and
// its items act there as in the dock.
TEST_F(ClassroomDockTest, TheTopBarsAndTheShareBarsMoreButtonsOpenTheMoreMenu)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    MeetingNativeTopBarView *bar = classroom->rosterChat().topBar();
    ASSERT_NE(bar, nullptr);
    // The side panel starts closed, so its members tab being open after the click proves that the
    // picked item acted.
    pickInNextMenu(*bar, QStringLiteral("成员"));
    bar->moreButton().click();
    EXPECT_TRUE(classroom->rosterChat().panelVisible());
    EXPECT_EQ(classroom->rosterChat().sidePanelTab(), MeetingNativePanelTab::members);

    ClassroomShareWindows &windows = classroom->sharing().windows();
    // No share is running in this test, so the share windows are built on request; the button does
    // not exist before that.
    windows.buildIfNeeded();
    ASSERT_NE(windows.moreButton(), nullptr);
    EXPECT_EQ(titles(windows.moreButton()->menuItems()), titles(classroom->stage().moreButton().menuItems()));
    // The bar is shown directly, as it would otherwise appear only with a share. The press below
    // needs a button that is on screen.
    windows.controlBar()->show();
    // The more button opens its menu as the mouse goes down.
    pickInNextMenu(*windows.moreButton(), QStringLiteral("设置"));
    QTest::mousePress(windows.moreButton(), Qt::LeftButton);
    // The settings window does not exist until its item is picked, so a non-null pointer already
    // shows that the share bar's menu reached the dock.
    ASSERT_NE(classroom->dock().settingsWindow(), nullptr);
    EXPECT_TRUE(classroom->dock().settingsWindow()->isVisible());
}

TEST_F(ClassroomDockTest, TheComposersSendReachesTheEngineOnce)
{
    // The padded name, the uid 77 and the role given here all come back in the sent message, which
    // shows that the sender's details are taken from the session and not typed into the panel.
    ClassroomHarness h;
    ClassroomLaunch launch = ClassroomHarness::launch(Role::participant);
    launch.participantName = QStringLiteral(" 小明 ");
    auto classroom = h.open(launch);
    h.joined(*classroom, 77);
    // The panel is opened first, because the reference below needs it to exist.
    classroom->stage().chatCell().button()->click();
    MeetingNativeSidePanelView &panel = *classroom->rosterChat().sidePanel();
    panel.input().setText(QStringLiteral("   "));
    panel.sendButton().click();
    EXPECT_TRUE(h.engineChats->empty()) << "white space alone sends nothing";
    // The text is trimmed at both ends, line break included, before it is sent: "  老师好 \n" arrives
    // as "老师好".
    panel.input().setText(QStringLiteral("  老师好 \n"));
    panel.sendButton().click();
    // The size is asserted before the front is read. One entry also proves that the earlier press
    // with white space left nothing queued.
    ASSERT_EQ(h.engineChats->size(), 1u);
    const Quorvane::Message &sent = h.engineChats->front();
    EXPECT_EQ(sent.text, QStringLiteral("老师好"));
    EXPECT_EQ(sent.fromUid, 77u);
    EXPECT_EQ(sent.senderName, QStringLiteral("小明"));
    EXPECT_EQ(sent.senderRole, Role::participant);
}

TEST_F(ClassroomDockTest, TheHandRaisesLowersAndIsDismissedWithItsToasts)
{
    {
        // The participant's part has a scope of its own, so its classroom and harness are gone
        // before the host's are made.
        ClassroomHarness h;
        auto classroom = h.open(Role::participant);
        ControlCell &hand = classroom->stage().handCell();
        const struct {
            std::string call;
            InClassControlState state;
            QString toast;
        } steps[] = {
            {"hand raise", InClassControlState::on, QStringLiteral("已举手,主持人会看到你的状态")},
            {"hand lower", InClassControlState::normal, QStringLiteral("已取消举手")},
        };
        // The same button is clicked in both steps; what it does depends on the state the step
        // before left, so the order of the table matters.
        for (const auto &step : steps) {
            hand.button()->click();
            EXPECT_EQ(h.engineCalls->back(), step.call);
            EXPECT_EQ(hand.state(), step.state) << step.call;
            EXPECT_EQ(toastText(*classroom), step.toast);
        }
    }
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    // The join and setup may already have made engine calls, so the check is that the number does
    // not grow, not that it is zero.
    const std::size_t before = h.engineCalls->size();
    classroom->dock().onHandToggled();
    EXPECT_EQ(h.engineCalls->size(), before) << "no raised hand: nothing to dismiss";
    // A hidden toast and a shown one without text both count as no message.
    EXPECT_TRUE(classroom->stage().toast().isHidden() || toastText(*classroom).isEmpty());
    // The flag is set directly in the session instead of through an engine event, so the cell has
    // to be refreshed by hand. For a host it is visible only while a participant's hand is up.
    classroom->session().remoteHandRaised = true;
    classroom->stage().refreshHand();
    ControlCell &hand = classroom->stage().handCell();
    EXPECT_TRUE(hand.isVisible());
    hand.button()->click();
    EXPECT_EQ(h.engineCalls->back(), "hand dismiss");
    // Dismissing clears the session's flag and the cell's state together. If the flag stayed set,
    // the next refresh would bring the cell back.
    EXPECT_FALSE(classroom->session().remoteHandRaised);
    EXPECT_FALSE(hand.isVisible());
    EXPECT_EQ(hand.state(), InClassControlState::normal);
    EXPECT_FALSE(hand.unread());
    EXPECT_EQ(toastText(*classroom), QStringLiteral("已消除举手,请回应参会者"));
    // Once the engine is gone the hand does nothing.
    classroom->teardownAll();
    // The flag is raised again so that a dismissal would show: it staying true proves that the
    // handler returned before touching the session.
    classroom->session().remoteHandRaised = true;
    classroom->dock().onHandToggled();
    EXPECT_TRUE(classroom->session().remoteHandRaised);
}

// Real encoded bytes are needed because the refresh has to accept the download as a picture. The
// format has no alpha channel, as JPEG cannot store one.
QByteArray jpegBytes()
{
    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes;
}

TEST_F(ClassroomDockTest, TheHostBackgroundRefreshRunsOnceAndReappliesTheBrandBackground)
{
    // A picture cached by an earlier run could hide a download that does not work, so the test
    // starts with an empty cache. It is emptied again after the checks so that this blue picture
    // is not used elsewhere.
    QDir(*ClassroomBackgroundImage::cacheDirectory()).removeRecursively();
    // The brand background has to be the stored pick, so that there is something to apply again
    // once the new picture has arrived.
    qv::UserDefaults::standard().setString(kVirtualBgKey, QStringLiteral("unified-ai"));
    ClassroomHarness h;
    // The picture's address is built from the fixture's own base, so both the answer and the
    // download it leads to stay on the local server.
    const QString pictureUrl = h.server.baseUrl() + QStringLiteral("/brand.jpg");
    h.server.on(
        "GET", "/api/v1/classroom/background",
        HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"url", pictureUrl.toStdString()}, {"version", "v7"}}}}));
    h.server.on("GET", "/brand.jpg", HttpFixture::Reply::text(200, jpegBytes()));
    // The refresh is switched on in the environment, so the classroom is presented directly here
    // instead of through the harness's `open`.
    ClassroomViewController::Environment environment = h.environment();
    environment.refreshBrandBackground = true;
    QPointer<ClassroomViewController> classroom =
        ClassroomViewController::present(ClassroomHarness::launch(Role::host), h.window, environment);
    h.window.show();
    // The requests travel over a real local connection while the class's timers run on virtual
    // time, so each round of the wait has to move the clock as well. The second background entry
    // is the sign that the refresh has finished.
    ASSERT_TRUE(waitUntil([&] {
        h.advance(100ms);
        return h.engineBackgrounds->size() >= 2;
    }));
    // Both entries are equal because the id does not change with the picture: the first comes from
    // the join, the second makes the engine load the new file. A third entry would fail the
    // comparison.
    EXPECT_EQ(*h.engineBackgrounds,
              (std::vector<QString> {QStringLiteral("unified-ai"), QStringLiteral("unified-ai")}));
    EXPECT_EQ(h.requestsTo("/api/v1/classroom/background").size(), 1u);
    // Showing the window again starts no second refresh.
    h.window.hide();
    h.window.show();
    // This gives a second request time to arrive, so that the count below is not taken too early.
    h.advance(500ms);
    EXPECT_EQ(h.requestsTo("/api/v1/classroom/background").size(), 1u);
    QDir(*ClassroomBackgroundImage::cacheDirectory()).removeRecursively();

    // An offline preview asks nothing of the server.
    ClassroomHarness preview;
    // The refresh is switched on here as well, so that the missing request is due to the preview
    // and not to the setting.
    ClassroomViewController::Environment previewEnvironment = preview.environment();
    previewEnvironment.refreshBrandBackground = true;
    QPointer<ClassroomViewController> offline =
        ClassroomViewController::present(ClassroomHarness::launch(Role::host), preview.window, previewEnvironment);
    // The preview flag has to be set before the window is shown, since showing it is what starts
    // the refresh.
    offline->setPreviewNoJoin(true);
    preview.window.show();
    preview.advance(500ms);
    // This harness has its own server, so the request counted above cannot appear in this list.
    EXPECT_TRUE(preview.requestsTo("/api/v1/classroom/background").empty());
}

} // namespace
