// The classroom's annotation part on virtual time, its annotation service on the dev server's media
// relay on 127.0.0.1: the room gate, the entry points and their toasts, the two start
// configurations, the toolbar's place and size set, the pause around a card, the host's permission
// arriving at a participant, the relay's outages and the promotion to host.
#include "app/Classroom/ViewController/ClassroomAnnotation.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "platform/window/WindowAlpha.h"
#include "sdk/Annotation/ScreenAnnotationService.h"
#include "sdk/Annotation/WsAnnotationTransport.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tools/devserver/MediaRelay.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Quorvane::AnnotationTool;
using Quorvane::Role;

namespace qv::test {
namespace {

// Both sides of the seat check use this value: `makeRelay()` compares it with the token it is
// given, and the tests that open a host pass it to `open()` as the class's room token. A host
// opened with the default token would get the participant's seat.
constexpr auto kHostToken = "rt-host";

// The relay admits the harness's room token as the participant's seat (uid 42) and kHostToken as
// the host's (uid 7).
std::unique_ptr<devserver::MediaRelay> makeRelay(quint16 port = 0)
{
    // The seat depends on the token alone; the first argument is ignored. "rt" gives a seat with
    // false and uid 42, kHostToken one with true and uid 7, and another token gives no seat.
    auto relay = std::make_unique<devserver::MediaRelay>(
        [](const QString &, const QString &token) -> std::optional<devserver::RelaySeat> {
            if (token == QLatin1String("rt"))
                return devserver::RelaySeat {false, 42};
            if (token == QLatin1String(kHostToken))
                return devserver::RelaySeat {true, 7};
            return std::nullopt;
        },
        SystemClock::shared());
    // With port 0 the system picks a free port, which `SetUp()` reads back for the address. The
    // outage test passes a port that was in use before, so the bind can fail; the caller then gets
    // null and has to check for it.
    if (!relay->listen(port))
        relay.reset();
    return relay;
}

double opacityOf(const QWidget &w)
{
    // A widget without a graphics effect, or with another kind of effect, counts as fully opaque.
    // qobject_cast accepts a null pointer, so no separate check is needed.
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(w.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Holds one relay per test and the classes opened on it. A test calls `open()` once or more, then
// `share()` for a host or `receive()` for a participant, and reads the result through `toast()`,
// `overlayIgnoresMouse()` and `service()`. `TearDown()` ends the classes while their harnesses and
// the relay still exist, since the members are destroyed after it.
class ClassroomAnnotationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The relay has to listen before the address is built, because its port is known only
        // then. `open()` hands this address to each class.
        relay = makeRelay();
        ASSERT_TRUE(relay);
        url = QStringLiteral("ws://127.0.0.1:%1/").arg(relay->port());
    }
    void TearDown() override
    {
        // The QPointer turns null when its controller is deleted, so a class that is already gone
        // is skipped.
        for (auto &c : classes)
            if (c)
                c->teardownAll();
    }

    // Opens a class with its own harness and takes it through the join. Without `annotationRelay`
    // the launch carries no room description at all, which is a different case from a description
    // that says true or false. The token picks the seat on the relay, while `uid` is the user the
    // class joins as, so a test in which both sides meet has to pass a matching pair.
    ClassroomViewController &open(Role role, std::optional<bool> annotationRelay = std::nullopt,
                                  const QString &token = QStringLiteral("rt"), std::uint64_t uid = 42)
    {
        ClassroomLaunch l = ClassroomHarness::launch(role);
        l.roomToken = token;
        l.uid = uid;
        if (annotationRelay) {
            l.room.emplace();
            l.room->role = role == Role::host ? QStringLiteral("host") : QStringLiteral("participant");
            l.room->features.annotationRelay = *annotationRelay;
        }
        // Each harness lives on the heap, so the reference taken here and the class built on it
        // stay valid when a later `open()` makes the vector grow.
        harnesses.push_back(std::make_unique<ClassroomHarness>());
        ClassroomHarness &h = *harnesses.back();
        QPointer<ClassroomViewController> c = h.open(l);
        c->annotation().setRelayUrl(url); // before the join, whose receiver start joins the channel
        h.joined(*c, uid);
        classes.push_back(c);
        return *c;
    }

    // A host's share mode over `frame` as the share start lays it out, shown.
    static void share(ClassroomViewController &c, QRect frame = {100, 80, 900, 600})
    {
        // The session flag is set first, then the windows are installed, the annotation part is
        // told, and the windows are shown last. A failed ASSERT in this helper leaves the helper
        // only; the calling test goes on.
        c.session().screenSharing = true;
        ASSERT_TRUE(c.sharing().windows().install(frame));
        c.annotation().hostShareInstalled();
        c.sharing().windows().setVisible(true);
    }
    // A participant showing a received share.
    static void receive(ClassroomViewController &c)
    {
        // The join in `open()` has already started a receiver once, so this start is a second one.
        // It must not join the annotation channel again, which the test of both sides checks
        // through the log.
        c.session().screenSharing = true;
        c.sharing().startScreenShareReceiver();
        c.sharing().updateShareUI();
    }

    static QString toast(ClassroomViewController &c)
    {
        // A notice has two possible places: the HUD's label while a share runs and the HUD window
        // is visible, otherwise the stage's toast. The label keeps its text until it is replaced
        // or cleared, so call `clearToast()` before the step under test; an empty result then
        // means that nothing was said.
        ClassInfoHudView *hud = c.toasts().hudView();
        if (c.session().screenSharing && c.toasts().hudWindow() && c.toasts().hudWindow()->isVisible() && hud)
            return hud->noticeLabel().text();
        return c.stage().toast().label().text();
    }
    static void clearToast(ClassroomViewController &c)
    {
        // Both places are emptied, because the step that follows may start or stop a share and so
        // change which of them `toast()` reads.
        if (ClassInfoHudView *hud = c.toasts().hudView())
            hud->noticeLabel().clear();
        c.stage().toast().label().clear();
    }
    static bool overlayIgnoresMouse(ClassroomViewController &c)
    {
        // No overlay, or an overlay without a native window, counts as ignoring the mouse, since
        // there is nothing to take a click. A false result therefore also shows that the overlay's
        // window exists.
        QWidget *overlay = c.sharing().windows().overlay();
        return !overlay || !overlay->windowHandle() ||
               overlay->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
    }
    static ScreenAnnotationService &service(ClassroomViewController &c)
    {
        // The downcast is unchecked and the pointer is dereferenced at once. Call this only for a
        // class whose room allows the relay; with the relay disabled `service()` is null.
        return *static_cast<ScreenAnnotationService *>(c.annotation().service());
    }

    std::unique_ptr<devserver::MediaRelay> relay;
    // Set once in `SetUp()`. A relay that is replaced during a test has to come back on the same
    // port, or the classes would keep trying an address where nothing listens.
    QString url;
    std::vector<std::unique_ptr<ClassroomHarness>> harnesses;
    std::vector<QPointer<ClassroomViewController>> classes;
};

// A missing room description counts as allowed; an explicit false takes away the service, the
// overlay view and the channel. Each row opens a participant and then a host, so both kinds of
// entry point are tried against the same room setting.
TEST_F(ClassroomAnnotationTest, TheRoomDecidesFirstWhetherAnyEntryPointActs)
{
    struct Case {
        const char *name;
        std::optional<bool> relayFeature;
        bool available;
    };
    for (const Case &k : {Case {"no room description", std::nullopt, true}, Case {"relay allowed", true, true},
                          Case {"relay disabled", false, false}}) {
        SCOPED_TRACE(k.name);
        ClassroomViewController &student = open(Role::participant, k.relayFeature);
        EXPECT_EQ(student.annotation().service() != nullptr, k.available);
        EXPECT_EQ(student.annotation().overlayView() != nullptr, k.available);
        clearToast(student);
        receive(student);
        EXPECT_EQ(student.annotation().participantChannelJoined(), k.available);
        // The host has given no permission here, so this press is refused even in an allowed room.
        // It is `startParticipantAnnotation()`, which does not ask for the permission, that turns
        // annotation on where the relay is available.
        student.annotation().onAnnotationToggled();
        student.startParticipantAnnotation();
        EXPECT_EQ(student.session().annotating, k.available) << "the automatic start acts only where allowed";
        // The participant's control: usable only with the room's relay and the host's permission.
        EXPECT_FALSE(student.stage().annotCell().isEnabled());
        // The control is dimmed in all three rows: where the relay is allowed, the host's
        // permission is still missing.
        EXPECT_DOUBLE_EQ(opacityOf(student.stage().annotCell()), 0.35);

        ClassroomViewController &teacher = open(Role::host, k.relayFeature, QString::fromLatin1(kHostToken), 7);
        share(teacher);
        clearToast(teacher);
        teacher.annotation().onAnnotationToggled();
        EXPECT_EQ(teacher.session().annotating, k.available);
        // In a room without the relay the press is silent: no toast explains it, and the service
        // is not started.
        EXPECT_EQ(toast(teacher), k.available ? QStringLiteral("标注已开启") : QString());
        EXPECT_EQ(teacher.annotation().serviceStarted(), k.available);
    }
}

// Each row sets up a class, presses the annotation control once and compares the toast and the
// state after it. For a participant the missing permission and the missing share have different
// toasts; a host is asked only for the share. An empty toast in a row means that the press must
// say nothing, as when an allowed participant starts to draw.
TEST_F(ClassroomAnnotationTest, EveryEntryPointHasItsEffectAndItsToast)
{
    struct Case {
        const char *name;
        Role role;
        bool sharing;
        bool allowed;    // participant: the host's permission has arrived
        bool annotating; // before the press
        QString toast;
        bool annotatingAfter;
    };
    const std::vector<Case> cases {
        {"participant without permission", Role::participant, true, false, false, "主持人未允许参会者标注", false},
        {"participant allowed, no share", Role::participant, false, true, false, "请先开启共享课件再标注", false},
        {"participant allowed, share shown", Role::participant, true, true, false, "", true},
        {"participant leaves annotation", Role::participant, true, true, true, "已退出标注", false},
        {"host without a share", Role::host, false, false, false, "请先开启共享课件再标注", false},
        {"host turns it on", Role::host, true, false, false, "标注已开启", true},
        {"host turns it off", Role::host, true, false, true, "标注已关闭", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ClassroomViewController &c =
            open(k.role, std::nullopt, k.role == Role::host ? QString::fromLatin1(kHostToken) : QStringLiteral("rt"));
        if (k.role == Role::host && k.sharing)
            share(c);
        // `receive()` sets the sharing flag to true, so the row's value is written after it. The
        // "no share" row thus has a started receiver but a session that says nothing is shared.
        // The permission is passed in directly, so no second class has to send it over the relay.
        if (k.role == Role::participant) {
            receive(c);
            c.session().screenSharing = k.sharing;
            if (k.allowed)
                c.annotation().editPermissionChanged(true);
        }
        if (k.annotating)
            k.role == Role::host ? c.setAnnotationEnabled(true) : c.startParticipantAnnotation();
        // Turning annotation on during the setup may leave a toast of its own. It is cleared here
        // so that the text read below comes from the press.
        clearToast(c);
        c.annotation().onAnnotationToggled();
        EXPECT_EQ(toast(c), k.toast);
        EXPECT_EQ(c.session().annotating, k.annotatingAfter);
        // The stage's badge says so while annotating.
        EXPECT_EQ(c.stage().annotBadge().text(), QStringLiteral("标注中"));
        // The badge carries its words in either state; being hidden or not is what tells whether
        // annotation is on.
        EXPECT_EQ(!c.stage().annotBadge().isHidden(), k.annotatingAfter);
        if (k.role == Role::host && k.sharing) {
            // The overlay takes the mouse exactly while the host draws; the toolbar shows with it.
            EXPECT_EQ(overlayIgnoresMouse(c), !k.annotatingAfter);
            // The toolbar's window is faded out through its alpha rather than read as hidden, so
            // its visibility flag would not tell the two states apart here.
            EXPECT_EQ(qv::window::windowAlpha(*c.sharing().windows().toolbar()->windowHandle()),
                      k.annotatingAfter ? 1.0 : 0.0);
            EXPECT_EQ(c.sharing().windows().cells().annot->state(),
                      k.annotatingAfter ? InClassControlState::on : InClassControlState::normal);
        }
    }
}

TEST_F(ClassroomAnnotationTest, TheStageBadgesNameTheShareAndTheAnnotationOutsideShareFullscreen)
{
    ClassroomViewController &c = open(Role::participant);
    QLabel &shareBadge = c.stage().shareBadge();
    QLabel &annotBadge = c.stage().annotBadge();
    // `isHidden()` reads the badge's own state and does not depend on its parents being on screen,
    // which `isVisible()` would.
    EXPECT_TRUE(shareBadge.isHidden() && annotBadge.isHidden()) << "nothing on show";
    receive(c);
    c.annotation().editPermissionChanged(true);
    EXPECT_FALSE(shareBadge.isHidden());
    EXPECT_EQ(shareBadge.text(), QStringLiteral("正在共享课件"));
    // The permission alone does not bring up the annotation badge; annotating has to start.
    EXPECT_TRUE(annotBadge.isHidden());
    // Each badge is wide enough for its words.
    for (QLabel *badge : {&shareBadge, &annotBadge})
        EXPECT_GE(badge->sizeHint().width(), badge->fontMetrics().horizontalAdvance(badge->text()))
            << badge->text().toStdString();
    // In share full screen the picture has the window alone: no badge, also once annotation starts.
    c.sharing().fullscreen().enterShareFullscreen();
    ASSERT_TRUE(c.session().shareFullscreen);
    EXPECT_TRUE(shareBadge.isHidden());
    // Annotation starts while full screen is on, so its badge has to stay hidden now and appear on
    // the way out, with no further call to the annotation part.
    c.startParticipantAnnotation();
    ASSERT_TRUE(c.session().annotating);
    EXPECT_TRUE(annotBadge.isHidden());
    c.sharing().fullscreen().exitShareFullscreen();
    EXPECT_FALSE(shareBadge.isHidden());
    EXPECT_FALSE(annotBadge.isHidden());
    EXPECT_EQ(annotBadge.text(), QStringLiteral("标注中"));
}

// A request made between `hostShareInstalled()` and `didStart()` leaves `annotating` false but is
// kept for the start. The rows show its life: kept, it comes on with the start; turned off before
// that, it is dropped; and a second setup drops it too, so an abandoned share does not turn on
// annotation in the next one.
TEST_F(ClassroomAnnotationTest, AnnotationTurnedOnWhileTheHostsShareStartsComesOnWithTheStart)
{
    // The start's reset would otherwise turn off, silently, what its toast said was on.
    struct Case {
        const char *name;
        bool offAgain;     // turned off again before the start
        bool installAgain; // that start never came; a new share was set up
        bool annotatingAfter;
    };
    const std::vector<Case> cases {
        {"on while starting", false, false, true},
        {"on, then off while starting", true, false, false},
        {"on for a start that never came", false, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ClassroomViewController &c = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken));
        // The setup is written out instead of calling `share()`, which also makes the windows
        // visible; this test needs the moment after the install and before the start.
        c.session().screenSharing = true;
        ASSERT_TRUE(c.sharing().windows().install({100, 80, 900, 600}));
        c.annotation().hostShareInstalled();
        c.setAnnotationEnabled(true);
        EXPECT_FALSE(c.session().annotating) << "nothing to draw on before the share shows";
        if (k.offAgain)
            c.setAnnotationEnabled(false);
        if (k.installAgain) {
            ASSERT_TRUE(c.sharing().windows().install({100, 80, 900, 600}));
            c.annotation().hostShareInstalled();
        }
        c.sharing().didStart();
        EXPECT_EQ(c.session().annotating, k.annotatingAfter);
        EXPECT_EQ(overlayIgnoresMouse(c), !k.annotatingAfter);
        EXPECT_EQ(c.sharing().windows().cells().annot->state(),
                  k.annotatingAfter ? InClassControlState::on : InClassControlState::normal);
        if (k.annotatingAfter) {
            EXPECT_EQ(toast(c), QStringLiteral("标注已开启"));
        }
    }
}

// The overlay takes the mouse only if annotation is on, the tool is not the pointer and the shared
// window is there. The test starts with all three met and breaks one after the other.
TEST_F(ClassroomAnnotationTest, ThePointerToolAndAHiddenShareLetClicksThroughAndTheTextToolTakesTheKeys)
{
    ClassroomViewController &c = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken));
    share(c);
    c.setAnnotationEnabled(true);
    ASSERT_FALSE(overlayIgnoresMouse(c));
    AnnotationToolRow &row = *c.annotation().floatingToolRow();
    row.setSelectedTool(AnnotationTool::pointer);
    // The row's callback is called by hand, standing in for a user's choice of tool.
    row.onToolChanged(AnnotationTool::pointer);
    EXPECT_TRUE(overlayIgnoresMouse(c)) << "the pointer reaches the shared program";
    EXPECT_EQ(service(c).overlay()->currentTool, AnnotationTool::pointer);
    row.onToolChanged(AnnotationTool::rect);
    EXPECT_FALSE(overlayIgnoresMouse(c));
    c.sharing().windows().setSharedWindowMissing(true);
    // The windows are asked to show again after each change of the missing flag. Although asked to
    // show, the overlay must still let clicks through while the shared window is missing.
    c.sharing().windows().setVisible(true);
    EXPECT_TRUE(overlayIgnoresMouse(c)) << "a missing shared window";
    c.sharing().windows().setSharedWindowMissing(false);
    c.sharing().windows().setVisible(true);
    row.onToolChanged(AnnotationTool::text);
    EXPECT_EQ(service(c).overlay()->currentTool, AnnotationTool::text);
    // Turning annotation on again selects the pen.
    c.setAnnotationEnabled(false);
    c.setAnnotationEnabled(true);
    // The text tool was the last one chosen, so finding the pen here proves that turning
    // annotation on resets the tool, in the row and in the annotation part alike.
    EXPECT_EQ(row.selectedTool(), AnnotationTool::pen);
    EXPECT_EQ(c.annotation().currentFloatingTool(), AnnotationTool::pen);
}

// Takes two classes through a whole lesson on one relay: connect, draw, allow, withdraw, clear.
// What a side does itself is checked at once; what has to cross the relay is checked after a wait.
TEST_F(ClassroomAnnotationTest, BothSidesStartWithTheirConfigurationAndMeetOnTheRelay)
{
    ClassroomViewController &teacher = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken), 7);
    ClassroomViewController &student = open(Role::participant, std::nullopt, QStringLiteral("rt"), 42);
    // The student has to know uid 7 as the host, because a permission counts only if it comes from
    // the client that `hostClientId()` names, here mac-7. Without this the later grant would have
    // no owner to match.
    student.engineEvents().onUserJoined(*student.engine(), {7, QStringLiteral("老师"), Role::host, true});
    struct Case {
        const char *name;
        Quorvane::ScreenAnnotationConfig config;
        QString clientId;
        QString token;
        bool annotator;
    };
    // The client id is "mac-" followed by the uid, so uid 7 gives mac-7 and uid 42 gives mac-42.
    // The two sides differ in that, in their token and in `isAnnotator`, and share the room id.
    for (const Case &k : {Case {"host", teacher.annotation().hostConfig(), "mac-7", kHostToken, true},
                          Case {"participant", student.annotation().participantConfig(), "mac-42", "rt", false}}) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.config.roomId(), QStringLiteral("room-1"));
        EXPECT_EQ(k.config.clientId(), k.clientId);
        EXPECT_EQ(k.config.roomToken, k.token);
        EXPECT_EQ(k.config.isAnnotator, k.annotator);
        EXPECT_FALSE(k.config.sessionId) << "no local share runs";
        auto *transport = dynamic_cast<Quorvane::WsAnnotationTransport *>(k.config.transport().get());
        ASSERT_TRUE(transport);
        EXPECT_TRUE(transport->hasEndpoint());
    }
    // The relay of a fresh part is the media relay setting.
    ClassroomAnnotation fresh(teacher);
    // `open()` replaced the address in the two classes above, so a newly made part is needed to
    // see the default.
    EXPECT_EQ(fresh.relayUrl(), ClassroomSharing::relayUrl());

    EXPECT_TRUE(student.annotation().participantChannelJoined());
    LogMark mark;
    share(teacher, {0, 0, 1280, 720});
    // Both classes log the same line for the same room, so a count of one does not tell which side
    // connected. The wait for two further down is there for both.
    ASSERT_TRUE(waitUntil([&] { return mark.count(QStringLiteral("annot: 已连接 room=room-1")) >= 1; }));
    EXPECT_EQ(service(teacher).overlay()->videoWidth, 1280);
    EXPECT_EQ(service(teacher).overlay()->videoHeight, 720);
    EXPECT_EQ(mark.count(QStringLiteral("annot: 启动 service sessionId=nil")), 1);

    receive(student); // the join's receiver start joined already
    // The mark was set after the student had joined, so a join line counted here would mean that
    // `receive()` joined a second time.
    EXPECT_EQ(mark.count(QStringLiteral("annot: 参会者端加入标注通道(只读,待主持人授权)")), 0);
    EXPECT_EQ(service(student).overlay()->videoWidth, 1536);
    EXPECT_EQ(service(student).overlay()->videoHeight, 864);
    ASSERT_TRUE(waitUntil([&] { return mark.count(QStringLiteral("annot: 已连接 room=room-1")) >= 2; }));

    // The teacher's rectangle reaches the student's canvas; the student may not draw yet.
    teacher.setAnnotationEnabled(true);
    teacher.annotation().floatingToolRow()->onToolChanged(AnnotationTool::rect);
    AnnotationOverlayView &overlay = *service(teacher).overlay();
    // Calling the callback stands in for a finished drag on the canvas. It is checked first
    // because an empty one cannot be called.
    ASSERT_TRUE(overlay.onShapeCompleted);
    overlay.onShapeCompleted(AnnotationObject(
        AnnotationShape {QStringLiteral("r1"), QStringLiteral("rect"), 0.2, 0.2, 0.6, 0.6, QColor(Qt::red), 0.01}));
    ASSERT_TRUE(waitUntil([&] { return service(student).objects().size() == 1; }));
    // Receiving drawings does not need the right to edit: the student has the rectangle and still
    // may not draw.
    EXPECT_FALSE(service(student).canEdit());

    // The host allows participants through the toolbar's switch: the student may draw.
    clearToast(student);
    teacher.annotation().floatingToolRow()->onAllowParticipantToggled(true);
    ASSERT_TRUE(waitUntil([&] { return student.annotation().participantAnnotAllowed(); }));
    EXPECT_TRUE(service(student).canEdit());
    EXPECT_EQ(toast(student), QString()) << "a granted permission is not toasted";
    EXPECT_TRUE(student.stage().annotCell().isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(student.stage().annotCell()), 1.0);
    student.annotation().onAnnotationToggled();
    ASSERT_TRUE(student.session().annotating);

    // Withdrawn while the student draws: the pointer, annotating off and the toast.
    teacher.annotation().onAllowParticipantAnnotationMenu(); // the dock's item flips it back off
    // The menu item toggles, and the switch had turned the permission on, so this call turns it
    // off. The toolbar's switch has to follow although it was not the one used.
    EXPECT_FALSE(teacher.annotation().allowParticipantAnnot());
    EXPECT_FALSE(teacher.annotation().floatingToolRow()->allowToggle()->isOn());
    EXPECT_EQ(toast(teacher), QStringLiteral("已关闭参会者标注"));
    ASSERT_TRUE(waitUntil([&] { return !student.annotation().participantAnnotAllowed(); }));
    // These are read without another wait, so annotating, the tool and the toast must change
    // together with the permission.
    EXPECT_FALSE(student.session().annotating);
    EXPECT_EQ(service(student).overlay()->currentTool, AnnotationTool::pointer);
    EXPECT_EQ(toast(student), QStringLiteral("主持人已收回标注权限"));

    // Turning annotation off clears the drawings for everyone.
    teacher.setAnnotationEnabled(false);
    EXPECT_TRUE(service(teacher).objects().empty());
    ASSERT_TRUE(waitUntil([&] { return service(student).objects().empty(); }));
}

// The steps build on each other, so their order matters. The expected owner goes from empty,
// unchanged by participant 9, to mac-7 with the host, back to empty when the host leaves, and to
// mac-8 when a host joins as uid 8.
TEST_F(ClassroomAnnotationTest, AParticipantTakesTheRightToDrawOnlyFromTheHostInTheRoom)
{
    ClassroomViewController &student = open(Role::participant);
    // The configuration is taken once, before anyone else is in the room. Its `ownerClientId` is a
    // function that looks up the present host on each call; a stored id would stay empty through
    // all the steps.
    const Quorvane::ScreenAnnotationConfig config = student.annotation().participantConfig();
    ASSERT_TRUE(config.ownerClientId);
    QuorvaneEngine &engine = *student.engine();
    QuorvaneEngineDelegate &events = student.engineEvents();
    struct Step {
        const char *name;
        std::function<void()> act;
        QString owner;
    };
    const Step steps[] = {
        {"nobody else in the room", [] {}, QString()},
        {"another participant",
         [&] {
             events.onUserJoined(engine, {9, QStringLiteral("旁听"), Role::participant});
         },
         QString()},
        {"the host joins",
         [&] {
             events.onUserJoined(engine, {7, QStringLiteral("老师"), Role::host});
         },
         QStringLiteral("mac-7")},
        {"the host leaves", [&] { events.onUserLeft(engine, 7, Quorvane::UserLeftReason::quit); }, QString()},
        {"the host comes back on another seat",
         [&] {
             events.onUserJoined(engine, {8, QStringLiteral("老师"), Role::host});
         },
         QStringLiteral("mac-8")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(config.ownerClientId(), step.owner) << "asked when a permission arrives, not at the start";
        EXPECT_EQ(student.annotation().hostClientId(), step.owner);
    }
}

// One class goes through all three widths so that the switches between the forms are seen. From
// 900 to 600 the row turns compact and logs 576 available, which is 600 - 24; from 600 to 200 it
// turns back and logs 176. Compact is thus not used for every narrow width.
TEST_F(ClassroomAnnotationTest, TheToolbarSitsCentredEightAboveTheBarAndNarrowOverlaysMakeItCompact)
{
    struct Case {
        int width;
        bool compact;
    };
    ClassroomViewController &c = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken));
    for (const Case &k : {Case {900, false}, Case {600, true}, Case {200, false}}) {
        SCOPED_TRACE(k.width);
        EXPECT_EQ(ClassroomAnnotation::compactFor(k.width), k.compact);
        LogMark mark;
        // Read before the share is laid out, as that is what changes the form. The first half of
        // the condition covers a row that does not exist yet.
        const bool before = c.annotation().floatingToolRow() && c.annotation().floatingToolRow()->isCompact();
        share(c, {50, 40, k.width, 700});
        AnnotationToolRow &row = *c.annotation().floatingToolRow();
        EXPECT_EQ(row.isCompact(), k.compact);
        if (before != k.compact)
            EXPECT_EQ(mark.count(QStringLiteral("overlay: 标注栏切%1档 width=%2 available=%3")
                                     .arg(k.compact ? QStringLiteral("紧凑") : QStringLiteral("常驻"))
                                     .arg(row.sizeHint().width())
                                     .arg(k.width - 24)),
                      1);
        const QRect bar = c.sharing().windows().controlBar()->geometry();
        const QRect toolbar = c.sharing().windows().toolbar()->geometry();
        EXPECT_EQ(toolbar.height(), 56);
        EXPECT_EQ(toolbar.width(), row.sizeHint().width());
        EXPECT_EQ(toolbar.y() + toolbar.height(), bar.y() - 8) << "bottom 8 above the bar's top";
        // Halving whole numbers drops a remainder, so two centred windows may differ by one pixel.
        EXPECT_LE(std::abs((toolbar.x() + toolbar.width() / 2) - (bar.x() + bar.width() / 2)), 1);
        // Ends this share so that the next width gets a fresh install in the same class.
        c.sharing().stopScreenSharing(false);
    }
}

TEST_F(ClassroomAnnotationTest, TheOpenChatWindowRisesAboveTheToolbarWhenAnnotationComesOnAndBackAfter)
{
    ClassroomViewController &c = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken));
    // A shared window tall enough for the chat window over the toolbar under the class's HUD.
    share(c, {0, 0, 800, 800});
    c.rosterChat().onChatTapped();
    ShareChatPanelWindow *chat = c.shareChat().window();
    ASSERT_TRUE(chat && c.shareChat().open());
    const QRect bar = c.sharing().windows().controlBar()->geometry();
    // `QRect::bottom()` is the last row inside the rectangle, y + height - 1, so 1 is added to get
    // the edge and 8 for the gap.
    EXPECT_EQ(chat->geometry().bottom() + 1 + 8, bar.top());

    c.annotation().setAnnotationEnabled(true);
    ASSERT_TRUE(c.session().annotating);
    const QRect toolbar = c.sharing().windows().toolbar()->geometry();
    EXPECT_EQ(chat->geometry().bottom() + 1 + 8, toolbar.top()) << "8 above the toolbar, not under it";
    // Keeps the layout report's lines about a window lying under another one; an empty list means
    // that the raised chat window and the toolbar do not cover each other.
    const QStringList covered =
        LayoutCheck::shownWindows(QStringLiteral("annotating")).filter(QStringLiteral(" lies under "));
    EXPECT_TRUE(covered.isEmpty()) << covered.join(QLatin1Char('\n')).toStdString();

    c.annotation().setAnnotationEnabled(false);
    EXPECT_EQ(chat->geometry().bottom() + 1 + 8, bar.top()) << "back over the bar";
}

// Suspending remembers that annotation was on and turns it off; resuming restores what was
// remembered. If it was off, nothing is remembered and the resume must not turn it on.
TEST_F(ClassroomAnnotationTest, ACardPausesTheHostsAnnotationAndItsCancelResumesIt)
{
    ClassroomViewController &c = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken));
    share(c);
    struct Case {
        const char *name;
        bool annotating;
        bool suspends;
    };
    for (const Case &k : {Case {"annotating", true, true}, Case {"not annotating", false, false}}) {
        SCOPED_TRACE(k.name);
        c.setAnnotationEnabled(k.annotating);
        c.annotation().suspendAnnotationForDialog(QStringLiteral("「结束」选择框"));
        EXPECT_EQ(c.annotation().suspendedForDialog(), k.suspends);
        EXPECT_FALSE(c.session().annotating);
        EXPECT_TRUE(overlayIgnoresMouse(c)) << "the card receives the clicks";
        // By now `annotating` is already false, so a second suspend that recorded the state again
        // would lose the wish to resume. Suspends are not counted either: a single resume ends the
        // pause.
        c.annotation().suspendAnnotationForDialog(QStringLiteral("「结束」选择框")); // a second card changes nothing
        c.annotation().resumeAnnotationForDialog();
        EXPECT_FALSE(c.annotation().suspendedForDialog());
        EXPECT_EQ(c.session().annotating, k.annotating);
        EXPECT_EQ(overlayIgnoresMouse(c), !k.annotating);
    }
    // The end choice's card: shown, it pauses; "再想想" resumes.
    c.setAnnotationEnabled(true);
    LogMark mark;
    c.endChoice().showEndChoiceDialog();
    EXPECT_FALSE(c.session().annotating);
    EXPECT_EQ(mark.count(QStringLiteral("overlay: 标注已挂起(「结束」选择框中,忽略鼠标=true)")), 1);
    c.endChoice().onEndChoice(ClassroomEndChoice::Choice::cancel);
    EXPECT_TRUE(c.session().annotating);
    EXPECT_EQ(mark.count(QStringLiteral("overlay: 标注已恢复(取消退出,忽略鼠标=false)")), 1);
    // A participant is never paused.
    ClassroomViewController &student = open(Role::participant);
    receive(student);
    student.startParticipantAnnotation();
    student.annotation().suspendAnnotationForDialog(QStringLiteral("「结束」选择框"));
    EXPECT_TRUE(student.session().annotating);
}

// A flag marks the outage as announced from the first loss until the connection is back, so
// retries in between stay quiet.
TEST_F(ClassroomAnnotationTest, ARelayOutageToastsOnceAndItsRecoveryOnce)
{
    ClassroomViewController &c = open(Role::host, std::nullopt, QString::fromLatin1(kHostToken));
    share(c);
    LogMark mark;
    // The outage has to hit a connection that stands, so the test waits for it before it takes the
    // relay away.
    ASSERT_TRUE(waitUntil([&] { return mark.count(QStringLiteral("annot: 已连接")) >= 1; }));
    // Read now, because the relay object is gone after the reset and its successor needs the same
    // port for the class's address to work.
    const quint16 port = relay->port();
    clearToast(c);
    relay.reset(); // the relay goes away: the transport keeps trying
    ASSERT_TRUE(waitUntil([&] { return c.annotation().disconnectNoticeShown(); }));
    EXPECT_EQ(toast(c), QStringLiteral("标注连接断开,正在重连…"));
    clearToast(c);
    for (int i = 0; i < 3; ++i)
        c.annotation().didDisconnect(Quorvane::QuorvaneError {1, QStringLiteral("lost")});
    EXPECT_EQ(toast(c), QString()) << "one toast per outage";
    relay = makeRelay(port);
    ASSERT_TRUE(relay);
    // Recovery depends on the transport's next attempt, so this wait has its own limit of 10
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return !c.annotation().disconnectNoticeShown(); }, 10s));
    EXPECT_EQ(toast(c), QStringLiteral("标注连接已恢复"));

    // An error is reported and toasted, and the next connection toasts the recovery.
    ClassroomHarness &h = *harnesses.back();
    c.annotation().didError(Quorvane::QuorvaneError {4001, QStringLiteral("join rejected")});
    EXPECT_EQ(toast(c), QStringLiteral("标注错误 4001: join rejected"));
    ASSERT_FALSE(h.errors.empty());
    EXPECT_EQ(h.errors.back().first, "ScreenAnnotationError");
    EXPECT_EQ(json::int64(h.errors.back().second, "code"), 4001);
    EXPECT_EQ(json::string(h.errors.back().second, "role"), std::optional<std::string>("HOST"));
    // No disconnect was reported this time: a reported error alone is enough for the next
    // connection to announce the recovery.
    c.annotation().didConnect(QStringLiteral("room-1"));
    EXPECT_EQ(toast(c), QStringLiteral("标注连接已恢复"));
}

TEST_F(ClassroomAnnotationTest, APromotedParticipantGetsTheHostsControls)
{
    struct Case {
        const char *name;
        std::optional<bool> relayFeature;
        bool usable;
    };
    for (const Case &k : {Case {"relay allowed", true, true}, Case {"relay disabled", false, false}}) {
        SCOPED_TRACE(k.name);
        ClassroomViewController &c = open(Role::participant, k.relayFeature);
        // A raised hand is set before the promotion, since the hand control stays on show for the
        // new host, with a label about participants' hands.
        c.session().remoteHandRaised = true;
        c.annotation().applyHostPromotion();
        EXPECT_EQ(c.session().role, Role::host);
        EXPECT_EQ(toast(c), QStringLiteral("你已成为本节课主持人"));
        EXPECT_EQ(c.stage().endCell().label()->text(), QStringLiteral("结束"));
        EXPECT_EQ(c.stage().handCell().label()->text(), QStringLiteral("参会者举手"));
        EXPECT_FALSE(c.stage().handCell().isHidden());
        // As host the class no longer needs a permission, so the control depends on the room's
        // relay setting alone. The menu item for allowing participants follows the same setting.
        EXPECT_EQ(c.stage().annotCell().isEnabled(), k.usable);
        EXPECT_DOUBLE_EQ(opacityOf(c.stage().annotCell()), k.usable ? 1.0 : 0.35);
        bool hasAllowItem = false;
        for (QAction *item : c.dock().moreMenuItems(c))
            hasAllowItem |= item->text() == QStringLiteral("允许参会者标注");
        EXPECT_EQ(hasAllowItem, k.usable);
        clearToast(c);
        // A repeated promotion must not greet the host again; the toast was cleared just before,
        // so an empty text proves it.
        c.annotation().applyHostPromotion(); // already host: nothing
        EXPECT_EQ(toast(c), QString());
    }
}

} // namespace
} // namespace qv::test
