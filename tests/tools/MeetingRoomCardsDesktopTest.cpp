// The meeting cards and the meeting share on the real executable, on Xvfb with openbox and
// xcompmgr, against the dev server and the local room server: the executable is the demo host in
// meeting 123456789, a room model of the test is the demo member, and xdotool is the host's hand.
// "全员禁麦" in the management card locks the member's microphone; the member's card, opened from
// the member list, offers "移出会议", whose confirmation opens once the card has gone, and
// confirming it ends the member's room with "你已被移出会议"; Return on the confirmation presses
// nothing; no card carries the window manager's title bar. The host shares a test program's
// window from the share menu and draws on it through the share bar's annotation: the member's
// decoded picture holds the window and the stroke, not the bar over the window; a poor network that
// the room server reports floats its warning above the bar, out of the picture. Where the host's
// controls sit comes from a twin of the room view laid out at the window's size in this process,
// on a room that never connects. Pictures of the cards, of the More and gear menus and of the
// share are written next to the test binary.
#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomDialogsPart.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeMemberRowView.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/RoomViews/Share/MeetingShareChromeGeometry.h"
#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/Style/AnnotationStyles.h"
#include "app/Shared/Style/InClassStyles.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/app/AppHome.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/LastFrame.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <mutex>
#include <span>

namespace {

using namespace qv::test;
using namespace std::chrono_literals;
using Model = MeetingNativeRoomModel;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
const QString kRoomTitle = QStringLiteral("青岚书苑演示会议");

QString shots()
{
    return QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/MeetingCardsDesktop");
}

// The centre of `widget` in the coordinates of `top`, one of its ancestors.
QPoint centreIn(const QWidget &widget, const QWidget &top)
{
    return widget.mapTo(&top, widget.rect().center());
}

// Where a card's buttons sit, measured from the card's bottom edge: buttons stand one per row at the
// bottom, so the same button counted from the end sits at the same height above the bottom on any card.
std::map<QString, QPoint> buttonsFromBottom(const MeetingRoomDialogsPart::Card &card)
{
    const MeetingNativeDialog::Card made =
        MeetingNativeDialog::makeCard(card.title, card.subtitle, nullptr, card.buttons, [] {});
    std::unique_ptr<QWidget> view(made.view);
    view->resize(MeetingNativeDialog::width, made.height);
    view->show(); // offscreen, in this process
    view->layout()->activate();
    std::map<QString, QPoint> out;
    for (const MeetingNativeActionButton *button : view->findChildren<MeetingNativeActionButton *>()) {
        const QPoint at = centreIn(*button, *view);
        out[button->text()] = QPoint(at.x(), made.height - at.y());
    }
    return out;
}

class MeetingRoomCardsDesktopTest : public ::testing::Test {
protected:
    explicit MeetingRoomCardsDesktopTest(XDisplay::Compositing compositing = XDisplay::Compositing::xcompmgr)
        : display {QSize(1600, 1000), compositing}
    {}

    void SetUp() override
    {
        ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
        ASSERT_TRUE(rooms.running()) << rooms.output().toStdString();
        ASSERT_TRUE(display.running());
        ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
        QDir().mkpath(shots());
        errors.start();
        silent.setFallback([](const qv::net::HttpServerRequest &) {
            HttpFixture::Reply hang;
            hang.hang = true;
            return hang;
        });
    }

    void run(const QStringList &arguments) const { ASSERT_TRUE(display.run(QStringLiteral("xdotool"), arguments)); }
    // A click at a point of the window's content (xdotool translates it; the positions it reports
    // of a framed window are the frame's).
    void clickIn(const QString &window, QPoint at) const { ASSERT_TRUE(display.click(window, at)); }
    // A click on the button a card's window shows at `fromBottom` (see buttonsFromBottom).
    void clickCard(const QString &card, QPoint fromBottom) const
    {
        const std::optional<QRect> frame = display.contentGeometry(card);
        ASSERT_TRUE(frame);
        clickIn(card, QPoint(fromBottom.x(), frame->height() - fromBottom.y()));
    }
    void key(const QString &name) const { run({QStringLiteral("key"), name}); }
    void pause(std::chrono::milliseconds time) const
    {
        waitUntil([] { return false; }, time);
    }
    // The one window with this title, waited for.
    QString window(const QString &title) const
    {
        return display.onlyWindowTitled(QRegularExpression::escape(title), 30s);
    }
    // How much higher the manager's frame reaches above the window than below it: its title bar.
    int titleBar(const QString &window) const
    {
        const auto frame = display.frameGeometry(window), content = display.contentGeometry(window);
        if (!frame || !content)
            return -1;
        return (content->top() - frame->top()) - (frame->bottom() - content->bottom());
    }
    bool gone(const QString &title) const
    {
        return waitUntil([&] { return display.windowsTitled(QRegularExpression::escape(title)).isEmpty(); }, 10s);
    }
    void shot(const QString &name) const
    {
        qputenv("DISPLAY", display.name().toUtf8());
        const auto capturer = qv::capture::ScreenCapturer::create();
        const QRect screen(QPoint(0, 0), display.screenSize());
        if (const auto frame = capturer->grab({screen, {}, {}, false}, screen.size(), false))
            frame->toImage().save(shots() + QLatin1Char('/') + name);
    }
    // Opens the dock's More menu and chooses its item `title` with the keyboard.
    void chooseMore(const QString &title) const
    {
        int index = 0;
        const auto items = twin->dialogs().moreItems();
        while (index < int(items.size()) && items[std::size_t(index)].first != title)
            ++index;
        ASSERT_LT(index, int(items.size())) << title.toStdString();
        clickIn(room, centreIn(*twin->moreCell().button(), *twin));
        pause(600ms);
        for (int i = 0; i <= index; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }

    // The demo member in the room, a room model of this process.
    void joinMember()
    {
        const QString token = session.login(DevServerSession::kMemberPhone);
        const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
            [&](auto done) { session.api->join(kMeetingNo, QStringLiteral("演示参会人"), token, done); });
        ASSERT_TRUE(joined && joined->ok() && joined->value().livekit);
        memberJoin = joined->value();
        member = std::make_unique<Model>(
            qv::Services::live(), Model::Backends {*session.api, *errors.reporter, session.defaults}, *memberJoin,
            token, QStringLiteral("演示参会人"), MeetingNativeVirtualBackground::off, false, false);
        member->start();
        ASSERT_TRUE(waitUntil([&] { return member->joined(); }, 60s)) << member->finalText().toStdString();
    }
    // The executable as the demo host, through the meeting link and its join window, until its
    // room window is up and the member sees it.
    void launchHost()
    {
        {
            qv::UserDefaults defaults(home.defaultsPath());
            MeetingAccountStore(defaults).save(session.login(DevServerSession::kPhone), DevServerSession::kPhone,
                                               QStringLiteral("演示用户"));
        }
        home.grantConsent();
        QProcessEnvironment env = display.environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), session.base);
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.address());
        if (scale != 1)
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        app = std::make_unique<ChildProcess>(QStringLiteral(QUORVANE_APP_BINARY),
                                             QStringList {QStringLiteral("quorvane://m/") + kMeetingNo}, env);
        const QString joinWindow = window(QStringLiteral("会议"));
        ASSERT_FALSE(joinWindow.isEmpty()) << app->output().toStdString();
        for (int attempt = 0; attempt < 10 && room.isEmpty(); ++attempt) {
            // Return in the number field joins once the meeting's information has come.
            pause(1s);
            run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), joinWindow, QStringLiteral("key"),
                 QStringLiteral("Return")});
            room = display.onlyWindowTitled(kRoomTitle, 3s);
        }
        ASSERT_FALSE(room.isEmpty()) << app->output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return member->roster().humanParticipants().size() == 2; }, 60s))
            << "the member sees the host come in";
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), room});
        pause(1500ms);
        const std::optional<QRect> content = display.contentGeometry(room);
        ASSERT_TRUE(content);
        roomSize = content->size() / scale; // the twin's points
    }
    // The twin: the host's join answer as the member's with the host's account, on servers that
    // never answer, with the same two people, laid out at the room window's size.
    void makeTwin()
    {
        MeetingNative::JoinData hostJoin = *memberJoin;
        ASSERT_TRUE(hostJoin.rolePolicy);
        hostJoin.role = QStringLiteral("host");
        hostJoin.userId = hostJoin.rolePolicy->hostUserId;
        hostJoin.name = QStringLiteral("演示用户");
        hostJoin.livekit->url = silent.baseUrl().replace(QStringLiteral("http"), QStringLiteral("ws"));
        twin = std::make_unique<MeetingNativeRoomViewController>(
            qv::Services::live(), Model::Backends {silentApi, *errors.reporter, twinDefaults}, hostJoin,
            QStringLiteral("twin"), hostJoin.name, MeetingNativeVirtualBackground::off, false, false);
        twin->resize(roomSize);
        twin->show();
        for (MeetingNativeParticipant p : member->roster().humanParticipants()) {
            // The room library lists the local participant first.
            p.isLocal = !p.isLocal;
            people.insert(p.isLocal ? people.begin() : people.end(), p);
        }
        twin->model().engine().onParticipants(people);
        twin->renderPreview(roomSize, QString());
    }

    // Shares the source `id` (a display or a window) from the share button's menu, which lists the
    // displays, then the other programs' windows; the user picks it with the keyboard. The member's
    // view of it goes to `watched` once it comes.
    void shareWindow(std::uint32_t id, const std::shared_ptr<livekit::VideoRenderer> &watched,
                     const std::function<int()> &frames)
    {
        auto capturer = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
        ASSERT_TRUE(capturer.ok()) << capturer.error().message.toStdString();
        const auto content = capturer.value()->content();
        ASSERT_TRUE(content.ok());
        const auto sources = MeetingScreenSource::fromContent(*content, std::uint32_t(app->processId()));
        const auto pick = std::ranges::find_if(sources, [&](const MeetingScreenSource &s) { return s.id == id; });
        ASSERT_NE(pick, sources.end());
        clickIn(room, centreIn(*twin->shareCell().button(), *twin) * scale);
        pause(800ms);
        for (auto at = sources.begin(); at <= pick; ++at)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return member->activeScreenTrack() != nullptr; }, 30s))
            << app->output().toStdString();
        member->activeScreenTrack()->addRenderer(watched);
        ASSERT_TRUE(waitUntil([&] { return frames() > 3; }, 30s));
    }
    // The id of the first display, as the share menu lists it (0, which no source has, when none).
    std::uint32_t firstDisplay() const
    {
        auto capturer = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
        if (!capturer.ok()) {
            ADD_FAILURE() << capturer.error().message.toStdString();
            return 0;
        }
        const auto content = capturer.value()->content();
        if (!content.ok() || content->displays.empty()) {
            ADD_FAILURE() << "no display to share";
            return 0;
        }
        return content->displays.front().id;
    }
    // The host, launched, shares the source `shared` (the member's view of it in `watched`), the
    // user brings that window (or the window `front` of a display share) to the front over the
    // client's home window, and the share bar is up (its window in `bar`).
    void hostSharesInFront(std::uint32_t shared, std::shared_ptr<LastFrame> &watched, QString &bar,
                           std::optional<std::uint32_t> front = std::nullopt)
    {
        ASSERT_NO_FATAL_FAILURE(launchHost());
        ASSERT_NO_FATAL_FAILURE(makeTwin());
        watched = std::make_shared<LastFrame>();
        ASSERT_NO_FATAL_FAILURE(shareWindow(shared, watched, [&] { return watched->count(); }));
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(front.value_or(shared))});
        bar = window(QStringLiteral("会议共享控制"));
        ASSERT_FALSE(bar.isEmpty()) << app->output().toStdString();
    }
    // The centre of the share bar's cell `index` (in the bar's order) in the bar window.
    QPoint barCell(int index) const
    {
        QWidget holder;
        holder.show();
        const auto [background, width] = twin->share().makeShareControlBar(holder);
        background->resize(width, MeetingShareChromeGeometry::barHeight);
        background->show();
        background->layout()->activate();
        const QList<ControlCell *> cells = background->findChildren<ControlCell *>(Qt::FindDirectChildrenOnly);
        return index < cells.size() ? centreIn(*cells[index]->button(), *background) : QPoint();
    }

    // A twin of the annotation toolbar's row in `holder`, laid out as the toolbar's.
    static const AnnotationToolRow &toolRowTwin(QWidget &holder)
    {
        auto *row = new AnnotationToolRow(
            false, Quorvane::AnnotationTool::pen, InClassTokens::TraySize::regular, [] {}, [] {}, [] {}, [] {},
            annotationRow, &holder);
        row->resize(row->sizeHint().width(), int(InClassTokens::TraySize::regular.height));
        row->show();
        row->layout()->activate();
        return *row;
    }

    // Where the X server has a window's content (xdotool's positions of a framed window are off by
    // its frame).
    std::optional<QRect> placed(const QString &id) const
    {
        const auto info = display.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info)
            return std::nullopt;
        const auto field = [&](const char *name) {
            return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)))
                .match(*info)
                .captured(1)
                .toInt();
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    }
    // Whether the annotation overlay covers the frame of the shared window `shared`, to the device
    // pixel that Qt's points can reach.
    bool overlayCovers(const QString &shared) const
    {
        const QStringList overlays = display.windowsTitled(MeetingScreenCapture::kAnnotationOverlayTitle);
        const auto overlay = overlays.size() == 1 ? placed(overlays.front()) : std::nullopt;
        const auto content = placed(shared);
        const auto framed = display.frameGeometry(shared), reported = display.contentGeometry(shared);
        if (!overlay || !content || !framed || !reported)
            return false;
        const QMargins frame(reported->left() - framed->left(), reported->top() - framed->top(),
                             framed->right() - reported->right(), framed->bottom() - reported->bottom());
        const QRect want = content->marginsAdded(frame);
        const int slack = int(std::ceil(scale)) - 1;
        const auto near = [&](int a, int b) { return std::abs(a - b) <= slack; };
        return near(overlay->left(), want.left()) && near(overlay->top(), want.top()) &&
               near(overlay->right(), want.right()) && near(overlay->bottom(), want.bottom());
    }

    double scale = 1; // the executable's QT_SCALE_FACTOR
    PulseServer pulse;
    RoomServerProcess rooms;
    XDisplay display;
    DevServerSession session {DevServerSession::liveKitArguments(rooms.url())};
    ErrorReporterHarness errors;
    HttpFixture silent; // the twin's business server and room server: nothing ever answers
    MeetingNativeApi silentApi {qv::Services::live(), silent.baseUrl()};
    AppHome home;
    qv::UserDefaults twinDefaults {home.filePath(QStringLiteral("twin.json"))};
    std::optional<MeetingNative::JoinData> memberJoin;
    std::unique_ptr<Model> member;
    std::unique_ptr<ChildProcess> app;
    QString room; // the host's room window
    QSize roomSize;
    std::unique_ptr<MeetingNativeRoomViewController> twin;
    std::vector<MeetingNativeParticipant> people; // the twin's, the host first
};

TEST_F(MeetingRoomCardsDesktopTest, TheHostLocksTheMicrophonesThenRemovesTheMemberThroughTheCards)
{
    ASSERT_NO_FATAL_FAILURE(joinMember());
    EXPECT_FALSE(member->micLocked());
    ASSERT_NO_FATAL_FAILURE(launchHost());
    ASSERT_NO_FATAL_FAILURE(makeTwin());

    // "全员禁麦" in the management card locks the member's microphone.
    chooseMore(QStringLiteral("会议管理"));
    const QString manage = window(QStringLiteral("会议管理"));
    ASSERT_FALSE(manage.isEmpty()) << app->output().toStdString();
    EXPECT_EQ(titleBar(manage), 0) << "a card carries no title bar";
    pause(500ms);
    shot(QStringLiteral("ManageCard.png"));
    const auto manageButtons = buttonsFromBottom(twin->dialogs().manageCard());
    ASSERT_TRUE(manageButtons.count(QStringLiteral("全员禁麦")));
    const QPoint lockAt = manageButtons.at(QStringLiteral("全员禁麦"));
    clickCard(manage, lockAt);
    EXPECT_TRUE(waitUntil([&] { return member->micLocked(); }, 20s)) << app->output().toStdString();
    EXPECT_TRUE(gone(QStringLiteral("会议管理")));

    // The member's card from the member list.
    chooseMore(QStringLiteral("成员"));
    twin->openPanel(MeetingNativePanelTab::members);
    twin->renderPreview(roomSize, QString());
    pause(800ms); // the stage makes room for the panel
    shot(QStringLiteral("MemberList.png"));
    MeetingNativeParticipant target;
    for (const MeetingNativeParticipant &p : people)
        if (!p.isLocal)
            target = p;
    const QString name = twin->model().roster().displayName(target);
    const MeetingNativeMemberRowView *row = nullptr;
    for (const MeetingNativeMemberRowView *r : twin->sidePanel().findChildren<MeetingNativeMemberRowView *>())
        if (r->isVisibleTo(twin.get()) && r->nameLabel().text().startsWith(name))
            row = r;
    ASSERT_TRUE(row) << name.toStdString();
    clickIn(room, centreIn(*row, *twin));
    const QString card = window(name);
    ASSERT_FALSE(card.isEmpty()) << app->output().toStdString();
    EXPECT_EQ(titleBar(card), 0);
    pause(500ms);
    shot(QStringLiteral("MemberCard.png"));
    const auto cardButtons = buttonsFromBottom(twin->dialogs().memberCard(target));
    ASSERT_TRUE(cardButtons.count(QStringLiteral("移出会议")));
    // "移出会议" is next to last on the card, as the confirmation's first button is.
    const QPoint removeAt = cardButtons.at(QStringLiteral("移出会议"));
    clickCard(card, removeAt);
    const QString confirm = window(QStringLiteral("确定移出该成员?"));
    ASSERT_FALSE(confirm.isEmpty()) << app->output().toStdString();
    EXPECT_EQ(titleBar(confirm), 0);
    EXPECT_TRUE(display.windowsTitled(QRegularExpression::escape(name)).isEmpty()) << "the card went first";
    pause(500ms);
    shot(QStringLiteral("RemoveConfirm.png"));
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), confirm, QStringLiteral("key"),
         QStringLiteral("Return")});
    pause(700ms);
    EXPECT_EQ(display.windowsTitled(QRegularExpression::escape(QStringLiteral("确定移出该成员?"))).size(), 1)
        << "Return presses no button";
    EXPECT_NE(member->phase(), Model::Phase::ended);
    clickCard(confirm, removeAt);
    ASSERT_TRUE(waitUntil([&] { return member->phase() == Model::Phase::ended; }, 20s))
        << app->output().toStdString() << session.server.output().toStdString();
    EXPECT_EQ(member->finalText(), QStringLiteral("你已被移出会议"));
    EXPECT_TRUE(gone(QStringLiteral("确定移出该成员?")));
    app->signalAndWait(SIGTERM);
}

TEST_F(MeetingRoomCardsDesktopTest, PicturesOfTheHostsOtherCardsEachClosedByItsLastButton)
{
    ASSERT_NO_FATAL_FAILURE(joinMember());
    ASSERT_NO_FATAL_FAILURE(launchHost());
    ASSERT_NO_FATAL_FAILURE(makeTwin());
    // The dock's More menu and the top bar's gear menu, the same system menu, open and closed.
    const struct {
        const QWidget *anchor;
        const char *picture;
    } menus[] = {{twin->moreCell().button(), "MoreMenu.png"}, {&twin->topBar().moreButton(), "GearMenu.png"}};
    for (const auto &m : menus) {
        clickIn(room, centreIn(*m.anchor, *twin));
        pause(600ms);
        shot(QString::fromLatin1(m.picture));
        key(QStringLiteral("Escape"));
        pause(300ms);
    }
    // Every card ends with its closing button ("取消" or "关闭"), at the same height above the bottom.
    const auto leaveButtons = buttonsFromBottom(twin->dialogs().managerLeaveCard());
    ASSERT_TRUE(leaveButtons.count(QStringLiteral("取消")));
    const QPoint lastButton = leaveButtons.at(QStringLiteral("取消"));
    const struct {
        const char *item; // of the More menu; none: the dock's leave button
        const char *title;
        const char *picture;
    } cards[] = {{"修改我的名字", "修改我的名字", "RenameCard.png"},
                 {"虚拟背景", "虚拟背景", "BackgroundCard.png"},
                 {"邀请参会", "邀请参会", "InviteCard.png"},
                 {nullptr, "离开或结束会议?", "LeaveCard.png"}};
    for (const auto &c : cards) {
        const QString title = QString::fromUtf8(c.title);
        if (c.item)
            chooseMore(QString::fromUtf8(c.item));
        else
            clickIn(room, centreIn(*twin->leaveCell().button(), *twin));
        const QString card = window(title);
        ASSERT_FALSE(card.isEmpty()) << c.title << app->output().toStdString();
        EXPECT_EQ(titleBar(card), 0) << c.title;
        pause(700ms); // the invitation's code and the pictures are drawn
        shot(QString::fromLatin1(c.picture));
        clickCard(card, lastButton);
        EXPECT_TRUE(gone(title)) << c.title;
    }
    EXPECT_FALSE(member->phase() == Model::Phase::ended) << "no card's closing button ended anything";
    app->signalAndWait(SIGTERM);
}

// How many pixels of `picture` in `band` are within 60 of `color` on each channel.
int pixelsNear(const QImage &picture, const QRect &band, const QColor &color)
{
    int near = 0;
    for (int y = std::max(band.top(), 0); y <= std::min(band.bottom(), picture.height() - 1); ++y)
        for (int x = std::max(band.left(), 0); x <= std::min(band.right(), picture.width() - 1); ++x) {
            const QColor at = picture.pixelColor(x, y);
            near += std::abs(at.red() - color.red()) < 60 && std::abs(at.green() - color.green()) < 60 &&
                    std::abs(at.blue() - color.blue()) < 60;
        }
    return near;
}

// The share on a desktop with a compositing manager and on one without.
class MeetingRoomShareDesktopTest : public ::testing::WithParamInterface<XDisplay::Compositing>,
                                    public MeetingRoomCardsDesktopTest {
protected:
    MeetingRoomShareDesktopTest()
        : MeetingRoomCardsDesktopTest(GetParam())
    {}

    QString suffix() const
    {
        return GetParam() == XDisplay::Compositing::xcompmgr ? QStringLiteral("") : QStringLiteral("Opaque");
    }
    // A stroke with the left button held, from `from` to `to` in steps of 50.
    void drag(QPoint from, QPoint to) const
    {
        run({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
        const int steps = std::max(1, std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())) / 50);
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        }
        run({QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    void clickAt(QPoint at) const
    {
        run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    }
};

TEST_P(MeetingRoomShareDesktopTest, TheMemberSeesTheSharedWindowWithTheDrawingsButNotTheShareChrome)
{
    ASSERT_NO_FATAL_FAILURE(joinMember());
    // The shared program's blue window lies under the place of the share bar.
    const QRect shared(300, 420, 1000, 520);
    // Another program's green window beside it stays in sight while the share's overlays are up.
    const QRect beside(20, 140, 180, 200);
    ColorWindows windows(display,
                         {{QStringLiteral("Shared"), Qt::blue, shared}, {QStringLiteral("Beside"), Qt::green, beside}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    std::shared_ptr<LastFrame> watched;
    QString bar;
    ASSERT_NO_FATAL_FAILURE(hostSharesInFront(windows.id(QStringLiteral("Shared")), watched, bar));

    // The bar's annotate cell, then a stroke across the window's middle.
    QWidget holder;
    holder.show();
    const auto [background, width] = twin->share().makeShareControlBar(holder);
    background->resize(width, MeetingShareChromeGeometry::barHeight);
    background->show();
    background->layout()->activate();
    const QList<ControlCell *> cells = background->findChildren<ControlCell *>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(cells.size(), 4);
    // 麦克风, 摄像头, 停止共享, 标注: the bar is a panel of no manager's, placed where its geometry says.
    const QPoint barAt = MeetingShareChromeGeometry::barOrigin(QRect(QPoint(0, 0), display.screenSize()), width);
    const QPoint annotateAt = barAt + centreIn(*cells[3]->button(), *background);
    run({QStringLiteral("mousemove"), QString::number(annotateAt.x()), QString::number(annotateAt.y()),
         QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_FALSE(window(MeetingScreenCapture::kAnnotationOverlayTitle).isEmpty()) << app->output().toStdString();
    pause(600ms);
    const int strokeY = shared.y() + shared.height() / 2;
    drag(QPoint(shared.x() + 150, strokeY), QPoint(shared.right() - 150, strokeY));
    pause(1500ms);
    const QString hostShot = QStringLiteral("ShareHost") + suffix() + QStringLiteral(".png");
    shot(hostShot);

    // The member's picture: the window with the stroke, and no bar over its bottom.
    const int before = watched->count();
    pause(1500ms); // the capture takes the overlay in at its next look at the windows
    ASSERT_TRUE(waitUntil([&] { return watched->count() >= before + 5; }, 30s));
    const QImage picture = watched->image();
    ASSERT_FALSE(picture.isNull());
    picture.save(shots() + QStringLiteral("/ShareMember") + suffix() + QStringLiteral(".png"));
    const auto framed = display.frameGeometry(QString::number(windows.id(QStringLiteral("Shared"))));
    ASSERT_TRUE(framed);
    const double scale = double(picture.width()) / framed->width();
    const QRect whole = picture.rect();
    const QColor pen = AnnotationToolRow::paletteColors().front();
    EXPECT_GT(pixelsNear(picture, whole, pen), int((shared.width() - 300) * scale * 3))
        << "the stroke, some pixels thick, is in the picture";
    // The bar's dark background covers the window's bottom on the screen; in the picture that
    // part of the window is its own blue.
    const QColor barColor(0x0a, 0x1a, 0x29);
    const QImage screen(shots() + QLatin1Char('/') + hostShot);
    const QRect barOnScreen(barAt, QSize(width, MeetingShareChromeGeometry::barHeight));
    EXPECT_GT(pixelsNear(screen, barOnScreen.intersected(shared), barColor), 10000) << "the bar lies over the window";
    const QRect besideInside = beside.adjusted(20, 20, -20, -20);
    EXPECT_EQ(pixelsNear(screen, besideInside, Qt::green), besideInside.width() * besideInside.height())
        << "the live overlay covers nothing it does not draw";
    const QRect underBar(int(picture.width() * 0.3), int(picture.height() * 0.93), int(picture.width() * 0.4),
                         int(picture.height() * 0.04));
    EXPECT_EQ(pixelsNear(picture, underBar, Qt::blue), underBar.width() * underBar.height())
        << "the bar is not in the picture";
    // On the screen the window shows through the live overlay and the annotation overlay, and so
    // does it in the picture away from the stroke.
    const QRect clearOnScreen(shared.x() + 40, shared.y() + 40, 300, 120);
    EXPECT_EQ(pixelsNear(screen, clearOnScreen, Qt::blue), clearOnScreen.width() * clearOnScreen.height())
        << "the window is seen under the overlays";
    const QRect clearInPicture(int(picture.width() * 0.05), int(picture.height() * 0.1), int(picture.width() * 0.2),
                               int(picture.height() * 0.2));
    EXPECT_EQ(pixelsNear(picture, clearInPicture, Qt::blue), clearInPicture.width() * clearInPicture.height())
        << "the overlay's clear parts are clear in the picture";

    // With the toolbar's pointer tool a click goes through the overlay to the shared program; with
    // the pen again it draws and reaches no program.
    const QString toolbar = window(QStringLiteral("标注工具"));
    ASSERT_FALSE(toolbar.isEmpty()) << app->output().toStdString();
    const AnnotationToolRow &row = toolRowTwin(holder);
    const QRegularExpression press(QStringLiteral("^PRESS Shared (\\d+) (\\d+)$"), QRegularExpression::MultilineOption);
    const auto presses = [&] {
        windows.waitForLine(QRegularExpression(QStringLiteral("(?!)")), 200ms); // reads what came
        return int(windows.output().count(press));
    };
    ASSERT_EQ(presses(), 0) << "the pen's stroke reached the program";
    clickIn(toolbar, centreIn(*row.toolChips()[0], row));
    pause(800ms);
    const QPoint through(shared.x() + 120, shared.y() + 90);
    clickAt(through);
    ASSERT_TRUE(waitUntil([&] { return presses() == 1; }, 10s))
        << "the pointer tool's click reaches the shared window\n"
        << windows.output().toStdString();
    const auto landed = press.match(windows.output());
    EXPECT_EQ(QPoint(landed.captured(1).toInt(), landed.captured(2).toInt()), through - shared.topLeft());
    clickIn(toolbar, centreIn(*row.toolChips()[1], row));
    pause(800ms);
    const int secondY = shared.y() + shared.height() / 4;
    drag(QPoint(shared.x() + 150, secondY), QPoint(shared.right() - 150, secondY));
    pause(1500ms);
    const QString againShot = QStringLiteral("ShareHostPenAgain") + suffix() + QStringLiteral(".png");
    shot(againShot);
    EXPECT_EQ(presses(), 1) << "the pen's strokes reach no program";
    const QImage again(shots() + QLatin1Char('/') + againShot);
    const QRect secondBand(shared.x() + 150, secondY - 10, shared.width() - 300, 20);
    EXPECT_GT(pixelsNear(again, secondBand, pen), (shared.width() - 300) * 3) << "the pen draws again";
    // The text tool: a click opens the field where it lands, typed text and Return leave black text
    // there, on the screen and in the picture, and the click reaches no program.
    clickIn(toolbar, centreIn(*row.toolChips()[4], row));
    pause(800ms);
    const QPoint textAt(shared.x() + 200, shared.y() + shared.height() * 3 / 4);
    clickAt(textAt);
    pause(600ms);
    run({QStringLiteral("type"), QStringLiteral("WWWW")});
    key(QStringLiteral("Return"));
    pause(1500ms);
    const QString textShot = QStringLiteral("ShareHostText") + suffix() + QStringLiteral(".png");
    shot(textShot);
    const QRect textBand(textAt, QSize(120, 30));
    const QImage textScreen(shots() + QLatin1Char('/') + textShot);
    EXPECT_GT(pixelsNear(textScreen, textBand, Qt::black), 60) << "the text on the screen";
    EXPECT_GT(pixelsNear(textScreen, textBand, Qt::blue), textBand.width() * textBand.height() / 3)
        << "the window shows around the letters";
    const int textFrames = watched->count();
    ASSERT_TRUE(waitUntil([&] { return watched->count() >= textFrames + 5; }, 30s));
    const QImage withText = watched->image();
    const QPoint inPicture((textAt - framed->topLeft()) * scale);
    const QRect textInPicture(inPicture, QSize(120, 30) * scale);
    EXPECT_GT(pixelsNear(withText, textInPicture, Qt::black), int(60 * scale * scale)) << "the text in the picture";
    EXPECT_GT(pixelsNear(withText, textInPicture, Qt::blue), textInPicture.width() * textInPicture.height() / 3)
        << "the window shows around the letters in the picture";
    EXPECT_EQ(presses(), 1) << "the text tool's click reaches no program";

    // Moved, the shared window takes the overlay along, and the overlay stays under the chrome: with
    // a drawing tool chosen the bar's chat cell over the window opens the chat panel.
    const QString sharedId = QString::number(windows.id(QStringLiteral("Shared")));
    run({QStringLiteral("windowmove"), QStringLiteral("--sync"), sharedId, QString::number(shared.x() + 10),
         QString::number(shared.y())});
    ASSERT_TRUE(waitUntil([&] { return overlayCovers(sharedId); }, 10s)) << "the overlay follows the window";
    pause(500ms);
    clickIn(bar, barCell(4));
    EXPECT_FALSE(window(QStringLiteral("会议聊天")).isEmpty()) << "the bar's click reaches the bar";
    EXPECT_EQ(presses(), 1);
    // The meeting's drawings stay on this machine: the dev server's media relay, running all along,
    // saw no annotation client join or try to.
    EXPECT_FALSE(session.server.output().contains(QStringLiteral(" as annot")));
    EXPECT_FALSE(session.server.output().contains(QStringLiteral("relay: refused")));

    // The chrome is on every desktop: a switch to the next one leaves the bar on the screen (the
    // annotation windows wait there for the shared window, left on the first desktop). openbox keeps
    // no sticky state of its own: the desktop number says it.
    const QString barWindow = window(QStringLiteral("会议共享控制"));
    for (const QString &id : {barWindow, toolbar}) {
        ASSERT_FALSE(id.isEmpty());
        const auto desktop =
            display.run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP")});
        ASSERT_TRUE(desktop);
        EXPECT_TRUE(desktop->contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
            << desktop->toStdString();
    }
    run({QStringLiteral("set_desktop"), QStringLiteral("1")});
    pause(800ms);
    const auto shown = display.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), barWindow});
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->contains(QStringLiteral("IsViewable"))) << "the bar on desktop 2";
    shot(QStringLiteral("ShareOtherDesktop") + suffix() + QStringLiteral(".png"));
    run({QStringLiteral("set_desktop"), QStringLiteral("0")});
    app->signalAndWait(SIGTERM);
}

// The room server reports the sharing host's network poor: with the room window minimised, the
// floating warning stands centred on the screen 8 above the bar's top, over the shared screen on the
// host's display but not in the member's picture of it; the network good again, it goes.
TEST_P(MeetingRoomShareDesktopTest, AWeakNetworkFloatsItsWarningAboveTheShareBarOutOfThePicture)
{
    ASSERT_NO_FATAL_FAILURE(joinMember());
    // The program's blue window lies where the warning comes, over the bar's place.
    const QRect under(300, 420, 1000, 520);
    ColorWindows windows(display, {{QStringLiteral("Shared"), Qt::blue, under}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    std::shared_ptr<LastFrame> watched;
    QString bar;
    // The whole display, which the capture composes from the windows it does not leave out.
    ASSERT_NO_FATAL_FAILURE(hostSharesInFront(firstDisplay(), watched, bar, windows.id(QStringLiteral("Shared"))));

    QString host;
    for (const MeetingNativeParticipant &p : member->roster().humanParticipants())
        if (!p.isLocal)
            host = p.identity;
    ASSERT_FALSE(host.isEmpty());
    const auto quality = [&](const char *name) {
        return rooms.post(
            QStringLiteral("/__test/connectionQuality"),
            {{"room", memberJoin->livekit->room.toStdString()}, {"identity", host.toStdString()}, {"quality", name}});
    };
    ASSERT_EQ(quality("POOR"), 200) << rooms.output().toStdString();
    const QString warning = window(QStringLiteral("会议网络提示"));
    ASSERT_FALSE(warning.isEmpty()) << app->output().toStdString();
    pause(800ms);
    const std::optional<QRect> at = placed(warning), barAt = placed(bar);
    ASSERT_TRUE(at && barAt);
    EXPECT_EQ(at->bottom() + 1, barAt->top() - 8) << "its bottom 8 above the bar's top";
    EXPECT_LE(std::abs(at->center().x() - display.screenSize().width() / 2), 1) << "centred on the screen";
    EXPECT_EQ(titleBar(warning), 0);
    const QString hostShot = QStringLiteral("ShareNetworkWarning") + suffix() + QStringLiteral(".png");
    shot(hostShot);
    const QImage screen(shots() + QLatin1Char('/') + hostShot);
    const QRect inside = at->adjusted(14, 10, -14, -10);
    const QColor amber(0x24, 0x1d, 0x10); // the warning's fill
    EXPECT_GT(pixelsNear(screen, inside, amber), inside.width() * inside.height() / 3) << "on the host's screen";

    // The member's picture of the display has the program's window where the warning stands (the
    // pointer, which the picture shows, away in a corner).
    run({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
    const int before = watched->count();
    ASSERT_TRUE(waitUntil([&] { return watched->count() >= before + 5; }, 30s));
    const QImage picture = watched->image();
    ASSERT_FALSE(picture.isNull());
    picture.save(shots() + QStringLiteral("/ShareNetworkWarningMember") + suffix() + QStringLiteral(".png"));
    const double scale = double(picture.width()) / display.screenSize().width();
    const QRect inPicture(QPoint(int(inside.x() * scale), int(inside.y() * scale)),
                          QSize(int(inside.width() * scale), int(inside.height() * scale)));
    EXPECT_EQ(pixelsNear(picture, inPicture, Qt::blue), inPicture.width() * inPicture.height())
        << "the warning is not in the picture";

    // Good again: the warning goes once the good spell has lasted.
    ASSERT_EQ(quality("EXCELLENT"), 200);
    EXPECT_TRUE(waitUntil([&] { return display.windowsTitled(QStringLiteral("会议网络提示")).isEmpty(); }, 30s));
    EXPECT_FALSE(display.windowsTitled(QStringLiteral("会议共享控制")).isEmpty()) << "the share goes on";
    app->signalAndWait(SIGTERM);
}

// After a stroke on the whole screen's share the overlay, as large as the screen and which the X
// server stacks under the bar and the toolbar, leaves them their clicks: the toolbar's × ends the
// annotation, 返回会议 brings the room window back with the share running, and 停止共享 ends the
// share for the member. None of the clicks draws.
TEST_P(MeetingRoomShareDesktopTest, AfterAStrokeOnTheScreenTheBarAndTheToolbarTakeTheirClicks)
{
    ASSERT_NO_FATAL_FAILURE(joinMember());
    // A program's window under the place of the bar and the toolbar.
    const QRect shared(300, 300, 1000, 680);
    ColorWindows windows(display, {{QStringLiteral("Shared"), Qt::blue, shared}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    std::shared_ptr<LastFrame> watched;
    QString bar;
    ASSERT_NO_FATAL_FAILURE(hostSharesInFront(firstDisplay(), watched, bar, windows.id(QStringLiteral("Shared"))));
    QWidget holder;
    holder.show();
    const AnnotationToolRow &row = toolRowTwin(holder);
    const auto strokes = [&] { return int(app->output().count(QStringLiteral("笔迹落定"))); };

    // 标注 on the bar and a stroke across the window: the overlay lies under the bar and the toolbar.
    QString toolbar;
    const auto annotateAndDraw = [&](int y) {
        clickIn(bar, barCell(3));
        ASSERT_FALSE(window(MeetingScreenCapture::kAnnotationOverlayTitle).isEmpty()) << app->output().toStdString();
        toolbar = window(QStringLiteral("标注工具"));
        ASSERT_FALSE(toolbar.isEmpty());
        pause(600ms);
        const int before = strokes();
        drag(QPoint(shared.x() + 150, y), QPoint(shared.right() - 150, y));
        ASSERT_TRUE(waitUntil([&] { return strokes() == before + 1; }, 10s)) << app->output().toStdString();
        pause(500ms);
        const QString overlay = window(MeetingScreenCapture::kAnnotationOverlayTitle);
        const auto under = display.stackIndex(overlay), barAt = display.stackIndex(bar),
                   toolbarAt = display.stackIndex(toolbar);
        ASSERT_TRUE(under && barAt && toolbarAt);
        EXPECT_LT(*under, *barAt) << "the overlay under the bar";
        EXPECT_LT(*under, *toolbarAt) << "the overlay under the toolbar";
    };

    ASSERT_NO_FATAL_FAILURE(annotateAndDraw(shared.y() + 200));
    clickIn(toolbar, centreIn(*row.closeChip(), row));
    EXPECT_TRUE(gone(MeetingScreenCapture::kAnnotationOverlayTitle)) << "the toolbar's × ends the annotation";
    EXPECT_TRUE(gone(QStringLiteral("标注工具")));
    EXPECT_FALSE(window(QStringLiteral("会议共享控制")).isEmpty()) << "the share goes on";
    EXPECT_EQ(strokes(), 1) << "the × drew nothing";

    ASSERT_NO_FATAL_FAILURE(annotateAndDraw(shared.y() + 300));
    clickIn(bar, barCell(7));
    EXPECT_TRUE(gone(QStringLiteral("会议共享控制"))) << "返回会议 takes the chrome away";
    EXPECT_TRUE(gone(MeetingScreenCapture::kAnnotationOverlayTitle));
    const auto roomShown = display.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), room});
    ASSERT_TRUE(roomShown);
    EXPECT_TRUE(roomShown->contains(QStringLiteral("IsViewable"))) << "the room window is back";
    EXPECT_NE(member->activeScreenTrack(), nullptr) << "with the share running";
    EXPECT_EQ(strokes(), 2) << "返回会议 drew nothing";

    // Minimised again, the room window gives the screen back to the chrome.
    run({QStringLiteral("windowminimize"), QStringLiteral("--sync"), room});
    bar = window(QStringLiteral("会议共享控制"));
    ASSERT_FALSE(bar.isEmpty()) << app->output().toStdString();
    pause(800ms);
    ASSERT_NO_FATAL_FAILURE(annotateAndDraw(shared.y() + 400));
    shot(QStringLiteral("ShareStrokeUnderChrome") + suffix() + QStringLiteral(".png"));
    clickIn(bar, barCell(2));
    EXPECT_TRUE(waitUntil([&] { return member->activeScreenTrack() == nullptr; }, 30s)) << "停止共享 ends the share\n"
                                                                                        << app->output().toStdString();
    EXPECT_TRUE(gone(QStringLiteral("会议共享控制")));
    EXPECT_TRUE(gone(MeetingScreenCapture::kAnnotationOverlayTitle));
    EXPECT_EQ(strokes(), 3) << "停止共享 drew nothing";
    app->signalAndWait(SIGTERM);
}

// Two monitors side by side: the shared window moved onto the second takes the bar, the HUD, the
// panel window, the live overlay and the annotation windows with it, and the videos panel, dragged
// away on the first, stands at its default place on the second; minimised, the annotation windows
// wait for it and come back at its frame when it is restored.
TEST_F(MeetingRoomCardsDesktopTest, TheChromeFollowsTheSharedWindowToTheSecondMonitorAndWaitsWhileItIsMinimised)
{
    const QRect left(0, 0, 800, 1000), right(800, 0, 800, 1000);
    ASSERT_TRUE(display.addMonitor(QStringLiteral("LEFT"), left, true));
    ASSERT_TRUE(display.addMonitor(QStringLiteral("RIGHT"), right, false));
    // The member's camera, for the host's videos panel.
    livekit::setCaptureDevices(std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared()));
    const auto machineDevices = qScopeGuard([] { livekit::setCaptureDevices(nullptr); });
    ASSERT_NO_FATAL_FAILURE(joinMember());
    ColorWindows windows(display, {{QStringLiteral("Shared"), Qt::blue, QRect(100, 250, 600, 400)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    const QString shared = QString::number(windows.id(QStringLiteral("Shared")));
    std::shared_ptr<LastFrame> watched;
    QString bar;
    ASSERT_NO_FATAL_FAILURE(hostSharesInFront(windows.id(QStringLiteral("Shared")), watched, bar));

    // The member's camera turns on: the videos panel, one expanded tile, stands at the right edge
    // of the first monitor, vertically centred above the bar. The chrome's geometry is in the
    // window system's top-left coordinates; the rule, stated bottom-up, is converted there.
    EXPECT_TRUE(display.windowsTitled(QStringLiteral("会议视频")).isEmpty()) << "no camera, no videos panel";
    member->controls().toggleCamera();
    ASSERT_TRUE(waitUntil([&] { return member->cameraActive(); }, 30s)) << member->finalText().toStdString();
    const QString videos = window(QStringLiteral("会议视频"));
    ASSERT_FALSE(videos.isEmpty()) << app->output().toStdString();
    const QSize videosSize = MeetingShareChromeGeometry::videosSize(true, 1);
    const auto defaultVideos = [&](const QRect &area) {
        const std::optional<QRect> barFrame = placed(bar);
        return QRect(MeetingShareChromeGeometry::videosOrigin(area, videosSize, barFrame, std::nullopt), videosSize);
    };
    const auto where = [&](const QString &id) {
        const QRect at = placed(id).value_or(QRect());
        return QStringLiteral("at %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()).toStdString();
    };
    const QRect videosOnLeft = defaultVideos(left);
    EXPECT_TRUE(waitUntil([&] { return placed(videos) == videosOnLeft; }, 10s)) << where(videos);

    // The panel drags itself by the pointer's moves, off its default place (pressed on its tile
    // away from the shared window, which the panel overlaps).
    const QPoint grip = videosOnLeft.topLeft() + QPoint(180, 100);
    const QPoint dragBy(-540, -300);
    run({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()), QStringLiteral("mousedown"),
         QStringLiteral("1")});
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = grip + dragBy * step / 10;
        run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    run({QStringLiteral("mouseup"), QStringLiteral("1")});
    const QRect videosDragged = videosOnLeft.translated(dragBy);
    EXPECT_TRUE(waitUntil([&] { return placed(videos) == videosDragged; }, 10s))
        << where(videos) << " (a drag leaves the panel expanded)";
    shot(QStringLiteral("ShareVideosDragged.png"));

    // 标注 then 聊天 on the bar: the overlay, the toolbar and the panel window come up.
    clickIn(bar, barCell(3));
    ASSERT_FALSE(window(MeetingScreenCapture::kAnnotationOverlayTitle).isEmpty()) << app->output().toStdString();
    clickIn(bar, barCell(4));
    ASSERT_FALSE(window(QStringLiteral("会议聊天")).isEmpty()) << app->output().toStdString();
    pause(800ms);
    const QStringList followers {QStringLiteral("会议共享控制"), QStringLiteral("会议共享状态"),
                                 QStringLiteral("会议聊天"), QStringLiteral("标注工具")};
    const auto centreOf = [&](const QString &title) {
        const auto frame = display.contentGeometry(window(title));
        return frame ? frame->center() : QPoint(-1, -1);
    };
    const auto overlayOverWindow = [&] { return overlayCovers(shared); };
    for (const QString &title : followers)
        EXPECT_TRUE(left.contains(centreOf(title))) << title.toStdString();
    EXPECT_EQ(display.contentGeometry(window(QStringLiteral("会议弹幕"))), left);
    EXPECT_TRUE(overlayOverWindow());
    EXPECT_EQ(placed(videos), videosDragged) << "the room's renders keep the dragged place";
    shot(QStringLiteral("ShareLeftMonitor.png"));

    run({QStringLiteral("windowmove"), QStringLiteral("--sync"), shared, QStringLiteral("900"), QStringLiteral("250")});
    EXPECT_TRUE(waitUntil([&] { return right.contains(centreOf(QStringLiteral("会议共享控制"))); }, 20s))
        << "the bar follows the window";
    pause(800ms);
    for (const QString &title : followers)
        EXPECT_TRUE(right.contains(centreOf(title))) << title.toStdString();
    EXPECT_EQ(display.contentGeometry(window(QStringLiteral("会议弹幕"))), right);
    EXPECT_TRUE(waitUntil(overlayOverWindow, 10s)) << "the overlay over the moved window";
    // The videos panel forgets the drag: its default place on the second monitor.
    const QRect videosOnRight = defaultVideos(right);
    // The rule in the monitor's terms: 14 in from its right edge, centred in its height.
    EXPECT_EQ(videosOnRight.topLeft(), QPoint(right.x() + right.width() - videosSize.width() - 14,
                                              right.y() + (right.height() - videosSize.height()) / 2));
    EXPECT_TRUE(waitUntil([&] { return placed(videos) == videosOnRight; }, 10s)) << where(videos);
    shot(QStringLiteral("ShareRightMonitor.png"));

    run({QStringLiteral("windowminimize"), QStringLiteral("--sync"), shared});
    EXPECT_TRUE(gone(MeetingScreenCapture::kAnnotationOverlayTitle));
    EXPECT_TRUE(gone(QStringLiteral("标注工具")));
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), shared});
    EXPECT_FALSE(window(MeetingScreenCapture::kAnnotationOverlayTitle).isEmpty());
    EXPECT_FALSE(window(QStringLiteral("标注工具")).isEmpty());
    EXPECT_TRUE(waitUntil(overlayOverWindow, 10s)) << "back at the window's frame";
    EXPECT_TRUE(right.contains(centreOf(QStringLiteral("标注工具"))));
    app->signalAndWait(SIGTERM);
}

// At a device pixel ratio of 2 the capture's frames are twice Qt's: the overlay still covers the
// shared window, so the annotation service is told the window's size in pixels.
TEST_F(MeetingRoomCardsDesktopTest, AtADevicePixelRatioOf2TheOverlayCoversTheSharedWindow)
{
    scale = 2;
    ASSERT_NO_FATAL_FAILURE(joinMember());
    ColorWindows windows(display, {{QStringLiteral("Shared"), Qt::blue, QRect(300, 200, 800, 500)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    const QString shared = QString::number(windows.id(QStringLiteral("Shared")));
    std::shared_ptr<LastFrame> watched;
    QString bar;
    ASSERT_NO_FATAL_FAILURE(hostSharesInFront(windows.id(QStringLiteral("Shared")), watched, bar));
    clickIn(bar, barCell(3) * scale);
    ASSERT_FALSE(window(MeetingScreenCapture::kAnnotationOverlayTitle).isEmpty()) << app->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return overlayCovers(shared); }, 10s)) << "the overlay over the window's frame";
    shot(QStringLiteral("ShareRatio2.png"));
    app->signalAndWait(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Compositing, MeetingRoomShareDesktopTest,
                         ::testing::Values(XDisplay::Compositing::xcompmgr, XDisplay::Compositing::off),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::xcompmgr ? "xcompmgr" : "opaque";
                         });

} // namespace
