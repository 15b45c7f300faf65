// A teacher's and a student's classroom in the demo class of the dev server (the business server)
// on the local room server: chat both ways, the teacher's end choice, the dev server moving the end
// close with the ending card and its extension, and the participants-zero card. The desktop test
// runs the same class in a second copy of this binary on a real X server with openbox, with and
// without xcompmgr: there the student's window is minimised when the teacher steps away, the cards
// must be see-through exactly with a compositor (without one the participants-zero card shows the
// top bar and the stage as the leave left them), and pictures of the faces, the cards, the top bar
// and the chat panel are written beside the test binary.
#include "app/Classroom/HostAwayNoticeWindow.h"
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZeroCard.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Home/HomeClassJoin.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "platform/window/Translucency.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/XDisplay.h"
#include "tools/devserver/DemoData.h"

#include <QDateTime>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using qv::json::Json;
template <class T> using R = MeetingNativeApi::Result<T>;

constexpr auto kWait = 30s;
// Set by the desktop test for its copy of this binary: "composited" or "opaque".
const char *const kDesktopVariable = "QUORVANE_CLASSROOM_DESKTOP";

std::optional<QString> desktopMode()
{
    if (!qEnvironmentVariableIsSet(kDesktopVariable))
        return std::nullopt;
    return qEnvironmentVariable(kDesktopVariable);
}

// On the desktop: the picture of `widget` beside the test binary.
void picture(QWidget &widget, const QString &name)
{
    const auto mode = desktopMode();
    if (!mode)
        return;
    QCoreApplication::processEvents();
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/classroom-session-%1-%2.png").arg(name, *mode);
    EXPECT_TRUE(widget.grab().toImage().save(path)) << path.toStdString();
}

// On the desktop: real input through xdotool on the display the copy runs on.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Clicks `button` `clicks` times: with real pointer clicks on the desktop, else by the button's own click.
void clickButton(QAbstractButton &button, int clicks)
{
    if (!desktopMode()) {
        for (int i = 0; i < clicks; ++i)
            button.click();
        return;
    }
    const QPoint centre = button.mapToGlobal(button.rect().center());
    EXPECT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                         QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}));
}

// Escape on a card: a real key press on the desktop.
void pressEscape(QWidget &window)
{
    if (desktopMode()) {
        EXPECT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 5s));
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        return;
    }
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &escape);
}

// On the desktop a card window is see-through exactly where a compositor runs, opaque otherwise.
void expectCardLooks(ClassroomCardWindow &card, const QString &name)
{
    if (const auto mode = desktopMode()) {
        const bool composited = *mode == QLatin1String("composited");
        EXPECT_EQ(qv::window::seeThroughWindows(), composited);
        EXPECT_EQ(card.testAttribute(Qt::WA_TranslucentBackground), composited) << name.toStdString();
        EXPECT_EQ(card.autoFillBackground(), !composited) << name.toStdString();
    }
    // The picture once the entrance has played.
    if (desktopMode())
        EXPECT_TRUE(waitUntil([&] { return card.animations().keys().isEmpty(); }, 5s));
    picture(card, name);
}
// On an opaque desktop a card shows the screen under it as it took it: there, each of `parts` (of
// the window `top` under the card; the stage's upper half, clear of the dock and its toasts) looks
// as the window draws it now.
void expectShownUnder(const ClassroomCardWindow &card, QWidget &top, const std::vector<QWidget *> &parts)
{
    if (desktopMode() != QStringLiteral("opaque"))
        return;
    const QImage below = card.backdrop().below();
    ASSERT_FALSE(below.isNull());
    const QImage now = top.grab().toImage();
    const QPoint offset = top.geometry().topLeft() - card.geometry().topLeft();
    for (QWidget *part : parts) {
        QRect area(part->mapTo(&top, QPoint(0, 0)), part->size());
        if (part->height() > 200)
            area.setHeight(area.height() / 2);
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor a = now.pixelColor(x, y), b = below.pixelColor(QPoint(x, y) + offset);
                differing += std::abs(a.red() - b.red()) > 48 || std::abs(a.green() - b.green()) > 48 ||
                             std::abs(a.blue() - b.blue()) > 48;
            }
        EXPECT_LT(differing, area.width() * area.height() / 50) << part->metaObject()->className();
    }
}

const QString kTeacherPhone = QStringLiteral("13800138000");
const QString kStudentPhone = QStringLiteral("13800138001");

class ClassroomSessionDevServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse_.running()) << pulse_.log().toStdString();
        ASSERT_TRUE(rooms_.running()) << rooms_.output().toStdString();
        const auto keys = RoomServerProcess::testKeys();
        dev_ = std::make_unique<ChildProcess>(
            QStringLiteral(QUORVANE_DEVSERVER_BINARY),
            QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                         QStringLiteral("0"), QStringLiteral("--livekit-url"), rooms_.url(),
                         QStringLiteral("--livekit-api-key"), keys.apiKey, QStringLiteral("--livekit-api-secret"),
                         QString::fromUtf8(keys.apiSecret)});
        const auto match =
            dev_->waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        ASSERT_TRUE(match) << dev_->output().toStdString();
        base_ = match->captured(1);
        api_.emplace(qv::Services::live(), base_);
        permissions_->setState(qv::window::Permission::microphone, qv::window::PermissionState::authorized);
    }
    void TearDown() override
    {
        for (auto &window : windows_)
            if (auto *classroom = window->findChild<ClassroomViewController *>())
                classroom->teardownAll();
        windows_.clear();
        deletedLater(nullptr);
    }

    QString login(const QString &phone)
    {
        if (tokens_.count(phone))
            return tokens_[phone];
        const auto sent =
            awaitCompletion<R<MeetingNative::CodeCooldown>>([&](auto d) { api_->sendLoginCode(phone, d); });
        EXPECT_TRUE(sent && sent->ok());
        const auto code =
            dev_->waitForLine(QRegularExpression(QStringLiteral("login code for %1: (\\d{6})").arg(phone)));
        const auto auth = awaitCompletion<R<MeetingNative::AuthResult>>(
            [&](auto d) { api_->verifyLoginCode(phone, code ? code->captured(1) : QString(), d); });
        return tokens_[phone] = auth && auth->ok() ? auth->value().token : QString();
    }

    QPointer<ClassroomViewController> open(const QString &phone, const QString &name)
    {
        const QString token = login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { api_->joinClass(QString::fromLatin1(qv::devserver::demo::kClassNo), name, token, d); }, 10s);
        if (!joined || !joined->ok())
            return nullptr;
        const ClassroomLaunch launch = HomeClassJoin::launch(
            joined->value(), QString::fromLatin1(qv::devserver::demo::kClassNo), name, {640, 480, 15}, {640, 480, 15});
        windows_.push_back(std::make_unique<QMainWindow>());
        ClassroomViewController::Environment environment {
            qv::Services::live(),
            base_,
            [](const Quorvane::QuorvaneLiveKitInfo &livekit) {
                return std::make_unique<MeetingBackedQuorvaneEngine>(livekit);
            },
            permissions_,
            [](LessonRatingSheet::Presentation) {},
            {},
            [this](QMainWindow &) { ++homesShown_; },
            {QStringLiteral("-noCamera")},
        };
        QPointer<ClassroomViewController> classroom =
            ClassroomViewController::present(launch, *windows_.back(), std::move(environment));
        windows_.back()->resize(1100, 700);
        windows_.back()->show();
        return classroom;
    }

    Json post(const QString &path, const Json &body)
    {
        const auto reply = client_.sendBlocking(
            qv::HttpRequest::jsonPost(QUrl(base_ + path), body, std::chrono::seconds(5)), std::chrono::seconds(5));
        const auto parsed = reply.ok() ? qv::json::parse(reply->body) : qv::Result<Json>(Json());
        return parsed.ok() ? *parsed : Json();
    }

    // How many requests the dev server logged for `path`, once it logged at least one.
    int requestsTo(const QString &path)
    {
        const QString line = QStringLiteral("POST ") + path;
        dev_->waitForLine(QRegularExpression(QRegularExpression::escape(line) + QLatin1Char('$')), 5s);
        return int(dev_->output().count(line + QLatin1Char('\n')));
    }

    static bool seesSomeone(const QPointer<ClassroomViewController> &classroom)
    {
        return classroom && classroom->session().isJoined && !classroom->session().remoteUids.empty();
    }
    static QString toast(const QPointer<ClassroomViewController> &classroom)
    {
        return classroom->stage().toast().isVisibleTo(classroom->view()) ? classroom->stage().toast().label().text()
                                                                         : QString();
    }

    PulseServer pulse_;
    RoomServerProcess rooms_;
    std::unique_ptr<ChildProcess> dev_;
    QString base_;
    std::optional<MeetingNativeApi> api_;
    qv::HttpClient client_;
    std::map<QString, QString> tokens_;
    std::shared_ptr<ScriptedPermissionGate> permissions_ = std::make_shared<ScriptedPermissionGate>();
    int homesShown_ = 0;
    std::vector<std::unique_ptr<QMainWindow>> windows_;
};

TEST_F(ClassroomSessionDevServerTest, ChatTheEndingCardWithItsExtensionAndTheEmptyClass)
{
    auto teacher = open(kTeacherPhone, QStringLiteral("王老师"));
    auto student = open(kStudentPhone, QStringLiteral("小明"));
    ASSERT_TRUE(teacher && student);
    ASSERT_EQ(teacher->session().role, Role::host);
    ASSERT_TRUE(waitUntil([&] { return seesSomeone(teacher) && seesSomeone(student); }, kWait));

    // Chat both ways, labelled by the sender's role, with the unread badge.
    teacher->rosterChat().sendChat(QStringLiteral("同学们好"));
    ASSERT_TRUE(waitUntil([&] { return !student->rosterChat().chatMessages().empty(); }, kWait));
    EXPECT_TRUE(student->rosterChat().chatMessages().back().name.startsWith(QStringLiteral("主持人-")));
    EXPECT_EQ(student->rosterChat().chatMessages().back().text, QStringLiteral("同学们好"));
    EXPECT_EQ(student->rosterChat().sidePanel()->tabButton(MeetingNativePanelTab::chat)->badge, 1);
    student->rosterChat().sendChat(QStringLiteral("老师好"));
    ASSERT_TRUE(waitUntil([&] { return teacher->rosterChat().chatMessages().size() == 2; }, kWait));
    EXPECT_EQ(teacher->rosterChat().chatMessages().back().name, QStringLiteral("参会者-小明"));
    EXPECT_TRUE(teacher->rosterChat().chatUnread());
    teacher->rosterChat().onChatTapped();
    picture(*teacher->rosterChat().topBar(), QStringLiteral("top-bar"));
    picture(*teacher->rosterChat().sidePanel(), QStringLiteral("chat-panel"));

    // The end choice: Escape keeps the class going.
    teacher->stage().endCell().button()->click();
    ClassroomEndChoiceDialog &choice = *teacher->endChoice().window();
    ASSERT_TRUE(choice.isVisible());
    expectCardLooks(choice, QStringLiteral("end-choice"));
    pressEscape(choice);
    ASSERT_TRUE(waitUntil([&] { return !choice.isVisible(); }, kWait));
    EXPECT_FALSE(teacher->session().hasLeft);

    // The dev server brings the end 170 s close: the card proposes ten minutes more.
    const std::int64_t end = QDateTime::currentSecsSinceEpoch() + 170;
    EXPECT_EQ(
        post(QStringLiteral("/__dev/classroom/times"),
             {{"roomId", teacher->launch().roomId.toStdString()}, {"classEndAt", end}, {"autoEnd", false}})["code"],
        0);
    ASSERT_TRUE(waitUntil([&] { return teacher->classEnd().showing(); }, kWait));
    ClassroomClassEndCard &card = *teacher->classEnd().window();
    EXPECT_TRUE(
        card.body().text().contains(QStringLiteral("结束时间顺延至 ") + ClassroomClassEnd::wallClock(end + 600)))
        << card.body().text().toStdString();
    EXPECT_EQ(teacher->rosterChat().topBar()->remainingLabel().text().left(4), QStringLiteral("剩余 0"));
    EXPECT_FALSE(student->classEnd().showing()) << "the student gets no card";
    expectCardLooks(card, QStringLiteral("class-end"));
    clickButton(card.extendButton(), 2);
    ASSERT_TRUE(waitUntil([&] { return !teacher->classEnd().showing(); }, kWait));
    EXPECT_EQ(toast(teacher), QStringLiteral("已延时 10 分钟,下课时间 ") + ClassroomClassEnd::wallClock(end + 600));
    EXPECT_EQ(teacher->session().classEndAt, end + 600);
    EXPECT_FALSE(teacher->rosterChat().topBar()->remainingLabel().isVisibleTo(teacher->rosterChat().topBar()));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/rooms/extend")), 1) << "a double click sends one request";
    ASSERT_TRUE(waitUntil([&] { return student->session().classEndAt == end + 600; }, kWait))
        << "the student's heartbeat brings the new end";

    // The student leaves: the teacher is asked to end or wait, until the student is back. On the
    // desktop the student's window steps aside, so the card lies over the teacher's window alone.
    if (desktopMode()) {
        student->view()->window()->showMinimized();
        ASSERT_TRUE(waitUntil([&] { return student->view()->window()->isMinimized(); }, kWait));
        waitUntil([] { return false; }, 1s); // openbox's shrinking frame has gone
    }
    {
        AlertAnswerer answerer([](const AlertAnswerer::Seen &) { return QStringLiteral("确认离开"); });
        student->leaving().onEndTapped();
    }
    ASSERT_TRUE(waitUntil([&] { return teacher->participantsZero().showing(); }, kWait));
    ClassroomParticipantsZeroCard &zeroCard = *teacher->participantsZero().window();
    EXPECT_TRUE(zeroCard.isVisible());
    // The top bar and the stage follow the leave at once, also in what the card shows of them.
    EXPECT_EQ(teacher->rosterChat().topBar()->onlineLabel().text(), QStringLiteral("在线参会者 0"));
    EXPECT_EQ(teacher->stage().classroomWall().orderedPeople().size(), 1u) << "the student's card has gone";
    expectShownUnder(zeroCard, *teacher->view()->window(),
                     {&teacher->rosterChat().topBar()->onlineLabel(), &teacher->stage().stageBox()});
    expectCardLooks(zeroCard, QStringLiteral("participants-zero"));
    auto back = open(kStudentPhone, QStringLiteral("小明"));
    ASSERT_TRUE(back);
    ASSERT_TRUE(waitUntil([&] { return !teacher->participantsZero().showing(); }, kWait));
    EXPECT_FALSE(teacher->participantsZero().window()->isVisible());

    // "离开一下" far from the join deadline: the teacher steps away, the student stays with a toast.
    ASSERT_TRUE(waitUntil([&] { return seesSomeone(back); }, kWait));
    // On the desktop the student's window is minimised and gets the notice window instead.
    QWidget &backWindow = *back->view()->window();
    if (desktopMode()) {
        backWindow.showMinimized();
        ASSERT_TRUE(waitUntil([&] { return backWindow.isMinimized(); }, kWait));
    }
    teacher->stage().endCell().button()->click();
    choice.buttonTitled(QStringLiteral("离开一下"))->click();
    if (desktopMode()) {
        ASSERT_TRUE(waitUntil([&] { return back->leaving().hostAwayNotice() != nullptr; }, kWait));
        EXPECT_EQ(back->leaving().hostAwayNotice()->size(), QSize(440, 96));
        picture(*back->leaving().hostAwayNotice(), QStringLiteral("host-away-notice"));
        backWindow.showNormal();
    } else {
        ASSERT_TRUE(
            waitUntil([&] { return toast(back) == QStringLiteral("主持人暂时离开,课堂继续,请留在教室等待"); }, kWait));
    }
    EXPECT_FALSE(back->session().hasLeft);
    ASSERT_TRUE(waitUntil([&] { return teacher.isNull() || teacher->session().engineTeardownDone; }, kWait));

    // Back in, the teacher ends the class: one end report, and the student leaves.
    auto again = open(kTeacherPhone, QStringLiteral("王老师"));
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return seesSomeone(again); }, kWait));
    const int homesBefore = homesShown_;
    again->stage().endCell().button()->click();
    again->endChoice().window()->buttonTitled(QStringLiteral("结束课程"))->click();
    ASSERT_TRUE(waitUntil([&] { return back.isNull() || back->session().hasLeft; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return homesShown_ >= homesBefore + 2; }, kWait));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/rooms/end")), 1);
}

class ClassroomSessionDesktopTest : public testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(ClassroomSessionDesktopTest, TheClassRunsOnARealDesktop)
{
    const bool composited = GetParam() == XDisplay::Compositing::xcompmgr;
    XDisplay display(QSize(1600, 1000), GetParam());
    ASSERT_TRUE(display.running());
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QString::fromLatin1(kDesktopVariable),
                       composited ? QStringLiteral("composited") : QStringLiteral("opaque"));
    ChildProcess run(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=ClassroomSessionDevServerTest.*")}, environment);
    const auto exit = run.waitForExit(std::chrono::minutes(3));
    ASSERT_TRUE(exit) << run.output().toStdString();
    EXPECT_EQ(*exit, 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomSessionDesktopTest,
                         testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::off ? "Opaque" : "Composited";
                         });

} // namespace
