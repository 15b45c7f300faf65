// Annotation over a teacher's window share on a real X server with openbox, with xcompmgr and without
// a compositing manager, the two classrooms meeting on the dev server's media relay on 127.0.0.1: the
// teacher turns annotation on with the share bar's "标注" and draws a rectangle with real pointer input
// (xdotool); it shows on the teacher's screen with the shared window around it, and over the student's
// shared picture; typed text reaches the canvas through the text tool; with the pointer tool a click
// reaches the shared window; once allowed the student draws back, once withdrawn the student's drawing
// goes nowhere, and turning annotation off clears both sides. Pictures of both sides are written
// beside the test binary. The classes run in a second copy of this binary.
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "sdk/Annotation/ScreenAnnotationService.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RecordingShare.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/XDisplay.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::AnnotationTool;
using Quorvane::Role;

constexpr auto kWait = 15s;
const QColor kPicture(128, 128, 128);
const QColor kSlides(30, 90, 160);

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 60;
}

// Pixels of `rect` in `image` near `color`.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &color)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.rect().contains(x, y) && near(image.pixelColor(x, y), color);
    return count;
}

// A share service that starts a sender at once and shows a plain grey picture on a receiver's
// stage.
std::shared_ptr<RecordingShare> pictureShare()
{
    auto share = std::make_shared<RecordingShare>();
    share->onStart = [share = std::weak_ptr<RecordingShare>(share)](const Quorvane::ScreenShareConfig &config) {
        if (const auto s = share.lock(); s && config.role() == Quorvane::ScreenShareRole::sender)
            s->delegate()->onStart(*s);
    };
    share->makeReceiveView = [] {
        auto *view = new QWidget;
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, kPicture);
        view->setPalette(palette);
        return view;
    };
    return share;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QStringList at(QPoint p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

void click(QWidget &widget)
{
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    EXPECT_TRUE(xdotool(at(centre) + QStringList {QStringLiteral("sleep"), QStringLiteral("0.1"),
                                                  QStringLiteral("click"), QStringLiteral("1")}));
}

// A drag from `from` to `to` through a few steps, as a hand does it.
void drag(QPoint from, QPoint to)
{
    QStringList arguments = at(from) + QStringList {QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 6; ++step)
        arguments += QStringList {QStringLiteral("sleep"), QStringLiteral("0.03")} + at(from + (to - from) * step / 6);
    arguments += QStringList {QStringLiteral("mouseup"), QStringLiteral("1")};
    EXPECT_TRUE(xdotool(arguments));
}

// What the student sees of the shared picture: its part of the classroom window, drawings included.
QImage seen(QWidget &picture)
{
    QWidget &window = *picture.window();
    return window.grab(QRect(picture.mapTo(&window, QPoint(0, 0)), picture.size())).toImage();
}

// Pixels of the student's picture that are not the picture: the drawings over it.
int drawnPixels(QWidget &picture)
{
    const QImage image = seen(picture);
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            drawn += std::abs(c.red() - kPicture.red()) + std::abs(c.green() - kPicture.green()) +
                         std::abs(c.blue() - kPicture.blue()) >
                     60;
        }
    return drawn;
}

// A click meant for the shared window; the test reads where the window got it.
void clickThrough(QPoint p)
{
    EXPECT_TRUE(xdotool(at(p) + QStringList {QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"),
                                             QStringLiteral("1")}));
    std::printf("THROUGH %d %d\n", p.x(), p.y());
    std::fflush(stdout);
}

void save(const QImage &image, const QString &name)
{
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/classroom-annotation-%1.png").arg(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

ScreenAnnotationService &service(ClassroomViewController &c)
{
    return *static_cast<ScreenAnnotationService *>(c.annotation().service());
}

// Not run by itself: the two classes that ClassroomAnnotationDesktopTest runs on its display.
TEST(ClassroomAnnotationDesktopProbe, DISABLED_DrawOverTheShare)
{
    const std::uint64_t target = qEnvironmentVariable("QUORVANE_TEST_SHARE_TARGET").toULongLong();
    ClassroomHarness teacherSide;
    ClassroomHarness studentSide;
    teacherSide.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    auto teacherShare = pictureShare();
    auto studentShare = pictureShare();
    auto teacherEnvironment = teacherSide.environment();
    teacherEnvironment.makeScreenShare = [teacherShare](QuorvaneEngine &) { return teacherShare; };
    auto studentEnvironment = studentSide.environment();
    studentEnvironment.makeScreenShare = [studentShare](QuorvaneEngine &) { return studentShare; };

    // Both classes on one relay, the teacher's, which knows both seats.
    ClassroomLaunch teacherLaunch = ClassroomHarness::launch(Role::host);
    teacherLaunch.uid = 7;
    teacherLaunch.roomToken = QStringLiteral("rt-teacher");
    teacherSide.relaySeats = {{teacherLaunch.roomToken, {true, 7}}, {QStringLiteral("rt"), {false, 42}}};
    QPointer<ClassroomViewController> teacher =
        ClassroomViewController::present(teacherLaunch, teacherSide.window, teacherEnvironment);
    QPointer<ClassroomViewController> student = ClassroomViewController::present(
        ClassroomHarness::launch(Role::participant), studentSide.window, studentEnvironment);
    teacher->annotation().setRelayUrl(teacherSide.annotationRelayUrl());
    student->annotation().setRelayUrl(teacherSide.annotationRelayUrl());
    teacherSide.window.setGeometry(1100, 560, 1000, 660);
    studentSide.window.setGeometry(1100, 40, 1050, 680);
    teacherSide.window.show();
    studentSide.window.show();
    // The classes run on virtual time; here it keeps pace with the real one.
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        teacherSide.time.advance(20ms);
        studentSide.time.advance(20ms);
    });
    clock.start(20);
    teacherSide.joined(*teacher, 7);
    studentSide.joined(*student, 42);
    student->engineEvents().onUserJoined(*student->engine(), {7, QStringLiteral("老师"), Role::host, true});

    // The student shows the teacher's share; the teacher shares the pattern window.
    studentShare->delegate()->onStartRemoteShare(*studentShare, QStringLiteral("room-1-1"));
    studentShare->delegate()->onResize(*studentShare, 1536, 864);
    ASSERT_TRUE(student->session().screenSharing);
    ASSERT_TRUE(student->annotation().participantChannelJoined());
    ClassroomSharing &sharing = teacher->sharing();
    ClassroomSharing::Gates gates = sharing.gates();
    gates.pick = [target](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::window(target)); };
    sharing.setGates(gates);
    sharing.onScreenShareToggled();
    ClassroomShareWindows &windows = sharing.windows();
    ASSERT_TRUE(waitUntil([&] { return windows.visible(); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return teacher->annotation().serviceStarted(); }, kWait));
    QWidget &picture = *student->sharing().remoteScreenView();
    ASSERT_TRUE(waitUntil([&] { return picture.isVisible() && picture.width() > 100; }, kWait));
    QWidget &overlay = *windows.overlay();

    // "标注" on the bar: the overlay takes the mouse; a rectangle drawn by hand reaches the student.
    click(*windows.cells().annot->button());
    ASSERT_TRUE(waitUntil([&] { return teacher->session().annotating; }, kWait));
    EXPECT_FALSE(overlay.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    AnnotationToolRow &row = *teacher->annotation().floatingToolRow();
    row.setSelectedTool(AnnotationTool::rect);
    row.onToolChanged(AnnotationTool::rect);
    const int before = drawnPixels(picture);
    const QRect shared = overlay.geometry();
    drag(shared.topLeft() + QPoint(shared.width() / 4, shared.height() / 4),
         shared.topLeft() + QPoint(shared.width() * 3 / 4, shared.height() * 2 / 3));
    ASSERT_TRUE(waitUntil([&] { return service(*teacher).objects().size() == 1; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return service(*student).objects().size() == 1; }, kWait));
    EXPECT_TRUE(waitUntil([&] { return drawnPixels(picture) > before + 100; }, kWait))
        << "the rectangle over the student's picture";
    save(seen(picture), QStringLiteral("student-picture"));
    // The teacher sees the rectangle where it was drawn, and the shared window inside and around it.
    const QRect drawn(shared.topLeft() + QPoint(shared.width() / 4, shared.height() / 4),
                      shared.topLeft() + QPoint(shared.width() * 3 / 4, shared.height() * 2 / 3));
    const QColor stroke = row.selectedColor();
    const QRect topEdge(drawn.left() + 20, drawn.top() - 6, drawn.width() - 40, 12);
    QImage screen;
    EXPECT_TRUE(waitUntil(
        [&] {
            screen = overlay.screen()->grabWindow(0).toImage();
            return pixelsNear(screen, topEdge, stroke) > topEdge.width();
        },
        kWait))
        << "the rectangle on the teacher's screen";
    const QRect inside = drawn.adjusted(20, 20, -20, -20);
    EXPECT_EQ(pixelsNear(screen, inside, kSlides), inside.width() * inside.height())
        << "the window inside the rectangle";
    const QRect around(drawn.left() - 80, drawn.top() + 20, 60, drawn.height() - 40);
    EXPECT_EQ(pixelsNear(screen, around, kSlides), around.width() * around.height()) << "the window beside it";
    // The stroke's edges: the stroke, the window, or a blend of the two; never a darker fringe.
    const auto sum = [](QColor c) { return c.red() + c.green() + c.blue(); };
    const int darkest = std::min(sum(stroke), sum(kSlides)) - 60;
    int dark = 0;
    for (int y = topEdge.top(); y <= topEdge.bottom(); ++y)
        for (int x = topEdge.left(); x <= topEdge.right(); ++x)
            dark += sum(screen.pixelColor(x, y)) < darkest;
    EXPECT_EQ(dark, 0) << "dark pixels along the rectangle's top edge";
    save(screen, QStringLiteral("teacher-screen"));

    // The text tool makes the overlay the key window: typed text lands on the canvas of both.
    row.setSelectedTool(AnnotationTool::text);
    row.onToolChanged(AnnotationTool::text);
    ASSERT_TRUE(waitUntil([&] { return overlay.isActiveWindow(); }, kWait)) << "the overlay takes the keys";
    EXPECT_TRUE(xdotool(
        at(shared.topLeft() + QPoint(shared.width() / 3, shared.height() / 8)) +
        QStringList {QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3")}));
    EXPECT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("Hi")}));
    EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(waitUntil([&] { return service(*teacher).objects().size() == 2; }, kWait));
    EXPECT_TRUE(std::holds_alternative<AnnotationText>(service(*teacher).objects().back()));
    if (const auto *text = std::get_if<AnnotationText>(&service(*teacher).objects().back()))
        EXPECT_EQ(text->text, QStringLiteral("Hi"));
    ASSERT_TRUE(waitUntil([&] { return service(*student).objects().size() == 2; }, kWait));

    // Allowed through the toolbar's switch, the student draws back; the teacher's pointer lets
    // the student's clicks pass.
    click(*row.allowToggle());
    ASSERT_TRUE(waitUntil([&] { return student->annotation().participantAnnotAllowed(); }, kWait));
    row.setSelectedTool(AnnotationTool::pointer);
    row.onToolChanged(AnnotationTool::pointer);
    // The pointer tool's click reaches the shared window.
    const QPoint through = shared.topLeft() + QPoint(shared.width() / 8, shared.height() / 2);
    clickThrough(through);
    click(*student->stage().annotCell().button());
    ASSERT_TRUE(waitUntil([&] { return student->session().annotating; }, kWait));
    // The student's stage says what runs, in words, under the zoom bar that holds the corner.
    QWidget &stageBox = student->stage().stageBox();
    const QWidget *zoomBar = student->stage().shareZoom().zoomBar();
    ASSERT_TRUE(zoomBar && zoomBar->isVisible());
    for (QLabel *badge : {&student->stage().shareBadge(), &student->stage().annotBadge()}) {
        EXPECT_TRUE(badge->isVisible()) << badge->text().toStdString();
        EXPECT_FALSE(QRect(badge->mapTo(&stageBox, QPoint(0, 0)), badge->size()).intersects(zoomBar->geometry()))
            << badge->text().toStdString();
    }
    EXPECT_EQ(student->stage().shareBadge().text(), QStringLiteral("正在共享课件"));
    EXPECT_EQ(student->stage().annotBadge().text(), QStringLiteral("标注中"));
    save(studentSide.window.grab().toImage(), QStringLiteral("student-stage-badges"));
    const AnnotationToolRow *studentRow = student->stage().participantAnnotRow();
    const QColor studentInk = studentRow ? studentRow->selectedColor() : QColor(Qt::red);
    const int inkBefore = pixelsNear(overlay.screen()->grabWindow(0).toImage(), shared, studentInk);
    const QPoint p0 = picture.mapToGlobal(QPoint(picture.width() / 3, picture.height() / 2));
    drag(p0, p0 + QPoint(picture.width() / 4, picture.height() / 6));
    ASSERT_TRUE(waitUntil([&] { return service(*student).objects().size() == 3; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return service(*teacher).objects().size() == 3; }, kWait));
    save(seen(picture), QStringLiteral("student-draws-back"));
    // The student's stroke shows on the teacher's screen too.
    EXPECT_TRUE(waitUntil(
        [&] {
            screen = overlay.screen()->grabWindow(0).toImage();
            return pixelsNear(screen, shared, studentInk) > inkBefore + 100;
        },
        kWait))
        << "the student's stroke on the teacher's screen";
    save(screen, QStringLiteral("teacher-screen-student-stroke"));

    // Withdrawn: the student's drawing goes nowhere.
    click(*row.allowToggle());
    ASSERT_TRUE(waitUntil([&] { return !student->annotation().participantAnnotAllowed(); }, kWait));
    EXPECT_FALSE(student->session().annotating);
    drag(p0 + QPoint(0, 40), p0 + QPoint(picture.width() / 4, 80));
    EXPECT_FALSE(waitUntil([&] { return service(*student).objects().size() > 3; }, 1500ms));
    EXPECT_EQ(service(*teacher).objects().size(), 3u);

    // "标注" again: annotation off clears both sides.
    click(*windows.cells().annot->button());
    ASSERT_TRUE(waitUntil([&] { return !teacher->session().annotating; }, kWait));
    EXPECT_TRUE(service(*teacher).objects().empty());
    ASSERT_TRUE(waitUntil([&] { return service(*student).objects().empty(); }, kWait));
    EXPECT_TRUE(waitUntil([&] { return drawnPixels(picture) <= before; }, kWait));
    EXPECT_TRUE(overlay.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    save(seen(picture), QStringLiteral("student-cleared"));
    // Annotation off: clicks reach the shared window again.
    clickThrough(through);

    teacher->teardownAll();
    student->teardownAll();
}

// Not run by itself: a teacher's class sharing the whole screen, whose chrome
// ClassroomAnnotationDesktopTest clicks after strokes.
TEST(ClassroomAnnotationDesktopProbe, DISABLED_ClickTheChromeAfterAStroke)
{
    ClassroomHarness side;
    side.permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
    auto share = pictureShare();
    int stops = 0;
    share->onStop = [&] { ++stops; };
    auto environment = side.environment();
    environment.makeScreenShare = [share](QuorvaneEngine &) { return share; };
    ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
    launch.uid = 7;
    launch.roomToken = QStringLiteral("rt-teacher");
    side.relaySeats = {{launch.roomToken, {true, 7}}};
    QPointer<ClassroomViewController> teacher = ClassroomViewController::present(launch, side.window, environment);
    teacher->annotation().setRelayUrl(side.annotationRelayUrl());
    side.window.setGeometry(600, 300, 1000, 660);
    side.window.show();
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { side.time.advance(20ms); });
    clock.start(20);
    side.joined(*teacher, 7);
    ClassroomSharing &sharing = teacher->sharing();
    ClassroomSharing::Gates gates = sharing.gates();
    gates.pick = [](ClassroomSharePicker::Completion done) { done(ScreenShareSelection::primaryScreen()); };
    sharing.setGates(gates);
    const auto shareAndDraw = [&](int y) {
        sharing.onScreenShareToggled();
        ClassroomShareWindows &windows = sharing.windows();
        ASSERT_TRUE(waitUntil([&] { return windows.visible(); }, kWait));
        ASSERT_TRUE(waitUntil([&] { return teacher->annotation().serviceStarted(); }, kWait));
        click(*windows.cells().annot->button());
        ASSERT_TRUE(waitUntil([&] { return teacher->session().annotating; }, kWait));
        const std::size_t before = service(*teacher).objects().size();
        const QRect shared = windows.overlay()->geometry();
        drag(QPoint(shared.x() + 300, y), QPoint(shared.right() - 300, y));
        ASSERT_TRUE(waitUntil([&] { return service(*teacher).objects().size() == before + 1; }, kWait));
        // The overlay lies under the bar and the toolbar on the X server.
        QWidget *overlay = windows.overlay();
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto under = stackIndexHere(QString::number(overlay->winId()));
                const auto bar = stackIndexHere(QString::number(windows.controlBar()->winId()));
                const auto toolbar = stackIndexHere(QString::number(windows.toolbar()->winId()));
                return under && bar && toolbar && *under < *bar && *under < *toolbar;
            },
            kWait))
            << "the overlay under the chrome";
    };

    // The toolbar's × ends the annotation, and draws nothing.
    ASSERT_NO_FATAL_FAILURE(shareAndDraw(400));
    ClassroomShareWindows &windows = sharing.windows();
    click(*teacher->annotation().floatingToolRow()->closeChip());
    EXPECT_TRUE(waitUntil([&] { return !teacher->session().annotating; }, kWait)) << "the × ends the annotation";
    EXPECT_TRUE(sharing.shareSessionId()) << "the share goes on";
    EXPECT_EQ(stops, 0);
    // "标注" again and a stroke; 停止共享 on the bar ends the share.
    click(*windows.cells().annot->button());
    ASSERT_TRUE(waitUntil([&] { return teacher->session().annotating; }, kWait));
    const QRect shared = windows.overlay()->geometry();
    drag(QPoint(shared.x() + 300, 500), QPoint(shared.right() - 300, 500));
    ASSERT_TRUE(waitUntil([&] { return service(*teacher).objects().size() == 1; }, kWait))
        << "the × cleared the first stroke, the second is there";
    click(*windows.cells().share->button());
    EXPECT_TRUE(waitUntil([&] { return !sharing.shareSessionId(); }, kWait)) << "停止共享 ends the share";
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(teacher->session().annotating);
    teacher->teardownAll();
}

class ClassroomAnnotationDesktopTest : public ::testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(ClassroomAnnotationDesktopTest, TeacherAndStudentDrawOverTheShareOnARealDesktop)
{
    XDisplay display(QSize(2200, 1260), GetParam());
    ASSERT_TRUE(display.running());
    const QRect slides(40, 40, 980, 620);
    ColorWindows shared(display, {{QStringLiteral("shared-slides"), kSlides, slides}});
    ASSERT_TRUE(shared.ready()) << shared.output().toStdString();
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QUORVANE_TEST_SHARE_TARGET"),
                       QString::number(shared.id(QStringLiteral("shared-slides"))));
    ChildProcess run(QCoreApplication::applicationFilePath(),
                     probeArguments(QStringLiteral("ClassroomAnnotationDesktopProbe.DISABLED_DrawOverTheShare")),
                     environment);
    const auto exit = run.waitForExit(std::chrono::minutes(2));
    ASSERT_TRUE(exit) << run.output().toStdString();
    EXPECT_EQ(*exit, 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output().toStdString();

    // Only the clicks meant for the shared window reached it, where they were made: the drawing's
    // and the text tool's went to the overlay.
    const auto points = [](const QString &output, const QRegularExpression &pattern, QPoint origin) {
        std::vector<QPoint> found;
        for (auto it = pattern.globalMatch(output); it.hasNext();) {
            const auto match = it.next();
            found.push_back(QPoint(match.captured(1).toInt(), match.captured(2).toInt()) - origin);
        }
        return found;
    };
    const auto meant =
        points(run.output(),
               QRegularExpression(QStringLiteral("^THROUGH (\\d+) (\\d+)$"), QRegularExpression::MultilineOption),
               slides.topLeft());
    ASSERT_EQ(meant.size(), 2u) << run.output().toStdString();
    const QRegularExpression press(QStringLiteral("^PRESS shared-slides (\\d+) (\\d+)$"),
                                   QRegularExpression::MultilineOption);
    // Reads what came; a click that went elsewhere would make more.
    waitUntil(
        [&] {
            shared.waitForLine(QRegularExpression(QStringLiteral("(?!)")), 100ms);
            return points(shared.output(), press, QPoint()).size() >= meant.size();
        },
        5s);
    EXPECT_EQ(points(shared.output(), press, QPoint()), meant) << shared.output().toStdString();
}

// After a stroke over the whole screen's share the bar and the toolbar over the overlay take their
// clicks as a user makes them.
TEST_P(ClassroomAnnotationDesktopTest, AfterAStrokeTheChromeTakesItsClicks)
{
    XDisplay display(QSize(1920, 1080), GetParam());
    ASSERT_TRUE(display.running());
    ColorWindows shared(display, {{QStringLiteral("slides"), kSlides, QRect(200, 150, 1500, 800)}});
    ASSERT_TRUE(shared.ready()) << shared.output().toStdString();
    ChildProcess run(
        QCoreApplication::applicationFilePath(),
        probeArguments(QStringLiteral("ClassroomAnnotationDesktopProbe.DISABLED_ClickTheChromeAfterAStroke")),
        display.environment(QProcessEnvironment::systemEnvironment()));
    const auto exit = run.waitForExit(std::chrono::minutes(2));
    ASSERT_TRUE(exit) << run.output().toStdString();
    EXPECT_EQ(*exit, 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output().toStdString();
    EXPECT_FALSE(shared.output().contains(QStringLiteral("PRESS slides"))) << "every click went to the class";
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomAnnotationDesktopTest,
                         ::testing::Values(XDisplay::Compositing::xcompmgr, XDisplay::Compositing::off),
                         [](const ::testing::TestParamInfo<XDisplay::Compositing> &info) {
                             return info.param == XDisplay::Compositing::xcompmgr ? "xcompmgr" : "opaque";
                         });

} // namespace
