// A teacher's and a student's classroom sharing for real on an X display with openbox, two RandR
// monitors and, in one run, xcompmgr: through the dev server and the room server, with the
// platform's capture, and xdotool as the user. The teacher's share control opens the picker and
// xdotool picks a program's window of a known colour; the classroom window minimises, the
// share-mode windows lie over the shared window, and the student's stage shows the window without
// them (its pixels read), in a window laid out around it (its share badge says what it is). The
// student fits, fills, views 1:1, zooms, pans and leaves full screen with Esc. A dragged bar keeps
// its offset when the window moves; the bar's "停止共享" gives both windows back. The student's
// own display share reaches the teacher's stage with its toast. Where nothing composites, every
// window at alpha 0 is absent from a grab of the root window.
//
// The two classrooms run in a copy of this binary on the display (the disabled suite below, one
// fixture for all its tests); pictures are written beside the binary.
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Home/HomeClassJoin.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "livekit/VideoView.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/WindowAlpha.h"
#include "sdk/ScreenShare/ScreenShare.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RootShot.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoData.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
template <class T> using R = MeetingNativeApi::Result<T>;

constexpr auto kWait = 30s;
// Set by the outer test for the copy: "composited" or "opaque", and the shared window's title.
const char *const kModeVariable = "QUORVANE_SHARE_E2E";
const QString kPatternTitle = QStringLiteral("shared-pattern");
const QColor kPattern(0, 170, 60);
const QColor kRoot(64, 32, 48);
const QSize kScreen(2560, 1080);
const QRect kLeftMonitor(0, 0, 1280, 1080);
const QRect kRightMonitor(1280, 0, 1280, 1080);
const QRect kPatternFrame(1440, 160, 900, 600);

QString mode()
{
    return qEnvironmentVariable(kModeVariable);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
           std::abs(a.blue() - b.blue()) < 16;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool clickAt(QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

QPoint centreOf(const QWidget &widget)
{
    return widget.mapToGlobal(widget.rect().center());
}

QString shotPath(const QString &name)
{
    const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ShareEndToEnd");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/%1-%2.png").arg(name, mode());
}

QImage rootShot()
{
    static const auto capturer = qv::capture::ScreenCapturer::create();
    return qv::test::rootShot(*capturer, kScreen);
}

// The shared window's frame as the capture lists it.
std::optional<QRect> windowFrame(const QString &title)
{
    static const auto capturer = qv::capture::ScreenCapturer::create();
    const auto content = capturer->content();
    if (content)
        for (const auto &w : content.value().windows)
            if (w.title && *w.title == title)
                return w.frame;
    return std::nullopt;
}

// Answers the share picker as a user does, with real clicks: opens the menu, clicks the item
// whose title contains `wanted` (or the item at `index`), then "共享". The picker is modal, so
// this runs from timers inside its loop, where no outer wait can time out: a click that a loaded
// desktop missed is made again after a while instead of waiting for its answer for ever.
class PickerDriver final : public QObject {
public:
    PickerDriver(QString wanted, int index = -1)
        : wanted_(std::move(wanted))
        , index_(index)
    {
        connect(&timer_, &QTimer::timeout, this, &PickerDriver::step);
        timer_.start(150);
    }
    bool done() const { return step_ == 3; }
    QStringList items;

private:
    void step()
    {
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        auto *menu = alert ? alert->findChild<QComboBox *>() : nullptr;
        if (!menu) {
            if (step_ == 3) // answered: the picker is gone
                timer_.stop();
            return;
        }
        // About 3 s without the answer a click should have brought: that click again.
        if (step_ > 0 && ++waited_ > 20) {
            waited_ = 0;
            --step_;
        }
        if (step_ == 0) {
            items.clear();
            for (int i = 0; i < menu->count(); ++i)
                items << menu->itemText(i);
            for (int i = 0; index_ < 0 && i < menu->count(); ++i)
                if (menu->itemText(i).contains(wanted_))
                    index_ = i;
            if (index_ < 0)
                return;
            if (!menu->view()->isVisible())
                clickAt(centreOf(*menu));
            step_ = 1;
            waited_ = 0;
        } else if (step_ == 1 && menu->view()->isVisible()) {
            QAbstractItemView *view = menu->view();
            const QRect item = view->visualRect(view->model()->index(index_, 0));
            clickAt(view->viewport()->mapToGlobal(item.center()));
            step_ = 2;
            waited_ = 0;
        } else if (step_ == 2 && !menu->view()->isVisible() && menu->currentIndex() == index_) {
            for (QAbstractButton *button : alert->buttons())
                if (button->text() == QStringLiteral("共享"))
                    clickAt(centreOf(*button));
            step_ = 3;
            waited_ = 0;
        }
    }

    QString wanted_;
    int index_;
    int step_ = 0;
    int waited_ = 0; // ticks since the last click
    QTimer timer_;
};

// The two classrooms of the demo class, shared by every test of the suite.
struct TwoClassrooms {
    PulseServer pulse;
    RoomServerProcess rooms;
    std::unique_ptr<DevServerSession> dev;
    std::shared_ptr<ScriptedPermissionGate> permissions = std::make_shared<ScriptedPermissionGate>();
    std::vector<std::unique_ptr<QMainWindow>> windows;
    QPointer<ClassroomViewController> teacher;
    QPointer<ClassroomViewController> student;

    QPointer<ClassroomViewController> open(const QString &phone, const QString &name, QRect frame)
    {
        const QString token = dev->login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { dev->api->joinClass(QString::fromLatin1(qv::devserver::demo::kClassNo), name, token, d); },
            10s);
        if (!joined || !joined->ok())
            return nullptr;
        const ClassroomLaunch launch = HomeClassJoin::launch(
            joined->value(), QString::fromLatin1(qv::devserver::demo::kClassNo), name, {640, 480, 15}, {640, 480, 15});
        windows.push_back(std::make_unique<QMainWindow>());
        ClassroomViewController::Environment environment {
            qv::Services::live(),
            dev->base,
            [](const Quorvane::QuorvaneLiveKitInfo &livekit) {
                return std::make_unique<MeetingBackedQuorvaneEngine>(livekit);
            },
            permissions,
            [](LessonRatingSheet::Presentation) {},
            {},
            [](QMainWindow &) {},
            {QStringLiteral("-noCamera"), QStringLiteral("-noShareAudio")},
            [](QuorvaneEngine &engine) { return Quorvane::createScreenShare(&engine); },
        };
        QPointer<ClassroomViewController> classroom =
            ClassroomViewController::present(launch, *windows.back(), std::move(environment));
        windows.back()->setGeometry(frame);
        windows.back()->show();
        return classroom;
    }
};

class ClassroomShareEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto *c = new TwoClassrooms;
        classrooms = c;
        if (!c->pulse.running() || !c->rooms.running())
            return;
        c->dev = std::make_unique<DevServerSession>(DevServerSession::liveKitArguments(c->rooms.url()));
        if (!c->dev->listening())
            return;
        qputenv("QUORVANE_MEDIA_RELAY", c->dev->relay.toUtf8());
        c->permissions->setState(qv::window::Permission::microphone, qv::window::PermissionState::authorized);
        c->permissions->setState(qv::window::Permission::screenCapture, qv::window::PermissionState::authorized);
        c->teacher = c->open(DevServerSession::kPhone, QStringLiteral("王老师"), QRect(60, 60, 1100, 700));
        c->student = c->open(DevServerSession::kStudentPhone, QStringLiteral("小明"), QRect(100, 300, 1100, 700));
        waitUntil([&] { return seesSomeone(c->teacher) && seesSomeone(c->student); }, kWait);
    }
    static void TearDownTestSuite()
    {
        for (auto &window : classrooms->windows)
            if (auto *classroom = window->findChild<ClassroomViewController *>())
                classroom->teardownAll();
        delete classrooms;
        classrooms = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(classrooms->dev && classrooms->dev->listening()) << "the dev and room servers did not start";
        ASSERT_TRUE(seesSomeone(classrooms->teacher) && seesSomeone(classrooms->student)) << "the class did not join";
        ASSERT_EQ(classrooms->teacher->session().role, Role::host);
    }
    // Whatever a test left running ends before the next one.
    void TearDown() override
    {
        for (ClassroomViewController *c : {classrooms->teacher.data(), classrooms->student.data()})
            if (c && c->sharing().shareSessionId())
                c->sharing().stopScreenSharing(false);
        waitUntil(
            [&] {
                return classrooms->student && !classrooms->student->session().screenSharing && classrooms->teacher &&
                       !classrooms->teacher->sharing().hostRemoteShareDisplayed();
            },
            kWait);
    }

    static bool seesSomeone(const QPointer<ClassroomViewController> &c)
    {
        return c && c->session().isJoined && !c->session().remoteUids.empty();
    }
    static QString toast(ClassroomViewController &c)
    {
        return c.stage().toast().isVisibleTo(c.view()) ? c.stage().toast().label().text() : QString();
    }
    // The received picture as the stage draws it.
    static QImage picture(ClassroomViewController &c)
    {
        QWidget *view = c.sharing().remoteScreenView();
        return view && view->isVisible() ? view->grab().toImage() : QImage();
    }
    // The part of `image` in the pattern's colour, as a rectangle; empty when none.
    static QRect patternBox(const QImage &image)
    {
        QRect box;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (near(image.pixelColor(x, y), kPattern))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    // Opens the picker from `c`'s share control with a real click and picks with `driver`.
    static void shareThroughPicker(ClassroomViewController &c, PickerDriver &driver)
    {
        QWidget &window = *c.view()->window();
        window.raise();
        window.activateWindow();
        waitUntil([&] { return window.isActiveWindow(); }, 5s);
        const QPoint cell = centreOf(*c.stage().shareCell().button());
        ASSERT_TRUE(clickAt(cell));
        ASSERT_TRUE(waitUntil([&] { return driver.done(); }, kWait))
            << driver.items.join(QLatin1Char('|')).toStdString();
    }

    static TwoClassrooms *classrooms;
};

TwoClassrooms *ClassroomShareEndToEnd::classrooms = nullptr;

TEST_F(ClassroomShareEndToEnd, DISABLED_TheTeacherSharesAPickedWindowAndTheStudentSeesItWithoutTheShareWindows)
{
    ClassroomViewController &teacher = *classrooms->teacher;
    ClassroomViewController &student = *classrooms->student;
    const auto frame = windowFrame(kPatternTitle);
    ASSERT_TRUE(frame) << "the pattern window is listed";

    PickerDriver picker(kPatternTitle);
    shareThroughPicker(teacher, picker);
    EXPECT_TRUE(picker.items.first().contains(QStringLiteral("主显示器")) || picker.items.size() >= 3)
        << picker.items.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitUntil([&] { return teacher.sharing().windows().visible(); }, kWait)) << "the share started";
    const ClassroomShareWindows &w = teacher.sharing().windows();
    EXPECT_TRUE(teacher.view()->window()->isMinimized()) << "the classroom window steps aside";
    EXPECT_EQ(w.overlay()->geometry(), *frame) << "the overlay lies exactly on the shared window";
    const QRect bar = w.controlBar()->frameGeometry();
    EXPECT_EQ(bar.bottom(), frame->bottom() - 10);
    EXPECT_LE(std::abs(bar.center().x() - frame->center().x()), 1);

    // The student's stage shows the window's colour everywhere the picture lies, the bar's place
    // included: the share-mode windows are not in the picture.
    QImage seen;
    QRect box;
    ASSERT_TRUE(waitUntil(
        [&] {
            seen = picture(student);
            box = seen.isNull() ? QRect() : patternBox(seen);
            return box.width() > 200 && box.height() > 120;
        },
        kWait))
        << (seen.save(shotPath(QStringLiteral("student-fit-failed"))) ? "saved" : "no picture");
    const double aspect = double(frame->height()) / double(frame->width());
    EXPECT_NEAR(double(box.height()) / double(box.width()), aspect, 0.03) << "the whole window, fitted";
    const double barY = double(bar.center().y() - frame->top()) / double(frame->height());
    for (double fx = 0.3; fx <= 0.7; fx += 0.05) {
        const QPoint at(box.left() + int(fx * box.width()), box.top() + int(barY * box.height()));
        EXPECT_TRUE(near(seen.pixelColor(at), kPattern)) << "the bar's place in the picture at " << fx;
    }
    EXPECT_TRUE(student.session().screenSharing);
    EXPECT_TRUE(rootShot().save(shotPath(QStringLiteral("share-windows-over-shared"))));
    EXPECT_TRUE(seen.save(shotPath(QStringLiteral("student-fit"))));
    // The student's window around the picture, its zoom bar and share badge included, laid out.
    EXPECT_TRUE(student.view()->window()->grab().save(shotPath(QStringLiteral("student-window"))));
    const QStringList findings = LayoutCheck::findings(*student.view()->window(), QStringLiteral("student-share"));
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();

    // The student's sizing: 1:1 shows the window's pixels unscaled, fill and zoom enlarge, a drag
    // pans, full screen gives the window to the picture and Esc takes it back.
    ClassroomShareZoom &zoom = student.stage().shareZoom();
    zoom.onActualTapped();
    QCoreApplication::processEvents();
    const QImage actual = picture(student);
    EXPECT_TRUE(actual.save(shotPath(QStringLiteral("student-1to1"))));
    zoom.onFillTapped();
    EXPECT_EQ(zoom.state().mode, SharePictureMode::fill);
    zoom.onZoomInTapped();
    const double zoomed = zoom.state().zoom;
    EXPECT_GT(zoomed, 1.0);
    const QPointF before = zoom.state().pan;
    zoom.onPan(QPointF(-40, -30));
    EXPECT_NE(zoom.state().pan, before) << "a zoomed picture pans";
    zoom.onFitTapped();
    EXPECT_EQ(zoom.state().mode, SharePictureMode::fit);
    QWidget &studentWindow = *student.view()->window();
    student.sharing().fullscreen().onFullscreen();
    ASSERT_TRUE(waitUntil([&] { return student.sharing().fullscreen().shareFullscreen(); }, kWait));
    waitUntil([] { return false; }, 800ms);
    EXPECT_TRUE(rootShot().save(shotPath(QStringLiteral("student-fullscreen"))));
    studentWindow.activateWindow();
    waitUntil([&] { return studentWindow.isActiveWindow(); }, 5s);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitUntil([&] { return !student.sharing().fullscreen().shareFullscreen(); }, kWait))
        << "Esc leaves share full screen";

    // The user drags the bar by its background, then moves the shared window: the bar keeps its
    // distance from the window's left and bottom edges.
    const QPoint grip(bar.left() + 5, bar.center().y());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")}));
    // At a user's pace: the press must reach the bar, which hands the move to the window
    // manager, before the pointer goes on.
    const auto pause = [] { waitUntil([] { return false; }, 150ms); };
    pause();
    for (int step = 1; step <= 6; ++step) {
        xdotool(
            {QStringLiteral("mousemove"), QString::number(grip.x() - 10 * step), QString::number(grip.y() - 8 * step)});
        pause();
    }
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return w.controlBarDragOffset().has_value(); }, kWait)) << "the drag is the user's";
    const QPoint offset = *w.controlBarDragOffset();
    EXPECT_LT(offset.y(), -10) << "dragged up";
    const QString patternId = QString::number(qEnvironmentVariable("QUORVANE_SHARE_E2E_PATTERN").toULongLong());
    ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), patternId, QStringLiteral("1380"), QStringLiteral("220")}));
    ASSERT_TRUE(waitUntil([&] { return w.overlay()->geometry().topLeft() != frame->topLeft(); }, kWait))
        << "the overlay follows the window";
    ASSERT_TRUE(waitUntil(
        [&] {
            const QRect o = w.overlay()->geometry(), b = w.controlBar()->geometry();
            return b.left() - o.left() == offset.x() && (b.top() + b.height()) - (o.top() + o.height()) == offset.y();
        },
        kWait))
        << "the bar keeps its offset";

    // The bar's "停止共享": the share ends on both sides and the classroom window comes back.
    const ControlCell &stop = *w.cells().share;
    EXPECT_EQ(stop.label()->text(), QStringLiteral("停止共享"));
    ASSERT_TRUE(clickAt(centreOf(*stop.button())));
    ASSERT_TRUE(waitUntil([&] { return !teacher.sharing().shareSessionId(); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return !teacher.view()->window()->isMinimized(); }, kWait));
    EXPECT_FALSE(w.overlay()->isVisible());
    EXPECT_FALSE(w.controlBar()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !student.session().screenSharing; }, kWait)) << "the student's share mode ends";
    ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), patternId, QString::number(kPatternFrame.x()),
                         QString::number(kPatternFrame.y())}));
}

TEST_F(ClassroomShareEndToEnd, DISABLED_TheStudentsDisplayShareReachesTheTeachersStage)
{
    ClassroomViewController &teacher = *classrooms->teacher;
    ClassroomViewController &student = *classrooms->student;
    // The right-hand monitor, where the pattern window lies: the second display of the menu.
    PickerDriver picker(QString(), 1);
    shareThroughPicker(student, picker);
    ASSERT_TRUE(waitUntil([&] { return teacher.sharing().hostRemoteShareDisplayed(); }, kWait));
    EXPECT_EQ(toast(teacher), QStringLiteral("参会者已开启共享课件"));
    EXPECT_FALSE(student.view()->window()->isMinimized()) << "a student's share leaves its window";
    QImage seen;
    ASSERT_TRUE(waitUntil(
        [&] {
            seen = picture(teacher);
            return !seen.isNull() && patternBox(seen).width() > 100;
        },
        kWait))
        << (seen.save(shotPath(QStringLiteral("teacher-stage-failed"))) ? "saved" : "no picture");
    EXPECT_TRUE(seen.save(shotPath(QStringLiteral("teacher-stage-student-share"))));
    student.sharing().stopScreenSharing(true);
    ASSERT_TRUE(waitUntil([&] { return !teacher.sharing().hostRemoteShareDisplayed(); }, kWait));
}

TEST_F(ClassroomShareEndToEnd, DISABLED_WithoutACompositorTheWindowsAtAlphaZeroAreAbsentFromTheScreen)
{
    if (mode() != QStringLiteral("opaque"))
        GTEST_SKIP() << "a compositor blends alpha 0 away by itself";
    ClassroomViewController &teacher = *classrooms->teacher;
    PickerDriver picker(kPatternTitle);
    shareThroughPicker(teacher, picker);
    ASSERT_TRUE(waitUntil([&] { return teacher.sharing().windows().visible(); }, kWait));
    const ClassroomShareWindows &w = teacher.sharing().windows();
    // Nobody annotates: the toolbar, centred over the bar, leaves the window's colour showing.
    const QRect toolbar = w.toolbar()->frameGeometry();
    const QRect bar = w.controlBar()->frameGeometry();
    QImage shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            return !shot.isNull() && near(shot.pixelColor(toolbar.center()), kPattern) &&
                   !near(shot.pixelColor(bar.center() + QPoint(0, 20)), kPattern);
        },
        kWait))
        << (shot.save(shotPath(QStringLiteral("alpha-failed"))) ? "saved" : "");
    EXPECT_EQ(qv::window::windowAlpha(*w.toolbar()->windowHandle()), 0);
    // The shared window minimised: every share-mode window is gone from the screen, still mapped.
    const QString patternId = QString::number(qEnvironmentVariable("QUORVANE_SHARE_E2E_PATTERN").toULongLong());
    const QColor barColour = shot.pixelColor(bar.center() + QPoint(0, 20));
    ASSERT_TRUE(xdotool({QStringLiteral("windowminimize"), patternId}));
    ASSERT_TRUE(waitUntil([&] { return w.sharedWindowMissing(); }, kWait));
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = rootShot();
            return !shot.isNull() && near(shot.pixelColor(bar.center() + QPoint(0, 20)), kRoot) &&
                   near(shot.pixelColor(w.overlay()->geometry().center()), kRoot);
        },
        kWait))
        << "bar was " << barColour.name().toStdString() << " "
        << (shot.save(shotPath(QStringLiteral("minimised-failed"))) ? "saved" : "");
    for (QWidget *window : {w.overlay(), w.shareUi(), w.controlBar(), w.toolbar(), w.hud()}) {
        EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
        EXPECT_EQ(qv::window::windowAlpha(*window->windowHandle()), 0) << window->objectName().toStdString();
    }
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), patternId}));
    ASSERT_TRUE(waitUntil([&] { return !w.sharedWindowMissing(); }, kWait));
    teacher.sharing().stopScreenSharing(true);
    ASSERT_TRUE(waitUntil([&] { return !teacher.view()->window()->isMinimized(); }, kWait));
}

class ClassroomShareEndToEndDesktopTest : public testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(ClassroomShareEndToEndDesktopTest, TheClassSharesBothWaysOnARealDesktop)
{
    const bool composited = GetParam() == XDisplay::Compositing::xcompmgr;
    XDisplay display(kScreen, GetParam());
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(display.addMonitor(QStringLiteral("LEFT"), kLeftMonitor, true));
    ASSERT_TRUE(display.addMonitor(QStringLiteral("RIGHT"), kRightMonitor, false));
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kRoot.name()}));
    ColorWindows shared(display, {{kPatternTitle, kPattern, kPatternFrame}});
    ASSERT_TRUE(shared.ready()) << shared.output().toStdString();
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QString::fromLatin1(kModeVariable),
                       composited ? QStringLiteral("composited") : QStringLiteral("opaque"));
    environment.insert(QStringLiteral("QUORVANE_SHARE_E2E_PATTERN"), QString::number(shared.id(kPatternTitle)));
    ChildProcess run(QCoreApplication::applicationFilePath(),
                     probeArguments(QStringLiteral("ClassroomShareEndToEnd.*")), environment);
    const auto exit = run.waitForExit(std::chrono::minutes(4));
    ASSERT_TRUE(exit) << run.output().toStdString();
    EXPECT_EQ(*exit, 0) << run.output().toStdString();
    QStringList ran {QStringLiteral("DISABLED_TheTeacherSharesAPickedWindowAndTheStudentSeesItWithoutTheShareWindows"),
                     QStringLiteral("DISABLED_TheStudentsDisplayShareReachesTheTeachersStage")};
    if (!composited)
        ran << QStringLiteral("DISABLED_WithoutACompositorTheWindowsAtAlphaZeroAreAbsentFromTheScreen");
    for (const QString &test : ran)
        EXPECT_TRUE(run.output().contains(QStringLiteral("[       OK ] ClassroomShareEndToEnd.") + test))
            << test.toStdString() << "\n"
            << run.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomShareEndToEndDesktopTest,
                         testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::off ? "Opaque" : "Composited";
                         });

} // namespace
