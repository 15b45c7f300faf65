// The room window's share flow over the in-process hub with a capturer and a permission gate of
// the test's own: each gate's outcome, the permission cards and their buttons, the source menu,
// a start that fails, share mode's minimise and restore with the HUD on virtual time, and taking
// over another participant's share.
#include "app/MeetingRoom/MeetingNativeLocalAnnotationTransport.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeDialog.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/Share/MeetingShareChromeGeometry.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/DraggableStackView.h"
#include "app/Shared/IconOnlyButton.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/FloatingPanel.h"
#include "platform/window/PermissionGate.h"
#include "platform/window/WindowLevel.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "tests/app/MeetingRoom/MeetingRoomHarness.h"
#include "tests/app/MeetingRoom/RoomCardAnswers.h"
#include "tests/fixtures/LayoutCheck.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Kind = livekit::ScreenCaptureSource::Kind;
using Json = json::Json;

// A screen of the test's own: supported or not, with the content it is given.
class TwinCapturer final : public capture::ScreenCapturer {
public:
    // Starts true, so a test that does not touch it gets past the capturer's support check and
    // meets the permission gate next.
    bool supported = true;
    // Handed out by copy on each content() call, so a test can change it between two openings of
    // the picker and the next one sees the new list.
    capture::ShareableContent listing;

    bool isSupported() const override { return supported; }
    Error error() const override { return {QStringLiteral("Twin"), 1, QStringLiteral("no screen")}; }
    Result<capture::ShareableContent> content() override { return listing; }
    // Ignores the filter and answers with a new BGRA frame of exactly the asked size. The pixels
    // are not drawn here, so a test may rely on the frame's size but not on its picture.
    Result<VideoFrame> grab(const capture::ContentFilter &, QSize size, bool) override
    {
        return VideoFrame::create(PixelFormat::BGRA, size.width(), size.height());
    }
};

// A permission gate whose screen answer the test sets; counts the requests.
class TwinPermissions final : public window::PermissionGate {
public:
    // One answer for every kind of permission, since both methods ignore which one is asked about.
    // state() and request() read the same flag, so a request never turns a denial into a grant by
    // itself; the test has to flip the flag.
    bool screenGranted = true;
    int requests = 0;

    window::PermissionState state(window::Permission) const override
    {
        return screenGranted ? window::PermissionState::authorized : window::PermissionState::denied;
    }
    // Answers inside the call, before request() returns. A test can therefore look for the
    // permission card straight after presentSharePicker() without waiting.
    void request(window::Permission, std::function<void(bool)> answer) override
    {
        ++requests;
        answer(screenGranted);
    }
};

// The card's text under its title.
QString subtitleOf(const QWidget &card)
{
    // findChildren walks the tree in order, so this counts on the title label coming first and the
    // subtitle second. A card with fewer than two labels gives an empty string instead of an index
    // out of range.
    const QList<QLabel *> labels = card.findChildren<QLabel *>();
    return labels.size() > 1 ? labels[1]->text() : QString();
}

// Fixture for the share flow. The capturer decides what the menu lists, while devices_ decides
// what the engine can really share; a test can set the two apart to make a listed source fail.
// open() must run before pick(), because the gates are set on a room that exists only once its
// window is open.
class MeetingRoomShareFlowTest : public MeetingRoomHarness {
protected:
    void SetUp() override
    {
        MeetingRoomHarness::SetUp();
        // The engine gets display 7 only, while the menu's listing below also holds display 9. A
        // test that shares the main display depends on the id 7 being the same in both lists.
        devices_->setDisplays({{Kind::Display, 7, QStringLiteral("main"), QRect(0, 0, 1280, 1024), 0}});
        capturer_->listing.displays = {{7, QStringLiteral("main"), QRect(0, 0, 1280, 1024)},
                                       {9, QStringLiteral("side"), QRect(1280, 0, 1280, 1024)}};
        // Picks which display is titled as the main one: 7 becomes "整个屏幕(主显示器)", and 9, the second
        // in the list, becomes "整个屏幕 2".
        capturer_->listing.mainDisplayId = 7;
    }
    // Tests that bring in another participant or set the hub's connection quality pass an
    // identity, so that the local person has a known one that differs from the others.
    MeetingNativeRoomViewController &open(const QString &identity = {})
    {
        MeetingNativeRoomViewController &r = openRoom(joinData(identity));
        // Replaces the gates after the room is joined and before any picker is opened. The
        // relaunch callback only counts, so pressing the restart button does not end the test
        // process. It captures the fixture, which outlives the room because TearDown destroys the
        // window first.
        r.share().setGates({capturer_, permissions_, [this] { ++relaunches_; }});
        return r;
    }
    // Reads as empty while the toast is hidden, even if its label still holds the text of an
    // earlier message.
    QString toastText() const { return room().toast().isVisible() ? room().toast().label().text() : QString(); }
    // Opens the picker and answers its menu with `title`; the menu's titles.
    QStringList pick(const QString &title)
    {
        QStringList items;
        // The answer is armed before the picker is asked for, so the menu cannot open with nobody
        // to answer it. The list lives on this stack frame and is filled through its address,
        // which is why the wait below must see it filled before the function returns. An empty
        // title reads the menu without starting a share.
        pickFromNextMenu(title, &items);
        room().share().presentSharePicker();
        EXPECT_TRUE(waitUntil([&] { return !items.isEmpty(); }, kWait));
        return items;
    }
    // Shares the main display from the picker and waits for the share bar, 0.25 s into share mode.
    void shareMainDisplayWithBar()
    {
        // The ASSERTs in this helper leave only the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise the test would go on and use a bar that is not there.
        pick(QStringLiteral("整个屏幕(主显示器)"));
        ASSERT_TRUE(waitUntil([&] { return room().model().localSharing(); }, kWait));
        // Time is virtual, so the bar's delay passes only here. It is advanced after the share is
        // running, because the 250 ms count from the start of share mode.
        business_.time.advance(250ms);
        ASSERT_TRUE(waitUntil([&] { return room().share().shareBar() != nullptr; }));
    }
    std::vector<Json> events()
    {
        // Draining first lets reports still in the queue reach the files; without it a check for
        // no reports could pass too early.
        errors_.drain();
        std::vector<Json> all;
        for (const auto &[name, event] : errors_.files())
            all.push_back(event);
        return all;
    }
    void closeCards()
    {
        // Loops because closing one card can make room for another. Settling after each close lets
        // it take effect before shownCard() is asked again.
        while (MeetingNativeSheetWindow *card = shownCard()) {
            card->close();
            settle();
        }
    }

    // Shared with the room through setGates, so changing the capturer or the permissions here acts
    // on a room that is already open.
    std::shared_ptr<TwinCapturer> capturer_ = std::make_shared<TwinCapturer>();
    std::shared_ptr<TwinPermissions> permissions_ = std::make_shared<TwinPermissions>();
    int relaunches_ = 0;
};

// Walks the gates in one room, one outcome per row: support, then permission, then an empty
// listing, then the menu. Each row compares toast, card, menu and request count together, so it
// also proves that the other outcomes did not happen.
TEST_F(MeetingRoomShareFlowTest, EachGateEndsInItsToastCardOrMenu)
{
    // The menu joins the application name and the window title with " · ". With the title "editor
    // · notes" and the application "editor" the entry reads "editor · editor · notes", which shows
    // that a title already holding the name is not shortened.
    const capture::CaptureWindow editor {
        21, QStringLiteral("editor · notes"), QStringLiteral("editor"), 4242, QRect(100, 100, 600, 400), true, true, 0};
    const struct {
        const char *name;
        bool supported, granted;
        // False empties both the windows and the displays, since a single display would be enough
        // to bring up the menu.
        bool listed;
        QString toast, card;
        QStringList menu;
        // The screen is requested only in the row where the state is denied; a granted state goes
        // on without asking, and an unsupported session stops before the permission is looked at.
        int requests;
    } cases[] = {
        {"no X11 session", false, true, true, "屏幕共享需要 X11 图形会话", {}, {}, 0},
        {"no permission", true, false, true, {}, "无法读取屏幕", {}, 1},
        {"nothing to share", true, true, false, "没有可共享的屏幕或窗口", {}, {}, 0},
        {"the menu", true, true, true, {}, {}, {"整个屏幕(主显示器)", "整个屏幕 2", "editor · editor · notes"}, 0},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The room is shared by all rows, so a toast left from the row before would be read as
        // this row's answer. The request counter is zeroed for the same reason.
        room().toast().hide();
        capturer_->supported = c.supported;
        permissions_->screenGranted = c.granted;
        permissions_->requests = 0;
        capturer_->listing.windows = c.listed ? std::vector {editor} : std::vector<capture::CaptureWindow> {};
        // A copy, kept so that the displays can be put back for the next row after this one has
        // cleared them.
        auto displays = capturer_->listing.displays;
        if (!c.listed)
            capturer_->listing.displays.clear();
        QStringList items;
        if (!c.menu.isEmpty()) {
            // The empty title leaves the menu unchosen, so the row can compare its entries and
            // still find that nothing is being shared.
            items = pick(QString());
        } else {
            // pick() would wait for a menu that these rows must not show, so the picker is opened
            // directly and the item list stays empty. A toast is waited for; the card needs no
            // wait because the permission gate answers within the call.
            room().share().presentSharePicker();
            if (!c.toast.isEmpty())
                EXPECT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }, kWait));
        }
        // Put back before the comparisons and only once the outcome is in, so the picker has seen
        // the empty list and the next row starts with both displays.
        capturer_->listing.displays = displays;
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(items, c.menu);
        EXPECT_EQ(permissions_->requests, c.requests);
        MeetingNativeSheetWindow *card = shownCard();
        EXPECT_EQ(card ? card->windowTitle() : QString(), c.card);
        closeCards();
        EXPECT_FALSE(room().model().localSharing()) << "no gate starts anything by itself";
    }
}

// Follows one denial through its possible ends: asked again and still denied, asked again and
// granted, and denied while another sheet blocks the cards. The same room is used throughout, so
// each stage starts from what the one before left.
TEST_F(MeetingRoomShareFlowTest, ThePermissionCardsRetryRelaunchOrFallBackToAToast)
{
    open();
    permissions_->screenGranted = false;
    room().share().presentSharePicker();
    MeetingNativeSheetWindow *help = shownCard();
    ASSERT_TRUE(help);
    EXPECT_EQ(
        subtitleOf(*help),
        QStringLiteral(
            "青岚书苑只能在 X11(Xorg)桌面会话中读取屏幕;在 Wayland 会话中请注销,在登录界面选择 Xorg 会话后重新登录。"));
    EXPECT_TRUE(help->windowModality() == Qt::WindowModal && help->parentWidget() == &window_->window())
        << "a sheet of the room window";

    // Still not granted: the retry card, whose first button relaunches.
    ASSERT_TRUE(press(*help, QStringLiteral("重新检查")));
    // Lets the pressed card go and its successor come up, so that shownCard() finds the retry card
    // and not the help card.
    settle();
    MeetingNativeSheetWindow *retry = shownCard();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->windowTitle(), "仍无法读取屏幕");
    EXPECT_EQ(subtitleOf(*retry), QStringLiteral("需要重启青岚书苑,才能重新检查能否读取屏幕。\n") +
                                      QStringLiteral("青岚书苑只能在 X11(Xorg)桌面会话中读取屏幕;在 Wayland "
                                                     "会话中请注销,在登录界面选择 Xorg 会话后重新登录。") +
                                      QStringLiteral("\n重启青岚书苑会退出当前会议,需要重新进入。"));
    ASSERT_TRUE(press(*retry, QStringLiteral("立即重启")));
    settle();
    // Pressing the button reached the callback given in open() exactly once, and the check after
    // it shows that no card is left behind.
    EXPECT_EQ(relaunches_, 1);
    EXPECT_FALSE(shownCard());

    // Granted by now: the retry goes straight to the menu.
    room().share().presentSharePicker();
    help = shownCard();
    ASSERT_TRUE(help);
    // Flipped only after the help card is up. Granting earlier would have let the picker go
    // straight to its menu, and there would be no retry button to press.
    permissions_->screenGranted = true;
    QStringList items;
    // Armed before the press, because with the permission now granted the press itself leads to
    // the menu.
    pickFromNextMenu(QString(), &items);
    press(*help, QStringLiteral("重新检查"));
    ASSERT_TRUE(waitUntil([&] { return !items.isEmpty(); }, kWait));
    EXPECT_FALSE(shownCard()) << "no card on the way";

    // Another sheet is up: the help becomes a toast, the retry card is skipped.
    permissions_->screenGranted = false;
    // Lives on the stack with the room window as its parent. It is destroyed when the test body
    // ends, before TearDown closes that window, so the parent never deletes it.
    QDialog sheet(&window_->window());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    // The sheet must really be showing before the share part is asked, as canPresent() turns false
    // on its account.
    ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
    EXPECT_FALSE(room().share().canPresent());
    room().share().presentSharePicker();
    EXPECT_EQ(toastText(), "无法读取屏幕:请在 X11(Xorg)桌面会话中投屏");
    EXPECT_TRUE(errors_.log().contains("perm[meeting-help]: 无法展示弹层(canPresent=false window=true)"));
    // Called directly, since without a help card there is no button that leads here. The
    // permission is still denied, so the only thing that keeps the retry card away is the other
    // sheet.
    room().share().retryScreenCapturePermission();
    EXPECT_FALSE(shownCard());
    EXPECT_TRUE(errors_.log().contains("perm[meeting-retry]"));
    EXPECT_TRUE(errors_.log().contains("perm[meeting-share-gate]"));
}

// Checks the share's whole effect on the room window: what is recorded at the start, what appears
// after the delay, and that one press of the share button undoes all of it.
TEST_F(MeetingRoomShareFlowTest, ADisplayShareMinimisesTheRoomShowsTheHudAndTheShareButtonEndsIt)
{
    open();
    QWidget &win = window_->window();
    ASSERT_FALSE(win.isMinimized());
    pick(QStringLiteral("整个屏幕(主显示器)"));
    ASSERT_TRUE(waitUntil([&] { return room().model().localSharing(); }, kWait));
    const auto &source = room().share().shareSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->id, 7u);
    EXPECT_FALSE(room().share().shareSourceFrame()) << "a display has no window frame";
    // Remembers that the share, and not the user, minimised the window. The end of the share
    // restores the window only when this is set.
    EXPECT_TRUE(room().share().minimizedForShare());
    // The flag is set at once, but the window system carries out the minimising in its own time,
    // so the window's state is waited for.
    EXPECT_TRUE(waitUntil([&] { return win.isMinimized(); }));

    // Cannot race with the delay: virtual time stands still until the next line moves it by the
    // full 250 ms.
    EXPECT_FALSE(room().share().shareBarVisible());
    business_.time.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return room().share().shareBarVisible(); }));
    ASSERT_TRUE(room().share().shareHud());
    EXPECT_TRUE(room().share().shareHud()->isVisible());

    // The same entry point that would open the picker when nothing is shared. With a local share
    // running it stops it within the call, so the checks below need no waiting.
    room().onShare();
    EXPECT_FALSE(room().model().localSharing()) << "the button toggles";
    EXPECT_FALSE(room().share().shareBarVisible());
    EXPECT_FALSE(room().share().shareSource());
    EXPECT_FALSE(room().share().minimizedForShare());
    EXPECT_TRUE(waitUntil([&] { return !win.isMinimized(); })) << "restored, because the share minimised it";
}

// The counterpart of the restore above: when the window was already minimised, the share has
// nothing to undo and must leave it alone.
TEST_F(MeetingRoomShareFlowTest, ARoomWindowMinimisedBeforeTheShareStaysMinimisedAfterIt)
{
    open();
    QWidget &win = window_->window();
    win.showMinimized();
    // The share has to find the window already minimised; starting before the state arrives could
    // make it record the minimising as its own.
    ASSERT_TRUE(waitUntil([&] { return win.isMinimized(); }));
    pick(QStringLiteral("整个屏幕(主显示器)"));
    ASSERT_TRUE(waitUntil([&] { return room().model().localSharing(); }, kWait));
    EXPECT_FALSE(room().share().minimizedForShare());
    room().share().onShareBarStop();
    EXPECT_FALSE(room().model().localSharing());
    // Gives a mistaken restore time to happen. Checked at once, the window would still be
    // minimised either way.
    settle();
    EXPECT_TRUE(win.isMinimized());
}

// The picker and the engine disagree here: the menu still lists two displays, but the engine has
// none. The failure therefore comes after the choice, past every gate, and must leave no trace of
// the source it had recorded.
TEST_F(MeetingRoomShareFlowTest, AFailedStartClearsTheSourceShowsTheToastAndReportsOnce)
{
    open();
    devices_->setDisplays({}); // the engine finds no display to share
    pick(QStringLiteral("整个屏幕 2"));
    // The toast marks the end of the failed start, so the state and the reports are read only
    // after it.
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }, kWait));
    EXPECT_EQ(toastText(), "屏幕共享启动失败,请稍后重试");
    EXPECT_FALSE(room().model().localSharing());
    EXPECT_FALSE(room().share().shareSource());
    EXPECT_FALSE(room().share().shareScreen());
    const auto reported = events();
    // Exactly one, so a failure that is reported at two levels would be caught. The assertion also
    // guards the indexing below.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]["category"], "share");
    // rfind with position 0 looks only at the beginning, so this is a test for the prefix. What
    // follows the colon is left out of the comparison.
    EXPECT_EQ(reported[0]["message"].get<std::string>().rfind("屏幕共享启动失败:", 0), 0u);
    EXPECT_EQ(reported[0]["context"]["sourceKind"], "display");
    EXPECT_EQ(reported[0]["context"]["meetingNo"], "123456789");
}

// Covers both answers to the take-over card: cancelling sends nothing to the server, and
// confirming sends the interrupt and then opens the menu.
TEST_F(MeetingRoomShareFlowTest, AnotherSharerIsInterruptedOnlyThroughTheTakeOverCard)
{
    livekit::Room &sharer = joinOther(QStringLiteral("300"), QStringLiteral("王老师"));
    open(QStringLiteral("100"));
    publish(sharer, livekit::TrackSource::ScreenShareVideo);
    // The model must know of the other share before the button is pressed; until then the press
    // would be treated as a share with nobody to interrupt.
    ASSERT_TRUE(waitUntil([&] { return room().model().activeScreenIdentity().has_value(); }, kWait));

    room().onShare();
    EXPECT_TRUE(room().model().shareInterruptPending());
    MeetingNativeSheetWindow *card = shownCard();
    ASSERT_TRUE(card) << "the card, never the menu";
    EXPECT_EQ(card->windowTitle(), "他人正在共享屏幕");
    EXPECT_EQ(subtitleOf(*card), "王老师 正在共享,继续将打断对方的共享。");
    ASSERT_TRUE(press(*card, QStringLiteral("取消")));
    // The pending flag was set by the first press and has to clear on cancel, so that the next
    // press can ask again.
    EXPECT_TRUE(waitUntil([&] { return !room().model().shareInterruptPending(); }));
    EXPECT_TRUE(seenOn("/api/v1/meeting/123456789/screen/interrupt").empty());

    room().onShare();
    ASSERT_TRUE(waitUntil([] { return shownCard() != nullptr; })) << "the next card once the first has gone";
    card = shownCard();
    ASSERT_TRUE(card);
    QStringList items;
    // The menu follows the confirmed card without another call from the test, so its answer has to
    // be waiting before the press.
    pickFromNextMenu(QString(), &items);
    ASSERT_TRUE(press(*card, QStringLiteral("打断并共享")));
    EXPECT_TRUE(waitUntil([&] { return !seenOn("/api/v1/meeting/123456789/screen/interrupt").empty(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return !items.isEmpty(); }, kWait)) << "then the menu";
}

// The interrupt is a courtesy to the server, not a condition: whether it times out, fails or is
// refused, the menu still opens, with no toast and no report. Only its timing depends on the
// answer.
TEST_F(MeetingRoomShareFlowTest, TheTakeOverPickerOpensOnceTheInterruptIsAnsweredAndAFailureShowsNothing)
{
    livekit::Room &sharer = joinOther(QStringLiteral("300"), QStringLiteral("王老师"));
    open(QStringLiteral("100"));
    publish(sharer, livekit::TrackSource::ScreenShareVideo);
    ASSERT_TRUE(waitUntil([&] { return room().model().activeScreenIdentity().has_value(); }, kWait));
    const QString interrupt = QStringLiteral("/api/v1/meeting/123456789/screen/interrupt");
    HttpFixture::Reply unanswered;
    // A reply that never comes, so only the passing of virtual time can end the call.
    unanswered.hang = true;
    const struct {
        const char *name;
        HttpFixture::Reply reply;
        bool timesOut;
    } cases[] = {
        {"no answer within the call's 20 s", unanswered, true},
        {"the server fails", HttpFixture::Reply::json(500, {{"code", 50000}, {"message", "服务器错误"}}), false},
        {"the server refuses", HttpFixture::Reply::json(200, {{"code", 40301}, {"message", "无权打断"}}), false},
    };
    // The rows can share one room because no entry is ever chosen: the other person's share stays
    // active, and each new press brings up the take-over card again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Answers only the interrupt path; for any other path it returns nothing, so the rest of
        // the meeting's requests are not given this row's reply.
        script([interrupt, reply = c.reply](const QString &path) {
            return path == interrupt ? std::optional(reply) : std::nullopt;
        });
        // The record of requests grows over the rows, so each row counts from where it began: the
        // second expects two in total, not one.
        const std::size_t asked = seenOn(interrupt).size();
        room().onShare();
        MeetingNativeSheetWindow *card = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (card = shownCard()) != nullptr; }));
        QStringList items;
        pickFromNextMenu(QString(), &items, 3000);
        ASSERT_TRUE(press(*card, QStringLiteral("打断并共享")));
        // The request must have reached the server before time is moved. Advancing earlier could
        // spend the 21 seconds before the call's own 20 second limit had started to run.
        ASSERT_TRUE(waitUntil([&] { return seenOn(interrupt).size() == asked + 1; }, kWait));
        if (c.timesOut) {
            EXPECT_FALSE(waitUntil([&] { return !items.isEmpty(); }, 1s)) << "no menu while the server is asked";
            // One second past the limit, so the call has surely timed out.
            business_.time.advance(21s);
        }
        EXPECT_TRUE(waitUntil([&] { return !items.isEmpty(); }, kWait)) << "the menu once it has answered";
        EXPECT_TRUE(toastText().isEmpty()) << toastText().toStdString();
        EXPECT_TRUE(events().empty()) << "nothing reported";
    }
}

// Goes through the bar's life: its build and place, the panel cells, the way back to the room, its
// return on the next minimise, and the stop cell that ends the share.
TEST_F(MeetingRoomShareFlowTest, TheBarCarriesEightCellsAndGoesBackToTheRoomWithTheShareRunning)
{
    open();
    QWidget &win = window_->window();
    ASSERT_NO_FATAL_FAILURE(shareMainDisplayWithBar());
    QWidget *bar = room().share().shareBar();
    const auto &cells = room().share().shareControlCells();
    ASSERT_TRUE(cells);
    // Listed by field, so the captions below prove that each field holds the right cell. Positions
    // on the screen are not compared.
    const std::vector<ControlCell *> order {cells->mic,  cells->camera,  cells->stop, cells->annotate,
                                            cells->chat, cells->members, cells->more, cells->back};
    QStringList captions;
    int cellsWidth = 0;
    for (ControlCell *cell : order) {
        captions << cell->label()->text();
        cellsWidth += cell->width();
    }
    EXPECT_EQ(captions, QStringList({"麦克风", "摄像头", "停止共享", "标注", "聊天", "成员", "更多", "返回会议"}));
    EXPECT_EQ(bar->height(), 78);
    auto *root = bar->findChild<DraggableStackView *>();
    ASSERT_TRUE(root) << "moved by its background";
    EXPECT_TRUE(root->isAncestorOf(cells->mic));
    // The draggable view fills the whole bar, so no strip of background is left that would not
    // move it.
    EXPECT_EQ(root->geometry(), QRect(QPoint(0, 0), bar->size()));
    EXPECT_GE(bar->width(), cellsWidth + 20) << "at least 20 wider than its cells";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Compared with the shared geometry function rather than with fixed numbers, so the check
    // holds on a screen of any size.
    EXPECT_EQ(bar->pos(), MeetingShareChromeGeometry::barOrigin(area, bar->width()));
    EXPECT_EQ(cells->stop->state(), InClassControlState::on);
    EXPECT_EQ(cells->mic->state(), InClassControlState::off);
    EXPECT_TRUE(cells->annotate->button()->isEnabled()) << "a source is recorded";
    EXPECT_EQ(cells->annotate->button()->toolTip(), "在自己的共享画面上标注");

    // The panel cells: "成员" twice opens then closes; "聊天" over members switches.
    const struct {
        ControlCell *cell;
        bool open;
        MeetingNativePanelTab tab;
    } presses[] = {
        {cells->members, true, MeetingNativePanelTab::members}, {cells->members, false, MeetingNativePanelTab::members},
        {cells->members, true, MeetingNativePanelTab::members}, {cells->chat, true, MeetingNativePanelTab::chat},
        {cells->chat, false, MeetingNativePanelTab::chat},
    };
    for (const auto &p : presses) {
        p.cell->button()->click();
        EXPECT_EQ(room().model().chat().panelOpen, p.open);
        // The tab counts only while the panel is open; for a closing press the row's tab is not
        // looked at.
        if (p.open)
            EXPECT_EQ(room().model().chat().panelTab, p.tab);
        EXPECT_EQ(p.cell->state(), p.open ? InClassControlState::panelOpen : InClassControlState::normal);
    }

    cells->back->button()->click();
    EXPECT_FALSE(room().share().shareBarVisible());
    EXPECT_FALSE(room().share().shareBar());
    // Going back removes only the chrome. The share belongs to the model and is untouched, which
    // is what lets the bar return later.
    EXPECT_TRUE(room().model().localSharing()) << "the share keeps running";
    EXPECT_TRUE(waitUntil([&] { return !win.isMinimized(); }));

    // Minimised again: the chrome comes back after 0.25 s; the bar's stop cell ends it all.
    win.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return win.isMinimized(); }));
    // Handles the minimise event without moving virtual time, so the missing bar below shows that
    // the delay applies on a return too.
    settle();
    EXPECT_FALSE(room().share().shareBar());
    business_.time.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return room().share().shareBar() != nullptr; }));
    // The cells are fetched again because the first bar went when the room came back. Pointers
    // taken from it earlier must not be used for the new one.
    room().share().shareControlCells()->stop->button()->click();
    EXPECT_FALSE(room().model().localSharing());
    EXPECT_FALSE(room().share().shareBar());
    EXPECT_FALSE(room().share().shareHud());
}

// The live overlay and the videos window come and go with share mode, but the videos window stays
// hidden until somebody's camera is on. The test then drags it, pushes it off the screen and folds
// it.
TEST_F(MeetingRoomShareFlowTest, TheVideosWindowFollowsTheCamerasAndTheLiveOverlayCoversTheArea)
{
    open(QStringLiteral("100"));
    ASSERT_NO_FATAL_FAILURE(shareMainDisplayWithBar());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    QWidget *live = room().share().shareLiveWindow();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->geometry(), area);
    EXPECT_TRUE(live->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks pass through";
    // The layer's geometry is relative to its window, so it starts at 0,0 wherever the available
    // area begins.
    EXPECT_EQ(room().share().shareLiveLayer()->geometry(), QRect(QPoint(0, 0), area.size()));

    QWidget *videos = room().share().shareVideosWindow();
    ASSERT_TRUE(videos);
    EXPECT_FALSE(videos->isVisible()) << "no camera is on";
    // The camera is only a flag in the participant's metadata, with no track published, and that
    // is enough to show the window.
    joinOther(QStringLiteral("300"), QStringLiteral("王老师"), true);
    ASSERT_TRUE(waitUntil([&] { return videos->isVisible(); }, kWait)) << "a camera came on";
    EXPECT_EQ(videos->size(), QSize(204, 187));
    const QRect bar = room().share().shareBar()->geometry();
    // The last argument is empty because nothing has been dragged yet, so this is the default
    // place beside the bar.
    EXPECT_EQ(videos->pos(), MeetingShareChromeGeometry::videosOrigin(area, videos->size(), bar, std::nullopt));

    // A drag moves the window by its deltas; one off the screen is brought back by the next
    // refresh while the stored place stays.
    room().share().shareVideosPanel()->onDragDelta(QPoint(-40, 30));
    const QPoint dragged =
        MeetingShareChromeGeometry::videosOrigin(area, videos->size(), bar, std::nullopt) + QPoint(-40, 30);
    // The move takes effect within the drag call, before any refresh.
    EXPECT_EQ(videos->pos(), dragged);
    room().share().shareVideosPanel()->onDragDelta(QPoint(5000, 0));
    // The drag itself does not hold the window back; the refresh does, which is why render() comes
    // before the check.
    room().render();
    // QRect::right() is the last column inside the area, so 1 is added to get the edge. On an area
    // 1280 wide starting at 0 this gives 1279 + 1 - 204 - 8 = 1068, which leaves 8 free on the
    // right.
    EXPECT_EQ(videos->x(), area.right() + 1 - 204 - 8);

    room().share().shareVideosPanel()->onToggle(false);
    room().render();
    EXPECT_EQ(videos->size(), QSize(58, 216));

    room().share().onShareBarStop();
    EXPECT_FALSE(room().share().shareVideosWindow());
    EXPECT_FALSE(room().share().shareLiveWindow());
}

// Follows the warning window through poor, good and poor again, and checks its place against the
// bar and against the annotation toolbar. The local identity must be "100", because the hub is
// told the quality under that name.
TEST_F(MeetingRoomShareFlowTest, AWeakNetworkFloatsItsWarningEightAboveTheBarUntilTheNetworkIsGoodAgain)
{
    open(QStringLiteral("100"));
    ASSERT_NO_FATAL_FAILURE(shareMainDisplayWithBar());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_FALSE(room().share().networkWindow());
    // The room reports the local quality; the model's clock ticks each second until the warning
    // has come (`shown`) or gone.
    const auto reported = [&](livekit::ConnectionQuality quality, bool shown) {
        // The quality is set once, and a refusal by the hub makes the whole call false without
        // waiting.
        return hub_->setConnectionQuality(QStringLiteral("100"), quality).ok() &&
               waitUntil(
                   [&] {
                       // Time moves inside the condition, one virtual second per try, until the
                       // window is in the wanted state. The number of seconds is therefore not
                       // fixed, and the test does not prove the exact delays.
                       advanceSeconds(1);
                       return (room().share().networkWindow() != nullptr) == shown;
                   },
                   kWait);
    };

    // The room reports the local network poor: after 5 s of it the warning floats over the
    // shared screen, the minimised room window's own banner being out of sight.
    ASSERT_TRUE(reported(livekit::ConnectionQuality::Poor, true));
    // Valid only while this window exists. When the network turns good the window is destroyed and
    // a later warning gets a new one, so this reference must not be used after that.
    QWidget &warning = *room().share().networkWindow();
    EXPECT_TRUE(warning.isVisible());
    EXPECT_EQ(warning.windowTitle(), "会议网络提示");
    // The native handle is dereferenced in the checks below, so the test stops here if there is
    // none.
    ASSERT_TRUE(warning.windowHandle());
    // Lies between the annotation overlay at 1000 and the annotation toolbar at 1002, so drawings
    // do not cover the warning and the warning does not cover the tools.
    EXPECT_EQ(window::windowLevel(*warning.windowHandle()), 1001);
    EXPECT_TRUE(window::leftOutOfCapture(*warning.windowHandle())) << "left out of the shared picture";
    EXPECT_TRUE(warning.windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks pass through";
    EXPECT_EQ(room().share().networkWindowView()->titleLabel().text(), "网络不佳");
    EXPECT_EQ(warning.size(), room().share().networkWindowView()->sizeHint());
    const QRect bar = room().share().shareBar()->geometry();
    // QRect::bottom() is the last row inside, hence the 1. With the bar's top at 900, bottom() is
    // 891, and 892 is 8 above it.
    EXPECT_EQ(warning.geometry().bottom() + 1, bar.top() - 8) << "its bottom 8 above the bar's top";
    // Integer centres can differ by one when one width is odd and the other even.
    EXPECT_LE(std::abs(warning.geometry().center().x() - area.center().x()), 1) << "centred on the screen";

    // While annotating, the toolbar stands where the warning stood: the warning rises to stand 8
    // above it, and goes back onto the bar when annotation stops.
    ControlCell *annotate = room().share().shareControlCells()->annotate;
    annotate->button()->click();
    ASSERT_TRUE(room().share().annotating());
    const QRect toolbar = room().share().annotToolbarWindow()->geometry();
    EXPECT_EQ(warning.geometry().bottom() + 1, toolbar.top() - 8) << "its bottom 8 above the toolbar's top";
    EXPECT_FALSE(warning.geometry().intersects(toolbar));
    annotate->button()->click();
    ASSERT_FALSE(room().share().annotating());
    EXPECT_EQ(warning.geometry().bottom() + 1, bar.top() - 8) << "back on the bar";

    // Good again: 8 s later the window goes; the next warning makes a new one.
    ASSERT_TRUE(reported(livekit::ConnectionQuality::Excellent, false));
    // Poor once more, then back to the room window: the warning goes with the chrome.
    ASSERT_TRUE(reported(livekit::ConnectionQuality::Poor, true));
    room().share().shareControlCells()->back->button()->click();
    EXPECT_FALSE(room().share().networkWindow());
    // One tick of the model's clock, which would bring the window back if it were shown whenever a
    // warning is active.
    advanceSeconds(1);
    EXPECT_FALSE(room().share().networkWindow()) << "the room window's own banner says it";
    // The model's warning is still on, so the window went because the chrome did and not because
    // the network recovered.
    EXPECT_TRUE(room().model().clock().networkWarning());
}

// One panel widget is moved between the room and a window of its own. What the model holds as open
// and where the panel is shown are separate things, and the test checks both on each move.
TEST_F(MeetingRoomShareFlowTest, TheSidePanelMovesIntoItsWindowAboveTheBarAndBack)
{
    open();
    // Opened before the share starts, so the panel has to be carried over from the room and not
    // opened fresh.
    room().onMessages();
    ASSERT_TRUE(room().model().chat().panelOpen);
    // Keeps the address, so that the checks after each move can tell the same widget from a new
    // one.
    QWidget *panel = &room().sidePanel();
    ASSERT_NO_FATAL_FAILURE(shareMainDisplayWithBar());

    ShareChatPanelWindow *window = room().share().sharePanelWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(room().panelHosted());
    EXPECT_EQ(&room().sidePanel(), panel) << "the one panel, not a copy";
    // window() returns the top-level widget, so this proves the panel has really been given the
    // new parent.
    EXPECT_EQ(panel->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(panel->isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry(), MeetingShareChromeGeometry::panelFrame(area, room().share().shareBar()->geometry()));
    // This tells whether the room keeps a column for the panel. It is false although the model
    // still has the panel open, because the panel now stands in its own window.
    EXPECT_FALSE(room().panelShown()) << "the stage takes the room's whole width";

    window->close(); // the window's own close closes the panel and keeps the window
    EXPECT_FALSE(room().model().chat().panelOpen);
    EXPECT_FALSE(window->isVisible());
    room().share().shareControlCells()->chat->button()->click();
    EXPECT_TRUE(room().model().chat().panelOpen);
    // Closing only hid the window. Had it been destroyed, this pointer and the two uses of it
    // further down would dangle.
    EXPECT_EQ(room().share().sharePanelWindow(), window) << "the same window again";
    EXPECT_TRUE(window->isVisible());

    room().share().shareControlCells()->back->button()->click();
    EXPECT_FALSE(room().panelHosted());
    EXPECT_EQ(panel->parentWidget(), &room());
    EXPECT_FALSE(window->isVisible());
    // The room window is being restored from minimised at this point, so the panel's appearance is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); })) << "open, back in the room";
    EXPECT_TRUE(room().panelShown());
    EXPECT_TRUE(room().model().localSharing());
}

// Starting annotation puts a toolbar into the gap where the panel stood, so the panel has to give
// way and return afterwards. Its place is compared with the toolbar's real geometry, and the
// layout check looks over the other shown windows too.
TEST_F(MeetingRoomShareFlowTest, WhileAnnotatingTheSidePanelWindowStandsOnTheToolbarNotUnderIt)
{
    open(QStringLiteral("100"));
    room().onMessages();
    pick(QStringLiteral("整个屏幕(主显示器)"));
    ASSERT_TRUE(waitUntil([&] { return room().model().localSharing(); }, kWait));
    business_.time.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return room().share().shareBar() != nullptr; }));
    ShareChatPanelWindow *panel = room().share().sharePanelWindow();
    ASSERT_TRUE(panel && panel->isVisible());
    const QRect bar = room().share().shareBar()->geometry();

    // The toolbar stands 8 above the bar, where the panel's composer was: the panel rises to stand
    // 8 above the toolbar.
    ControlCell *annotate = room().share().shareControlCells()->annotate;
    annotate->button()->click();
    ASSERT_TRUE(room().share().annotating());
    const QRect toolbar = room().share().annotToolbarWindow()->geometry();
    // The 1 turns the inclusive bottom row into an edge and the 8 is the gap. With the toolbar's
    // top at 800, the panel's last row is 791.
    EXPECT_EQ(panel->geometry().bottom() + 1 + 8, toolbar.top());
    EXPECT_FALSE(panel->geometry().intersects(toolbar));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Rising must not push the panel's top off the screen.
    EXPECT_TRUE(area.contains(panel->geometry()));
    // Keeps only the findings about one window lying under another; other layout findings do not
    // fail this test.
    const QStringList covered =
        LayoutCheck::shownWindows(QStringLiteral("annotating")).filter(QStringLiteral(" lies under "));
    EXPECT_TRUE(covered.isEmpty()) << covered.join(QLatin1Char('\n')).toStdString();

    annotate->button()->click();
    ASSERT_FALSE(room().share().annotating());
    EXPECT_EQ(panel->geometry().bottom() + 1 + 8, bar.top()) << "back on the bar";
}

// The local transport has no server behind it: connecting succeeds inside the call, and closing
// drops the event callbacks so that nothing they captured is held any longer.
TEST(MeetingNativeLocalAnnotationTransportTest, JoinsAtOnceSendsNothingAndForgetsOnClose)
{
    MeetingNativeLocalAnnotationTransport transport;
    int connected = 0, errors = 0;
    transport.connect(
        "meeting-1", "mac-meeting-7", std::nullopt, std::nullopt, 0, [&] { ++connected; },
        [&](const Quorvane::QuorvaneError &) { ++errors; });
    // No event loop runs in this test, so the count can be 1 only if the callback was called
    // before connect() returned.
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(errors, 0);
    // The three event callbacks are set so that there is something for close() to clear; otherwise
    // the checks for empty ones would prove nothing.
    transport.setOnAnnot([](const QString &) {});
    transport.setOnDisconnected([](const std::optional<Quorvane::QuorvaneError> &) {});
    transport.setOnSessionChanged([](const QString &) {});
    transport.setSinceSeqProvider([] { return std::int64_t(3); });
    transport.sendAnnot("{}");
    transport.close();
    EXPECT_FALSE(transport.onAnnot());
    EXPECT_FALSE(transport.onDisconnected());
    EXPECT_FALSE(transport.onSessionChanged());
    EXPECT_TRUE(transport.sinceSeqProvider()) << "not an event callback";
}

TEST(MeetingRoomSharePartTest, TheOverlaysPixelSizeRoundsHalfAwayFromZero)
{
    // The halves decide the rounding rule: 51 at 1.5 is 76.5 and gives 77, and 5 at 0.5 is 2.5 and
    // gives 3, where rounding to the even number would give 76 and 2. 1 at 1.25 is below the half
    // and stays 1.
    const struct {
        QSize points;
        double scale;
        QSize pixels;
    } cases[] = {
        {{1280, 720}, 2, {2560, 1440}},
        {{101, 51}, 1.5, {152, 77}},
        {{3, 5}, 0.5, {2, 3}},
        {{1, 1}, 1.25, {1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(MeetingRoomSharePart::pixelSize(c.points, c.scale), c.pixels);
    }
}

// The capture's frames are the X server's pixels; the windows over them and the annotation
// service's size are in Qt's coordinates and the screen's pixels: at a ratio of 2 a window's frame
// halves and the size the service is told is the window's own in pixels, twice the overlay's.
TEST(MeetingRoomSharePartTest, ACapturedFrameBecomesQtsCoordinatesOnTheScreenThatHoldsIt)
{
    using Screen = MeetingRoomSharePart::ScreenScale;
    const Screen plain {QRect(0, 0, 1600, 1000), 1};
    const Screen doubled {QRect(0, 0, 960, 540), 2};   // 1920 x 1080 pixels
    // The origin is in pixels while the size is in Qt's coordinates: this screen begins at pixel
    // 1920, where the first one's 960 x 2 pixels end.
    const Screen beside {QRect(1920, 0, 640, 360), 2}; // 1280 x 720 pixels right of it
    const Screen besidePlain {QRect(1920, 0, 1280, 720), 1};
    // Only the distance from the screen's origin is divided by the ratio. In "second screen at 2",
    // x is 1920 + (2020 - 1920) / 2 = 1970 and the width 400 / 2 = 200. A frame on no screen uses
    // the first one, so 5000 becomes 2500, and with no screens at all the frame stays as it is.
    const struct {
        const char *name;
        QRect pixels;
        std::vector<Screen> screens;
        QRect logical;
        double ratio; // of the screen that holds it
    } cases[] = {
        {"ratio 1", QRect(300, 420, 1000, 520), {plain}, QRect(300, 420, 1000, 520), 1},
        {"ratio 2", QRect(300, 420, 1000, 520), {doubled}, QRect(150, 210, 500, 260), 2},
        {"second screen at 2", QRect(2020, 100, 400, 200), {doubled, beside}, QRect(1970, 50, 200, 100), 2},
        {"second screen at 1", QRect(2020, 100, 400, 200), {doubled, besidePlain}, QRect(2020, 100, 400, 200), 1},
        {"on no screen: the first", QRect(5000, 5000, 100, 60), {doubled, besidePlain}, QRect(2500, 2500, 50, 30), 2},
        {"halves round away from zero", QRect(1, 1, 1001, 545), {doubled}, QRect(1, 1, 501, 273), 2},
        {"no screens", QRect(10, 20, 30, 40), {}, QRect(10, 20, 30, 40), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect logical = MeetingRoomSharePart::logicalFrame(c.pixels, c.screens);
        EXPECT_EQ(logical, c.logical);
        // Odd sizes cannot make the round trip at a ratio of 2: a width of 1001 becomes 501, and
        // 501 doubled is 1002. Only even ones are turned back into pixels here.
        if (c.pixels.width() % 2 == 0 && c.pixels.height() % 2 == 0)
            EXPECT_EQ(MeetingRoomSharePart::pixelSize(logical.size(), c.ratio), c.pixels.size())
                << "the service is told the window's size in pixels";
    }
    // The typed empty optional selects the overload for a frame that may be missing; a missing
    // frame stays missing instead of becoming an empty rectangle.
    EXPECT_EQ(MeetingRoomSharePart::logicalFrame(std::optional<QRect>()), std::nullopt);
}

// Runs annotation through the bar's cell: refused without a share, started, switched between
// tools, stopped by the cell, and stopped by the end of the share. Along the way it checks the
// stacking and what is left out of the captured picture.
TEST_F(MeetingRoomShareFlowTest, TheAnnotateCellStartsAndStopsAnnotationOverTheSharedScreen)
{
    open(QStringLiteral("100"));
    room().share().startAnnotation();
    EXPECT_FALSE(room().share().annotating()) << "nothing is shared";

    ASSERT_NO_FATAL_FAILURE(shareMainDisplayWithBar());
    ControlCell *annotate = room().share().shareControlCells()->annotate;
    annotate->button()->click();
    ASSERT_TRUE(room().share().annotating());
    EXPECT_EQ(annotate->state(), InClassControlState::on);
    QWidget *overlay = room().share().annotOverlayWindow();
    QWidget *toolbar = room().share().annotToolbarWindow();
    ASSERT_TRUE(overlay && toolbar);
    EXPECT_EQ(overlay->windowTitle(), "__quorvane_annotation_overlay__");
    // Only the overlay stays in the shared picture.
    EXPECT_FALSE(window::leftOutOfCapture(*overlay->windowHandle()));
    // The casts give the list a single element type. The videos window is hidden here, as no
    // camera is on, but it is already marked, so it cannot slip into the picture when it appears.
    for (QWidget *chrome :
         {toolbar, room().share().shareBar(), static_cast<QWidget *>(room().share().shareHud()),
          room().share().shareLiveWindow(), static_cast<QWidget *>(room().share().shareVideosWindow())})
        EXPECT_TRUE(window::leftOutOfCapture(*chrome->windowHandle())) << chrome->windowTitle().toStdString();
    // The levels keep the tools above the drawing surface, which covers the whole screen and would
    // otherwise take their clicks while a drawing tool is chosen.
    EXPECT_EQ(window::windowLevel(*overlay->windowHandle()), 1000);
    EXPECT_EQ(window::windowLevel(*toolbar->windowHandle()), 1002);
    // The full geometry and not the available area used for the bar, because a shared display is
    // captured with its panels and docks.
    EXPECT_EQ(overlay->geometry(), QGuiApplication::primaryScreen()->geometry()) << "the whole screen";
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    const QRect bar = room().share().shareBar()->geometry();
    EXPECT_EQ(toolbar->geometry().bottom() + 1 + 8, bar.top()) << "8 above the bar";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Screen geometry is in Qt's coordinates, so the device pixel ratio is applied to get the size
    // of the captured frames.
    const QSize pixels =
        MeetingRoomSharePart::pixelSize(screen.size(), QGuiApplication::primaryScreen()->devicePixelRatio());
    AnnotationOverlayView *view = room().share().annotService()->overlay();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), overlay);
    EXPECT_EQ(QSize(int(view->videoWidth), int(view->videoHeight)), pixels) << "the service knows the pixel size";

    // The pointer lets clicks through; a drawing tool takes them.
    const struct {
        Quorvane::AnnotationTool tool;
        bool passThrough;
    } tools[] = {{Quorvane::AnnotationTool::pointer, true},
                 {Quorvane::AnnotationTool::pen, false},
                 {Quorvane::AnnotationTool::pointer, true},
                 {Quorvane::AnnotationTool::text, false}};
    // Either way it stays a window of no manager's, which would raise it over the chrome.
    const WId native = overlay->winId();
    for (const auto &t : tools) {
        // Calls the tool row's callback directly, as a press on a tool would.
        room().share().annotToolRow()->onToolChanged(t.tool);
        // Read from the native window, which is what the window system acts on, and not from the
        // widget's own copy of the flags.
        const Qt::WindowFlags flags = overlay->windowHandle()->flags();
        EXPECT_EQ(flags.testFlag(Qt::WindowTransparentForInput), t.passThrough);
        EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
        // QWidget::setWindowFlags hides a shown widget and can recreate its native window. The
        // same id together with the visibility check below shows that the switch is made without
        // that.
        EXPECT_EQ(overlay->winId(), native) << "not made anew";
        EXPECT_TRUE(overlay->isVisible());
    }

    annotate->button()->click();
    EXPECT_FALSE(room().share().annotating());
    // Stopping destroys the overlay, the toolbar and the service, so the pointers taken above are
    // dead from here on.
    EXPECT_FALSE(room().share().annotOverlayWindow());
    EXPECT_FALSE(room().share().annotService());
    EXPECT_EQ(annotate->state(), InClassControlState::normal);

    // Starts a second time, which proves that the stop left things ready for a new start and gives
    // the share's end something to stop.
    annotate->button()->click();
    ASSERT_TRUE(room().share().annotating());
    room().share().onShareBarStop();
    EXPECT_FALSE(room().share().annotating()) << "the share's end stops it";
    EXPECT_FALSE(room().share().annotToolbarWindow());
}

// With a window shared, the overlay takes that window's frame instead of the screen's. A missing
// frame only hides the annotation windows, and the next frame shows them again at the new place.
TEST_F(MeetingRoomShareFlowTest, AnnotationFollowsTheSharedWindowAndWaitsWhileItIsGone)
{
    const QRect first(100, 100, 640, 400), moved(300, 200, 800, 500);
    // The id 21 has to be the same here and in the engine's list below: the menu is built from
    // this list, and the engine looks up the chosen window in the other.
    capturer_->listing.windows = {{21, QStringLiteral("notes"), QStringLiteral("editor"), 4242, first, true, true, 0}};
    devices_->setWindows({{{Kind::Window, 21, QStringLiteral("editor · notes"), first, 0}, false}});
    open(QStringLiteral("100"));
    // Window shares take their frames from this capturer, so it must be in place before the pick
    // starts one.
    room().model().engine().screenShare().setWindowCapturer(capturer_);
    pick(QStringLiteral("editor · notes"));
    ASSERT_TRUE(waitUntil([&] { return room().model().localSharing(); }, kWait)) << toastText().toStdString();
    // The frame is known as soon as the share runs, which is what the overlay's first geometry is
    // taken from.
    ASSERT_EQ(room().share().shareSourceFrame(), first);
    business_.time.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return room().share().shareBar() != nullptr; }));
    room().share().startAnnotation();
    QWidget *overlay = room().share().annotOverlayWindow();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), first);

    // Feeds the frame change in directly, so no real window has to be moved or closed.
    room().share().handleShareSourceFrame(std::nullopt);
    EXPECT_FALSE(overlay->isVisible()) << "the window went: the overlay waits";
    EXPECT_FALSE(room().share().annotToolbarWindow()->isVisible());
    // Hidden but not stopped: the session and its service stay alive, so the overlay pointer is
    // still good for the checks that follow.
    EXPECT_TRUE(room().share().annotating());

    room().share().handleShareSourceFrame(moved);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(room().share().annotToolbarWindow()->isVisible());
    EXPECT_EQ(overlay->geometry(), moved);
    AnnotationOverlayView *view = room().share().annotService()->overlay();
    // The drawing view and the pixel size known to the service must follow the new frame as well;
    // if only the window grew, strokes would land in the wrong place.
    EXPECT_EQ(view->size(), moved.size());
    EXPECT_EQ(QSize(int(view->videoWidth), int(view->videoHeight)),
              MeetingRoomSharePart::pixelSize(moved.size(), QGuiApplication::primaryScreen()->devicePixelRatio()));
    room().share().onShareBarStop();
}

} // namespace
} // namespace qv::test
