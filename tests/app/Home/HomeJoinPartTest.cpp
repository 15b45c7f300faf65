// The join roads of the home window against a scripted business server: short links and the class
// join with its kick confirmation, the login a join waits for, the class by meeting number, the
// share resume after a relaunch, the clipboard and the scan.
#include "app/Account/MeetingLoginWindowController.h"
#include "app/Classroom/ClassroomLaunch.h"
#include "app/Classroom/ShareResumeStore.h"
#include "app/Home/HomeClassJoin.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeJoinTextField.h"
#include "app/Home/HomeMeetingName.h"
#include "app/Home/HomePages.h"
#include "app/Home/HomeParticipantIds.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Home/HomeRoutes.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Replay/ReplayIdentityStore.h"
#include "app/Replay/ReplayJoinIdentity.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/CredentialStore.h"
#include "platform/base/HttpClient.h"
#include "sdk/KeyCenter.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Home/HomeHarness.h"
#include "tests/fixtures/LogMark.h"
#include "tests/fixtures/QrPictures.h"
#include "tests/fixtures/SilentSecretService.h"

#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

using qv::json::Json;
using qv::test::HomeHarness;
using qv::test::waitUntil;
using qv::test::HttpFixture;
using Reply = HttpFixture::Reply;

// The code is also the tail of kResolvePath, so the two must change together: a scripted reply for
// the path would otherwise not meet the request made for the code.
const QString kCode = QStringLiteral("ABCD1234");
const QByteArray kResolvePath = "/rtc/s/ABCD1234";
const QByteArray kJoinPath = "/api/v1/join";

// The business server's success shape: code 0 with the payload under data. A code of 0 alone is
// not enough for a join; the "no data" case below shows it ending as an abnormal response.
Json envelope(const Json &data)
{
    return {{"code", 0}, {"message", "ok"}, {"data", data}};
}

// What a short code resolves to. The spaces around the host name let a test see it trimmed before
// it is sent, and participant id p-9 is the source of the uid in the join request. Start 100 and
// end 200 come back as the launch's class times.
Json seat(const char *role)
{
    return {{"roomId", "class-1"}, {"role", role},           {"lessonId", "L1"}, {"participantId", "p-9"},
            {"skuName", "古诗词"}, {"hostName", " 林老师 "}, {"startTime", 100}, {"endTime", 200}};
}

// The reply of a join that succeeds. Its uid 321 is the one the launch must carry, whatever uid
// the request sent. The livekit block is what lets the class open; a reply without it ends in an
// error text.
Json admitted(const Json &extra = Json::object())
{
    Json data = {{"roomToken", "rt-1"},
                 {"sessionId", "s-1"},
                 {"uid", 321},
                 {"userToken", "ut-1"},
                 {"userId", "u-1"},
                 {"userRole", "PARTICIPANT"},
                 {"livekit", {{"url", "ws://127.0.0.1:1"}, {"room", "class-1"}, {"token", "lk"}}}};
    // The merge works on top-level keys: {"uid", 0} replaces 321, a new key such as "class" is
    // added, and an object given for "livekit" would replace the whole block.
    data.update(extra);
    return envelope(data);
}

// A home view with the real join roads over the scripted server; the meeting window, the picture
// choice and the replay identities are recorded.
struct JoinHarness {
    // The seams installed by open() capture this harness's address, so it must not be copied or
    // moved once it is open.
    HomeHarness h;
    QStringList meetingWindows;
    std::vector<ReplayJoinIdentity> identities;
    // A copy of the last launch handed over. It stays set when the window later shows something
    // else, so tests ask classroom() instead of reading it directly.
    std::optional<ClassroomLaunch> presented;
    QPointer<QWidget> presentedView;
    // What the picture choice answers; nullopt stands for a user who cancelled it.
    std::optional<QString> chosenPicture;
    int pictureChoices = 0;
    // Not owned: the home controller holds the pages. Null until open() has run, so join() may be
    // called only after it.
    HomePages *pages = nullptr;
    // Where join identities and the replay page go instead of the recording; set before open().
    ReplayIdentityStore *identityStore = nullptr;

    // Builds the window and its home view. Anything the start-up reads must be in place before the
    // call: scripted replies, the login, a stored share record, the identity store. Pass false for
    // a signed-out home, or when the test has saved an account of its own.
    HomeViewController &open(bool signedIn = true)
    {
        if (signedIn)
            h.signIn(QStringLiteral("演示用户"));
        // Starts from the real seams and replaces four of them, so a seam not named below keeps
        // its live behaviour in these tests.
        HomeJoinPart::Seams seams = HomeJoinPart::Seams::live();
        // Records one "number name" string per window, for instance "123456789 " followed by the
        // default meeting name, which is the form the meeting number test compares with.
        seams.openMeetingWindow = [this](const QString &no, const QString &name) {
            meetingWindows << no + QLatin1Char(' ') + name;
        };
        seams.chooseQrImage = [this](QWidget *) {
            ++pictureChoices;
            return chosenPicture;
        };
        // The identity is recorded in either case. Without a store the save counts as successful;
        // with one, the answer is whether the store accepted it.
        seams.saveIdentity = [this](const ReplayJoinIdentity &identity) {
            identities.push_back(identity);
            return !identityStore || saveReplayJoinIdentity(*identityStore, identity).has_value();
        };
        // A class handed over takes the window as the classroom would, without joining a room.
        seams.presentClassroom = [this](const ClassroomLaunch &launch, QMainWindow *window) -> QWidget * {
            // Taking the home view out first keeps it alive: setCentralWidget would otherwise
            // delete the widget it replaces, and the tests still read the status line and the go
            // button after the class has opened.
            if (QWidget *previous = window->takeCentralWidget())
                previous->hide();
            presented = launch;
            auto *classroom = new QWidget;
            window->setCentralWidget(classroom);
            presentedView = classroom;
            return classroom;
        };
        auto hooks = std::make_unique<HomePages>(std::move(seams));
        // Must happen while the pages are still held here, before they are moved into the
        // controller and its start-up can use them.
        if (identityStore)
            hooks->setReplayIdentities(*identityStore);
        // Taken before the move below, which leaves the unique_ptr empty; the object itself stays
        // at the same address.
        pages = hooks.get();
        h.window = std::make_unique<QMainWindow>();
        h.home = std::make_unique<HomeViewController>(h.environment(), std::move(hooks));
        h.window->setCentralWidget(h.home->view());
        h.window->resize(1120, 720);
        h.window->show();
        waitUntil([&] { return h.window->isVisible(); });
        return *h.home;
    }
    HomeJoinPart &join() { return pages->joinPart(); }
    HomeViewController &home() { return *h.home; }
    QString status() const { return h.home->statusLabel()->text(); }
    // The status line keeps no error flag that this harness reads, so the text colour decides:
    // danger red means the message was shown as an error.
    bool statusIsError() const
    {
        return h.home->statusLabel()->palette().color(QPalette::WindowText) == HomeTheme::dangerRed;
    }
    bool goEnabled() const { return h.home->joinBar()->goButton()->isEnabled(); }
    // The class shown in the window, when one is.
    const ClassroomLaunch *classroom() const
    {
        // Three things must hold: a launch was handed over, its widget still exists, and the
        // window shows that widget now. Otherwise the answer is null, so a test can wait on this
        // one call.
        return presented && presentedView && h.window->centralWidget() == presentedView ? &*presented : nullptr;
    }
    // The join requests in the order sent; the home's own list requests may come between or after.
    std::vector<qv::net::HttpServerRequest> joinRequests() const
    {
        // The path is compared whole, so the meeting road's own join under /api/v1/meeting/ is not
        // counted here.
        std::vector<qv::net::HttpServerRequest> joins;
        for (const auto &request : h.account.business.server.requests())
            if (request.path == kJoinPath)
                joins.push_back(request);
        return joins;
    }

    std::vector<Json> joinBodies() const
    {
        std::vector<Json> bodies;
        for (const auto &request : joinRequests())
            bodies.push_back(request.jsonBody().value());
        return bodies;
    }
    void type(const QString &text) { h.home->joinBar()->setText(text); }
    // Calls the hook behind the go button directly instead of clicking it. It therefore works
    // while the button is disabled, which the test with a join in flight relies on.
    void go() { h.home->hooks().onJoin(*h.home); }
};

// Finds the alert by object name among the top-level widgets. A closed box may still exist until
// Qt deletes it, so the visibility check is what makes null mean that no question is open.
QMessageBox *kickAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("kickAlert") && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    return nullptr;
}

// The text must match exactly, or the result is null. The tests click the result without checking
// it, so a changed button label has to be changed in them too.
QPushButton *button(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *candidate : box->buttons())
        if (candidate->text() == text)
            return qobject_cast<QPushButton *>(candidate);
    return nullptr;
}

// Follows one join from the pasted link to the class: what the bar shows at once, what the join
// request carries, what the launch takes from the two replies, and what is remembered afterwards.
TEST(HomeJoinPartTest, AShortCodeResolvesJoinsAndHandsTheClassToTheWindow)
{
    JoinHarness j;
    j.h.server().on("GET", kResolvePath, Reply::json(200, envelope(seat("PARTICIPANT"))));
    j.h.server().on("POST", kJoinPath,
                    Reply::json(200, admitted({{"class", {{"id", "class-1"}, {"role", "participant"}}}})));
    j.open();
    j.type(QStringLiteral("  https://class.example/s/ABCD1234  "));
    j.go();
    // Checked before any waiting, so the status, the disabled button and the in-flight flag must
    // all be set within go() itself, not when the first reply arrives.
    EXPECT_EQ(j.status(), QStringLiteral("解析中…"));
    EXPECT_FALSE(j.goEnabled());
    EXPECT_TRUE(j.join().joiningInFlight());
    ASSERT_TRUE(waitUntil([&] { return j.classroom() != nullptr; })) << j.status().toStdString();

    const auto bodies = j.joinBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["roomId"], "class-1");
    // The uid sent is derived from participant id p-9 of the resolved seat. The server's answer,
    // 321, then replaces it in the launch.
    EXPECT_EQ(bodies[0]["uid"], hostUid(QStringLiteral("p-9"))) << "a participant joins with its participant id's uid";
    EXPECT_EQ(bodies[0]["role"], "PARTICIPANT");
    EXPECT_EQ(bodies[0]["confirmKick"], false);
    EXPECT_EQ(bodies[0]["code"], "ABCD1234");
    EXPECT_FALSE(bodies[0].contains("userName")) << "a participant from a short link has no name";
    EXPECT_EQ(bodies[0]["platform"], "macos");
    EXPECT_EQ(QString::fromStdString(bodies[0]["deviceId"].get<std::string>()).size(), 32);
    EXPECT_EQ(j.joinRequests().back().header("Authorization"), QByteArray("Bearer tok-1"));

    const ClassroomLaunch &launch = *j.classroom();
    EXPECT_EQ(launch.roomId, QStringLiteral("class-1"));
    EXPECT_EQ(launch.uid, 321u);
    EXPECT_EQ(launch.role, Quorvane::Role::participant);
    EXPECT_EQ(launch.roomToken, QStringLiteral("rt-1"));
    EXPECT_EQ(launch.roomName, QStringLiteral("古诗词"));
    EXPECT_EQ(launch.classStartAt, 100);
    // The seat's single endTime of 200 fills both the scheduled end and the current end, as this
    // reply carries no other end time.
    EXPECT_EQ(launch.classEndScheduledAt, 200);
    EXPECT_EQ(launch.classEndAt, 200);
    EXPECT_EQ(launch.livekit.token, QStringLiteral("lk"));
    EXPECT_EQ(launch.videoProfile, j.home().videoConfig().recordProfile);
    EXPECT_EQ(j.classroom()->roomName, QStringLiteral("古诗词"));
    EXPECT_FALSE(j.join().joiningInFlight());
    EXPECT_EQ(j.status(), QStringLiteral("验证通过,进入教室…"));
    // The participant id is remembered after a join that succeeded. The failure cases further down
    // check that a refused join leaves this list empty.
    EXPECT_EQ(HomeParticipantIds::stored(j.h.account.defaults), QStringList {QStringLiteral("p-9")});
    ASSERT_EQ(j.identities.size(), 1u);
    EXPECT_EQ(j.identities[0].token, QStringLiteral("ut-1"));
    EXPECT_TRUE(j.h.hookCalls.isEmpty()) << "the pages' own hooks are not the recording ones";
    QScreen *screen = j.h.window->screen();
    EXPECT_EQ(j.h.window->size(), HomeClassJoin::classroomWindowSize(screen->availableGeometry()));
    EXPECT_LT(j.h.window->minimumWidth(), 1000) << "the home window's minimum is lifted";
}

// A Secret Service that keeps its calls waiting (a prompt of its own unanswered), even the store's
// question for its default collection, holds neither the join nor the replay page: the identity is
// kept in memory, and after the time-out the store is not asked again for the session, with one
// line that leaves the token out.
TEST(HomeJoinPartTest, ASecretServiceThatDoesNotAnswerHoldsNoJoinAndTheIdentityStaysInMemory)
{
    // Created before the harness and the stores, so it is destroyed after them and is there for as
    // long as one of them may still have a call waiting.
    qv::test::SilentSecretService secrets;
    ASSERT_TRUE(secrets.serving());
    JoinHarness j;
    const std::unique_ptr<qv::CredentialStore> credentials =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), QString());
    ASSERT_EQ(credentials->backend(), std::nullopt) << "chosen at the first call, off the main thread";
    // Runs on the harness's own time, so the answer time-out can be reached below by advancing
    // that time instead of waiting for it.
    ReplayIdentityStore store(j.h.account.defaults, *credentials, j.h.time(), j.h.time());
    j.identityStore = &store;
    j.h.server().on("GET", kResolvePath, Reply::json(200, envelope(seat("PARTICIPANT"))));
    j.h.server().on("POST", kJoinPath, Reply::json(200, admitted()));
    j.open();
    j.type(kCode);
    j.go();
    ASSERT_TRUE(waitUntil([&] { return j.classroom() != nullptr; })) << j.status().toStdString();
    // The first call to the service is made off the main thread, so it may come a little after the
    // class has opened and has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return secrets.calls() > 0; }));
    EXPECT_TRUE(store.waitingForCredentials()) << "the class is in while the service still holds the call";
    ASSERT_TRUE(store.mostRecent());
    EXPECT_EQ(store.mostRecent()->token, QStringLiteral("ut-1"));

    // Placed before the time is advanced, so that the one line about the time-out falls within
    // what is counted.
    const qv::test::LogMark log;
    j.h.advance(qv::CredentialQueue::kAnswerTimeout);
    EXPECT_FALSE(store.credentialsAvailable());
    EXPECT_EQ(log.count(QStringLiteral("replay-identity: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ut-1")), 0);
    // Turned away later, or saved again: nothing changes and nothing more is said.
    secrets.refuse();
    // Refusing ends the call that was still held. Its late answer must not bring the store back
    // into use or write a second line.
    EXPECT_TRUE(waitUntil([&] { return !store.waitingForCredentials(); }));
    // A save after the time-out succeeds from memory alone: nothing is left waiting, both
    // identities are listed, and the newer token ut-2 is the most recent.
    ASSERT_TRUE(store.save(QStringLiteral("u-2"), QString(), QStringLiteral("ut-2"), 0, QString()));
    EXPECT_FALSE(store.waitingForCredentials());
    ASSERT_EQ(store.all().size(), 2u);
    EXPECT_EQ(store.mostRecent()->token, QStringLiteral("ut-2"));
    EXPECT_EQ(log.count(QStringLiteral("replay-identity: ")), 1);
}

TEST(HomeJoinPartTest, AConflictAsksFirstAndOnlyTheKickButtonSendsTheSecondRequest)
{
    // Replies to the same path are given in the order listed, so the first join meets the conflict
    // and a confirmed kick meets the second entry. A case with one reply expects no second
    // request.
    const struct {
        const char *label;
        const char *choice; // nullptr: Esc
        std::vector<Json> replies;
        std::size_t requests;
        bool entered;
        QString status;
        bool error;
    } cases[] = {
        {"cancelled", "取消", {envelope({{"conflict", true}})}, 1, false, QStringLiteral("已取消"), false},
        {"escaped", nullptr, {envelope({{"conflict", true}})}, 1, false, QStringLiteral("已取消"), false},
        {"kicked",
         "踢出并进入",
         {envelope({{"conflict", true}}), admitted()},
         2,
         true,
         QStringLiteral("验证通过,进入教室…"),
         false},
        {"kicked, still held",
         "踢出并进入",
         {envelope({{"conflict", true}}), envelope({{"conflict", true}})},
         2,
         false,
         QStringLiteral("该身份存在活跃会话,踢出失败,请稍后再试"),
         true},
    };
    for (const auto &c : cases) {
        JoinHarness j;
        j.h.server().on("GET", kResolvePath, Reply::json(200, envelope(seat("HOST"))));
        for (const Json &reply : c.replies)
            j.h.server().on("POST", kJoinPath, Reply::json(200, reply));
        j.open();
        j.type(kCode);
        j.go();
        ASSERT_TRUE(waitUntil([] { return kickAlert() != nullptr; })) << c.label;
        QMessageBox *box = kickAlert();
        EXPECT_EQ(box->text(), QStringLiteral("已在其他设备进入教室,确认踢出前序设备?"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // Return would press a default button if the box had one. The same box must still be open
        // after the events are handled, so that a stray Return cannot kick the other device.
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(kickAlert(), box) << c.label << ": Return chooses nothing";
        if (c.choice)
            button(box, QString::fromUtf8(c.choice))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); })) << c.label;
        // A conflict in the answer to the kick itself ends the join with an error. Asking again
        // would let the user go round without end.
        EXPECT_FALSE(kickAlert()) << c.label << ": no second alert";
        const auto bodies = j.joinBodies();
        ASSERT_EQ(bodies.size(), c.requests) << c.label;
        // Copying the first body and changing one field proves that the second request differs in
        // nothing else: the same seat, code, device and name, with confirmKick now true.
        if (c.requests == 2) {
            Json first = bodies[0];
            first["confirmKick"] = true;
            EXPECT_EQ(bodies[1], first) << c.label << ": the same body with the kick allowed";
            EXPECT_EQ(bodies[0]["userName"], "林老师") << "a host sends its trimmed name";
        }
        EXPECT_EQ(j.classroom() != nullptr, c.entered) << c.label;
        EXPECT_EQ(j.status(), c.status) << c.label;
        EXPECT_EQ(j.statusIsError(), c.error) << c.label;
        EXPECT_TRUE(j.goEnabled()) << c.label;
    }
}

// The login is needed again at the moment of the kick, not just at the start of the join. Here it
// disappears while the question is open, so the confirmed join must fall back to waiting for a
// login.
TEST(HomeJoinPartTest, AKickConfirmedAfterALogoutWaitsForALoginInstead)
{
    JoinHarness j;
    j.h.server().on("GET", kResolvePath, Reply::json(200, envelope(seat("HOST"))));
    j.h.server().on("POST", kJoinPath, Reply::json(200, envelope({{"conflict", true}})));
    j.open();
    j.type(kCode);
    j.go();
    ASSERT_TRUE(waitUntil([] { return kickAlert() != nullptr; }));
    QMessageBox *box = kickAlert();
    // Clears the account with the alert still showing, after the first request has already been
    // sent with a valid login.
    j.h.account.account.clear();
    button(box, QStringLiteral("踢出并进入"))->click();
    ASSERT_TRUE(waitUntil([&] { return j.home().account().meetingLoginWindow() != nullptr; }));
    EXPECT_EQ(j.joinBodies().size(), 1u) << "no kick is sent without a login";
    // Waiting for the login still counts as the same join, so a further code would be ignored
    // until the login window closes.
    EXPECT_TRUE(j.join().joiningInFlight());
    j.home().account().meetingLoginWindow()->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); }));
    EXPECT_EQ(j.status(), QStringLiteral("已取消"));
    EXPECT_TRUE(j.goEnabled());
}

TEST(HomeJoinPartTest, AFailedJoinShowsItsTextAndLeavesTheBarUsable)
{
    // Four ways to fail after a good resolution. Code 30012 puts the server's text in the status
    // line, while 30011 puts it in a toast and leaves the status empty. The last two are
    // successful by code but lack the media credentials or the whole data.
    const struct {
        const char *label;
        Reply reply;
        QString status;
        bool error;
        QString toast;
    } cases[] = {
        {"business refusal", Reply::json(200, qv::test::bizError(30012, "课程未开始")), QStringLiteral("课程未开始"),
         true, QString()},
        {"toast code", Reply::json(200, qv::test::bizError(30011, "请稍候再进")), QString(), false,
         QStringLiteral("请稍候再进")},
        {"no credentials", Reply::json(200, envelope({{"roomToken", "rt"}})),
         QStringLiteral("该会议未配置实时音视频服务(缺少会议凭证),无法进入,请联系管理员"), true, QString()},
        {"no data", Reply::json(200, {{"code", 0}}), QStringLiteral("业务服务器响应异常"), true, QString()},
    };
    for (const auto &c : cases) {
        JoinHarness j;
        j.h.server().on("GET", kResolvePath, Reply::json(200, envelope(seat("PARTICIPANT"))));
        j.h.server().on("POST", kJoinPath, c.reply);
        j.open();
        j.type(kCode);
        j.go();
        ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); })) << c.label;
        EXPECT_EQ(j.status(), c.status) << c.label;
        EXPECT_EQ(j.statusIsError(), c.error) << c.label;
        EXPECT_TRUE(j.goEnabled()) << c.label;
        EXPECT_FALSE(j.classroom()) << c.label;
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(j.home().toasts().view()->text(), c.toast) << c.label;
        }
        // A refused join must not leave the seat's participant id behind, as the id is kept only
        // for classes that were entered.
        EXPECT_TRUE(HomeParticipantIds::stored(j.h.account.defaults).isEmpty()) << c.label;
    }
}

// Through the dev server: once the teacher ended the class, the student's short code no longer
// joins; the refusal is the home toast of that code, with nothing left in the status line.
TEST(HomeJoinPartTest, AnEndedClassRefusesTheStudentsCodeWithAToast)
{
    qv::test::DevServerSession dev;
    ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
    const QString token = dev.login(qv::test::DevServerSession::kStudentPhone);
    ASSERT_FALSE(token.isEmpty());
    qv::HttpClient http;
    // Ends the demo class through the dev server's own control path before the student tries the
    // code. The blocking call makes sure that the end has been accepted before the home view is
    // opened.
    const auto ended = http.sendBlocking(
        qv::HttpRequest::jsonPost(QUrl(dev.base + QStringLiteral("/__dev/classroom/end")),
                                  {{"roomId", "class-987654321"}, {"reason", "host"}}, std::chrono::seconds(5)),
        std::chrono::seconds(5));
    ASSERT_TRUE(ended.ok() && ended->status == 200);

    JoinHarness j;
    // The server address and the account are set before the view is built. open(false) then keeps
    // the harness from signing in its usual account over the student's.
    j.h.useServer(dev.base);
    j.h.account.account.save(token, qv::test::DevServerSession::kStudentPhone, QStringLiteral("演示学生"));
    j.open(false);
    j.type(QStringLiteral("Stud3nt1"));
    j.go();
    ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); }, std::chrono::seconds(10)));
    EXPECT_EQ(j.home().toasts().view()->text(), QStringLiteral("课程已结束"));
    EXPECT_EQ(j.status(), QString());
    EXPECT_FALSE(j.classroom());
    EXPECT_TRUE(j.goEnabled());
}

TEST(HomeJoinPartTest, ResolutionFailuresAndASecondCodeInFlight)
{
    JoinHarness j;
    Reply slow = Reply::json(200, envelope(seat("HOST")));
    // The delay keeps the first resolution open long enough for the second code and the meeting
    // link to arrive while it is in flight.
    slow.delay = std::chrono::milliseconds(300);
    j.h.server().on("GET", kResolvePath, slow);
    j.h.server().on("POST", kJoinPath, Reply::json(200, qv::test::bizError(30012, "x")));
    // The role is in lower case, while the seats that resolve well carry HOST or PARTICIPANT, and
    // the other fields of seat() are absent. Such an answer must be refused before a join is sent.
    j.h.server().on("GET", "/rtc/s/BADROLE1", Reply::json(200, envelope({{"roomId", "r"}, {"role", "host"}})));
    j.h.server().on("GET", "/rtc/s/GONE0001", Reply::json(200, qv::test::bizError(30404, "短链不存在")));
    j.open();
    j.join().resolveAndJoin(j.home(), kCode);
    j.join().resolveAndJoin(j.home(), QStringLiteral("GONE0001"));
    EXPECT_EQ(j.status(), QStringLiteral("解析中…")) << "a second code while one is in flight is ignored";
    j.type(KeyCenter::MeetingWebURL() + QStringLiteral("/m/123456789"));
    j.go();
    // This test scripts no reply for the meeting lookup, and the meeting window opens all the
    // same. The wait also shows that the in-flight flag guards the short-code road and not the
    // meeting one.
    EXPECT_TRUE(waitUntil([&] { return !j.meetingWindows.isEmpty(); })) << "the meeting road is not held by the join";
    ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); }));
    // The ignored code is dropped, not queued: it is not asked for even after the first join has
    // ended. Given again below, it is resolved normally.
    EXPECT_EQ(j.h.requestsTo("/rtc/s/GONE0001"), 0);

    j.join().resolveAndJoin(j.home(), QStringLiteral("BADROLE1"));
    ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); }));
    EXPECT_EQ(j.status(), QStringLiteral("解析响应异常"));
    EXPECT_TRUE(j.statusIsError());
    j.join().resolveAndJoin(j.home(), QStringLiteral("GONE0001"));
    ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); }));
    EXPECT_EQ(j.status(), QStringLiteral("短链不存在"));
    EXPECT_TRUE(j.goEnabled());
}

// A join started without a login hangs on the login's outcome. It must get an answer however the
// login window goes away, or the in-flight flag would stay set and the go button disabled.
TEST(HomeJoinPartTest, AJoinWaitingForALoginEndsAsDeclinedWhenNoLoginFollows)
{
    const struct {
        const char *label;
        // The way the wait ends, run once the login window is up. The second one presents the
        // login again with an empty follow-up, which pushes out the join's own.
        std::function<void(JoinHarness &)> end;
    } cases[] = {
        {"closed without login", [](JoinHarness &j) { j.home().account().meetingLoginWindow()->window()->close(); }},
        {"replaced by another follow-up", [](JoinHarness &j) { j.home().presentMeetingLogin({}); }},
    };
    for (const auto &c : cases) {
        JoinHarness j;
        j.open(false);
        // Goes straight to the join with a ready seat, so no short code has to be resolved and the
        // wait for the login is the first thing to happen.
        j.join().attemptJoin(j.home(), HomeJoinSeat {QStringLiteral("class-1"), 7, Quorvane::Role::participant});
        ASSERT_TRUE(waitUntil([&] { return j.home().account().meetingLoginWindow() != nullptr; })) << c.label;
        EXPECT_TRUE(j.join().joiningInFlight()) << c.label << ": the join waits";
        EXPECT_FALSE(j.goEnabled()) << c.label;
        c.end(j);
        ASSERT_TRUE(waitUntil([&] { return !j.join().joiningInFlight(); })) << c.label;
        EXPECT_TRUE(j.goEnabled()) << c.label;
        EXPECT_EQ(j.status(), QStringLiteral("已取消")) << c.label;
        EXPECT_FALSE(j.statusIsError()) << c.label;
        EXPECT_TRUE(j.joinBodies().empty()) << c.label;
    }
    JoinHarness forced;
    forced.h.account.updater.force = true;
    forced.open(false);
    forced.join().attemptJoin(forced.home(), HomeJoinSeat {QStringLiteral("class-1"), 7, Quorvane::Role::host});
    // Checked without waiting: with a forced update pending, the decline must come within
    // attemptJoin itself, since no login window will follow that could end the join later.
    EXPECT_FALSE(forced.join().joiningInFlight()) << "a login that cannot be shown declines at once";
    EXPECT_EQ(forced.status(), QStringLiteral("已取消"));
    EXPECT_TRUE(forced.goEnabled());
}

TEST(HomeJoinPartTest, AMeetingNumberOpensTheClassOrTheMeetingWindow)
{
    // The fields disagree on purpose. The room's role host stands against isHost false and the
    // participant's role, and meeting number 987654321 stands against the asked 123456789 with an
    // empty roomNo, so the checks below show which one wins.
    const Json classJoin = envelope({
        {"kind", "class"},
        {"roomId", "class-987654321"},
        {"roomToken", "crt"},
        {"meeting", {{"meetingNo", "987654321"}, {"roomNo", ""}, {"title", "古诗词"}, {"hostName", "林"}}},
        {"participant", {{"uid", 1001}, {"sessionId", "cs"}, {"name", "演示用户"}, {"role", "PARTICIPANT"}}},
        {"room", {{"id", "class-987654321"}, {"role", "host"}}},
        {"livekit", {{"url", "ws://127.0.0.1:1"}, {"room", "class-987654321"}, {"token", "lk"}}},
        {"classEndAt", 500},
        {"isHost", false},
        {"capabilities", {{"danmaku", true}}},
        {"rating", {{"canRate", true}, {"participantId", "p-1"}, {"lessonId", "L"}, {"startTime", 1}, {"endTime", 2}}},
    });
    const QString meetingName = QStringLiteral("123456789 ") + quorvaneDefaultMeetingName();
    // A missing join reply marks the cases that must not reach the join. The kind is compared with
    // its case, so "Class" is treated as a meeting, and a failed lookup also opens the meeting
    // window instead of stopping the user.
    const struct {
        const char *label;
        Reply info;
        std::optional<Reply> join;
        QStringList meetingWindows;
        bool entered;
        QString status;
    } cases[] = {
        {"meeting",
         Reply::json(200, envelope({{"meetingNo", "123456789"}, {"kind", "meeting"}})),
         std::nullopt,
         {meetingName},
         false,
         QString()},
        {"kind in another case",
         Reply::json(200, envelope({{"meetingNo", "123456789"}, {"kind", "Class"}})),
         std::nullopt,
         {meetingName},
         false,
         QString()},
        {"lookup failed",
         Reply::json(404, qv::test::bizError(50006, "会议不存在")),
         std::nullopt,
         {meetingName},
         false,
         QString()},
        {"class",
         Reply::json(200, envelope({{"meetingNo", "123456789"}, {"kind", "class"}})),
         Reply::json(200, classJoin),
         {},
         true,
         QString()},
        {"class without media",
         Reply::json(200, envelope({{"meetingNo", "123456789"}, {"kind", "class"}})),
         Reply::json(200,
                     [&] {
                         // Works on a copy, so removing the media block here leaves the full reply
                         // intact for the case that enters.
                         Json reply = classJoin;
                         reply["data"].erase("livekit");
                         return reply;
                     }()),
         {},
         false,
         QStringLiteral("课堂音视频未就绪,请联系管理员或稍后重试")},
        {"login expired",
         Reply::json(200, envelope({{"meetingNo", "123456789"}, {"kind", "class"}})),
         Reply::json(200, qv::test::bizError(50005, "登录已失效")),
         {},
         false,
         QStringLiteral("登录已失效")},
    };
    for (const auto &c : cases) {
        JoinHarness j;
        j.h.server().on("GET", "/api/v1/meeting/123456789", c.info);
        if (c.join)
            j.h.server().on("POST", "/api/v1/meeting/123456789/join", *c.join);
        j.open();
        j.type(QStringLiteral("https://meet.invalid/m/123456789"));
        j.join().openMeetingOrClass(j.home(), QStringLiteral("123456789"));
        // Waits for whichever road shows first: a meeting window, a class, or the join request
        // being sent. In the last case the reply is still to come.
        ASSERT_TRUE(waitUntil([&] {
            return !j.meetingWindows.isEmpty() || j.classroom() || j.h.requestsTo("/api/v1/meeting/123456789/join") > 0;
        })) << c.label;
        // The second wait lets that reply take effect: it ends with the class open, or when the
        // status no longer starts with the progress word. Its result is not checked, because the
        // expectations below tell the same thing with the case's label.
        waitUntil([&] { return j.classroom() || !j.status().startsWith(QStringLiteral("正在")); });
        EXPECT_EQ(j.meetingWindows, c.meetingWindows) << c.label;
        EXPECT_EQ(j.classroom() != nullptr, c.entered) << c.label;
        if (!c.entered)
            EXPECT_EQ(j.status(), c.status) << c.label;
        if (c.entered) {
            const ClassroomLaunch &launch = *j.classroom();
            EXPECT_EQ(launch.role, Quorvane::Role::host) << "the room context outranks isHost";
            EXPECT_EQ(launch.conferenceNo, QStringLiteral("123456789")) << "an empty room number gives the asked one";
            EXPECT_EQ(launch.participantName, QStringLiteral("演示用户")) << "the account name";
            EXPECT_EQ(launch.uid, 1001u);
            EXPECT_EQ(launch.classEndAt, 500);
            EXPECT_FALSE(launch.joinDeadline);
            EXPECT_TRUE(launch.participantCanRate);
            EXPECT_TRUE(launch.capabilities.danmaku) << "the server's capabilities";
        }
    }
    JoinHarness signedOut;
    signedOut.open(false);
    // Counted first because the home view may already have follow-ups of its own waiting for a
    // login; the two calls must add exactly two to them.
    const auto waiting = signedOut.home().account().pendingLoginActionCount();
    signedOut.join().openMeetingOrClass(signedOut.home(), QStringLiteral("123456789"));
    signedOut.join().openClassConference(signedOut.home(), QStringLiteral("987654321"), QString());
    EXPECT_EQ(signedOut.home().account().pendingLoginActionCount(), waiting + 2);
    EXPECT_EQ(signedOut.h.requestsTo("/api/v1/meeting/123456789"), 0) << "nothing is asked without a login";
}

// Holds the harness unopened, because the resume is tried when the home view starts. A test stores
// its record first and calls open() afterwards.
class HomeShareResumeTest : public ::testing::Test {
protected:
    // A host's record with a shared window. Lesson and class times are left unset, so the launch
    // shows what a resume does without them, and the spaces around the host name test the trimming
    // again.
    static ShareResumeInfo record()
    {
        ShareResumeInfo info;
        info.roomId = QStringLiteral("class-1");
        info.uid = 4321;
        info.role = QStringLiteral("HOST");
        info.hostName = QStringLiteral(" 林老师 ");
        info.participantId = QStringLiteral("p-1");
        info.roomName = QStringLiteral("古诗词");
        info.shareSelection = QStringLiteral("window:77");
        info.joinDeadline = 900;
        return info;
    }
    void store(const ShareResumeInfo &info) { ShareResumeStore::save(info, j.h.account.defaults); }
    // Looks for the raw key instead of loading the record, so even a record that could no longer
    // be read would count as still there.
    bool stored() const { return j.h.account.defaults.contains(QString::fromLatin1(ShareResumeStore::kKey)); }

    JoinHarness j;
};

TEST_F(HomeShareResumeTest, AStoredRecordReEntersTheClassWithItsShareAndIsGone)
{
    store(record());
    // The uid of 0 replaces the usual 321, which makes the reply's uid unusable and leaves the
    // stored 4321 as the one to keep.
    j.h.server().on("POST", kJoinPath, Reply::json(200, admitted({{"uid", 0}})));
    j.open();
    EXPECT_EQ(j.status(), QStringLiteral("正在恢复会议…"));
    EXPECT_FALSE(j.goEnabled());
    ASSERT_TRUE(waitUntil([&] { return j.classroom() != nullptr; }));
    EXPECT_FALSE(stored());
    const auto bodies = j.joinBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["uid"], 4321);
    EXPECT_EQ(bodies[0]["role"], "HOST");
    EXPECT_EQ(bodies[0]["userName"], "林老师");
    EXPECT_FALSE(bodies[0].contains("code")) << "no short code is sent";
    const ClassroomLaunch &launch = *j.classroom();
    EXPECT_EQ(launch.uid, 4321u) << "a reply uid of 0 keeps the stored one";
    EXPECT_EQ(launch.role, Quorvane::Role::host);
    // The stored text "window:77" has to come back as a window selection with id 77, ready for the
    // classroom to share again.
    EXPECT_EQ(launch.resumeShareSelection, ScreenShareSelection::window(77));
    // Neither the record nor the join reply names a lesson or class times, so they stay empty,
    // while the join deadline of 900 is taken over from the record.
    EXPECT_EQ(launch.lessonId, QString());
    EXPECT_EQ(launch.classStartAt, 0);
    EXPECT_FALSE(launch.classEndAt);
    EXPECT_EQ(launch.joinDeadline, 900);
    EXPECT_EQ(j.status(), QStringLiteral("已恢复会议"));
    EXPECT_EQ(j.identities.size(), 1u);
}

TEST_F(HomeShareResumeTest, EveryEndOfTheAttemptDeletesTheRecord)
{
    // The ends differ in whether a request was sent and whether the text is an error. The last uid
    // is 4294967296, which is 2 to the power of 32 and the first value that does not fit in 32
    // bits, so it fails with no request at all.
    const struct {
        const char *label;
        std::uint64_t uid;
        std::vector<Reply> replies;
        const char *choice;
        std::size_t requests;
        QString status;
        bool error;
    } cases[] = {
        {"refused",
         4321,
         {Reply::json(200, qv::test::bizError(30013, "课程已结束"))},
         nullptr,
         1,
         QStringLiteral("恢复会议失败: 课程已结束"),
         true},
        {"declined",
         4321,
         {Reply::json(200, envelope({{"conflict", true}}))},
         "取消",
         1,
         QStringLiteral("已取消恢复会议"),
         false},
        {"still held",
         4321,
         {Reply::json(200, envelope({{"conflict", true}})), Reply::json(200, envelope({{"conflict", true}}))},
         "踢出并进入",
         2,
         QStringLiteral("该身份存在活跃会话,恢复会议失败"),
         true},
        {"uid out of range", 4294967296ULL, {}, nullptr, 0, QStringLiteral("恢复会议失败: 用户编号超出范围"), true},
    };
    for (const auto &c : cases) {
        // Each case changes a fresh copy of the record and stores it in a harness of its own. The
        // fixture's harness stays unopened, as one harness serves one start of the home view.
        ShareResumeInfo info = record();
        info.uid = c.uid;
        JoinHarness k;
        ShareResumeStore::save(info, k.h.account.defaults);
        for (const Reply &reply : c.replies)
            k.h.server().on("POST", kJoinPath, reply);
        k.open();
        if (c.choice) {
            ASSERT_TRUE(waitUntil([] { return kickAlert() != nullptr; })) << c.label;
            button(kickAlert(), QString::fromUtf8(c.choice))->click();
        }
        ASSERT_TRUE(waitUntil([&] { return !k.join().joiningInFlight(); })) << c.label;
        EXPECT_EQ(k.joinBodies().size(), c.requests) << c.label;
        if (c.requests == 2)
            EXPECT_EQ(k.joinBodies()[1]["confirmKick"], true) << c.label;
        EXPECT_EQ(k.status(), c.status) << c.label;
        EXPECT_EQ(k.statusIsError(), c.error) << c.label;
        // Checked for failures and declines alike: a record left behind would be tried again at
        // the next start, and the same refusal would meet the user each time.
        EXPECT_FALSE(k.h.account.defaults.contains(QString::fromLatin1(ShareResumeStore::kKey))) << c.label;
        EXPECT_TRUE(k.goEnabled()) << c.label;
        EXPECT_FALSE(k.classroom()) << c.label;
        // Failures are reported on the join page; a conflict or its decline is not.
        int reported = 0;
        for (const Json &event : k.h.account.reports()) {
            // The home view's lists report their own failures against the scripted server.
            if (event["page"] != "home_join")
                continue;
            EXPECT_EQ(event["context"]["op"], "resume_share") << c.label;
            EXPECT_EQ(event["context"]["roomId"], "class-1") << c.label;
            ++reported;
        }
        // Only a text that starts with the failure words expects a report. The "still held" text
        // has them at its end, after the words on the active session, so it expects none, just
        // like the declined case.
        EXPECT_EQ(reported, c.status.startsWith(QStringLiteral("恢复会议失败")) ? 1 : 0) << c.label;
    }
}

// Unlike a join without a login, a resume does not hold the bar: it leaves one follow-up waiting
// for the login and keeps the record, so the user may still start something else.
TEST_F(HomeShareResumeTest, WithoutALoginTheRecordWaitsAndNothingIsSent)
{
    store(record());
    j.open(false);
    EXPECT_TRUE(stored());
    EXPECT_FALSE(j.join().joiningInFlight());
    EXPECT_EQ(j.home().account().pendingLoginActionCount(), 1u);
    EXPECT_TRUE(j.joinBodies().empty());
}

TEST(HomeJoinInputTest, TheJoinBarRoutesWhatItHolds)
{
    // The cases also fix the order of the checks. A valid code is stopped by a stale policy before
    // it is resolved, and a forced update stops a valid meeting link without touching the status.
    const struct {
        const char *label;
        QString text;
        bool stale;
        bool forced;
        QString status;
        bool error;
        int resolutions;
    } cases[] = {
        {"empty", QStringLiteral("  "), false, false, QStringLiteral("请粘贴课堂链接或会议邀请"), true, 0},
        {"stale policy", kCode, true, false, QStringLiteral("请先阅读并同意更新后的《隐私政策》"), true, 0},
        {"invalid", QStringLiteral("ftp://x/s/ABCD1234"), false, false, HomeJoinPart::invalidLinkText(), true, 0},
        {"meeting link", KeyCenter::MeetingWebURL() + QStringLiteral("/m/123456789"), false, false,
         QStringLiteral("正在打开…"), false, 0},
        {"meeting link, forced update", KeyCenter::MeetingWebURL() + QStringLiteral("/m/123456789"), false, true,
         QStringLiteral("before"), false, 0},
        {"short code", kCode, false, false, QStringLiteral("解析中…"), false, 1},
    };
    for (const auto &c : cases) {
        JoinHarness j;
        j.h.server().on("GET", kResolvePath, Reply {200, {}, {}, {}, true});
        j.open();
        // Set after open(), so that the stale policy and the forced update act on the go press and
        // not on the start of the home view.
        j.h.consent.setPolicyStale(c.stale);
        j.h.account.updater.force = c.forced;
        // A known text in the status line makes "unchanged" visible: the forced update case
        // expects to find exactly this word again.
        j.home().showStatus(QStringLiteral("before"), false);
        j.type(c.text);
        j.go();
        EXPECT_EQ(j.status(), c.status) << c.label;
        EXPECT_EQ(j.statusIsError(), c.error) << c.label;
        // Where a resolution is expected, the request leaves after go() returns and needs a wait.
        // With an expected count of 0 the condition holds at once.
        waitUntil([&] { return j.h.requestsTo(kResolvePath) >= c.resolutions; }, std::chrono::seconds(2));
        EXPECT_EQ(j.h.requestsTo(kResolvePath), c.resolutions) << c.label;
        // The field is compared with the raw text, blanks included: the trimming is done on what
        // is read from the field and not written back.
        EXPECT_EQ(j.home().joinBar()->field()->text(), c.text) << c.label << ": the text stays for a retry";
    }
}

// A bare number or a bare eight-character code could be anything the user copied, so neither is
// taken. A labelled "123 456 789" is filled in without its spaces, a link without the blanks
// around it, and typed text is left alone.
TEST(HomeJoinInputTest, AnEmptyFieldTakesOnlyLinksAndLabelledNumbersFromTheClipboard)
{
    const struct {
        QString clipboard;
        QString field;
        QString filled;
    } cases[] = {
        {QStringLiteral("会议号: 123 456 789"), QString(), QStringLiteral("123456789")},
        {QStringLiteral("123456789"), QString(), QString()},
        {QStringLiteral("ABCD1234"), QString(), QString()},
        {QStringLiteral(" https://class.example/s/ABCD1234 "), QString(),
         QStringLiteral("https://class.example/s/ABCD1234")},
        {QStringLiteral("https://class.example/s/ABCD1234"), QStringLiteral("typed"), QStringLiteral("typed")},
        {QStringLiteral("hello"), QString(), QString()},
    };
    JoinHarness j;
    j.open();
    for (const auto &c : cases) {
        QGuiApplication::clipboard()->setText(c.clipboard);
        j.type(c.field);
        j.home().hooks().pasteClipboardLinkIfEmpty(j.home());
        EXPECT_EQ(j.home().joinBar()->field()->text(), c.filled) << c.clipboard.toStdString();
    }
    // Goes through the whole request log of the harness, so one look after the loop covers the
    // clipboard texts of all the cases.
    for (const auto &request : j.h.server().requests())
        EXPECT_TRUE(request.path != kJoinPath && !request.path.startsWith("/rtc/s/"))
            << "pre-filling never joins: " << request.path.toStdString();
}

TEST(HomeJoinInputTest, TheScanReadsTheClipboardPictureElseAChosenFile)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("invite.png"));
    ASSERT_TRUE(qv::test::qrPicture(QStringLiteral("https://class.example/s/ABCD1234")).save(picture));
    // The name ends in .png but the content is plain text, so this file fails at loading. The
    // blank picture below loads well and fails at the search for a code; both must give the same
    // message.
    const QString notAPicture = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile file(notAPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    const QString blank = dir.filePath(QStringLiteral("blank.png"));
    QImage white(64, 64, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(blank));

    // The last field counts how often the picture choice was opened: a code on the clipboard must
    // make it unnecessary. A cancelled choice gives a hint and not an error, while a picture
    // without a readable code is an error.
    const struct {
        const char *label;
        bool clipboardPicture;
        std::optional<QString> chosen;
        QString status;
        bool error;
        int choices;
    } cases[] = {
        {"clipboard", true, std::nullopt, QStringLiteral("解析中…"), false, 0},
        {"chosen file", false, picture, QStringLiteral("解析中…"), false, 1},
        {"cancelled", false, std::nullopt, QStringLiteral("没有可识别的二维码:先截图二维码再点「扫码」,或直接粘贴链接"),
         false, 1},
        {"undecodable file", false, notAPicture, QStringLiteral("这张图片里没有识别到二维码"), true, 1},
        {"picture without a code", false, blank, QStringLiteral("这张图片里没有识别到二维码"), true, 1},
    };
    for (const auto &c : cases) {
        JoinHarness j;
        j.h.server().on("GET", kResolvePath, Reply {200, {}, {}, {}, true});
        j.open();
        if (c.clipboardPicture) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            qv::test::qrPicture(QStringLiteral("https://class.example/s/ABCD1234")).save(&buffer, "PNG");
            auto *data = new QMimeData;
            // Puts encoded PNG bytes on the clipboard, as another program would offer them, so the
            // scan has to decode the picture itself. The clipboard takes ownership of the data
            // object.
            data->setData(QStringLiteral("image/png"), png);
            QGuiApplication::clipboard()->setMimeData(data);
        } else
            QGuiApplication::clipboard()->clear();
        j.chosenPicture = c.chosen;
        j.home().hooks().onScanEntry(j.home());
        // Read straight after the hook returns, so the reading of the picture and the start of the
        // resolution must both happen within the call.
        EXPECT_EQ(j.status(), c.status) << c.label;
        EXPECT_EQ(j.statusIsError(), c.error) << c.label;
        EXPECT_EQ(j.pictureChoices, c.choices) << c.label;
        // A code that was read is put into the join bar as the full link, so the user sees what
        // was found and can press go again if the join fails.
        if (c.status == QStringLiteral("解析中…"))
            EXPECT_EQ(j.home().joinBar()->field()->text(), QStringLiteral("https://class.example/s/ABCD1234"))
                << c.label;
    }
}

TEST(HomeJoinInputTest, TheLivePictureChoiceIsAModalPanelForTheSixPictureTypes)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("invite.png"));
    ASSERT_TRUE(qv::test::qrPicture(QStringLiteral("x")).save(picture));
    // Takes the real choice, which the harness replaces elsewhere. It blocks until its panel is
    // closed, so the answer has to come from a timer running inside the panel's own event loop.
    const auto choose = HomeJoinPart::Seams::live().chooseQrImage;
    for (const bool confirm : {false, true}) {
        QStringList seen;
        // Answers the panel once it is shown; gives up (closing what is modal) after five seconds.
        int looks = 0;
        // Looks for the panel every 20 ms and sets itself up again by reference, so it must
        // outlive the choice. At the 250th look without a panel, about five seconds on, it closes
        // whatever is modal so that the test cannot hang.
        std::function<void()> answer = [&] {
            QFileDialog *panel = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                    panel = dialog;
            if (!panel) {
                if (++looks < 250)
                    QTimer::singleShot(20, answer);
                else if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
                return;
            }
            // The order matters to the checks after the choice: title, filters, message, file
            // mode. The message is added only if its label is found, so a missing label leaves
            // three entries and fails the size check.
            seen << panel->windowTitle() << panel->nameFilters().join(QLatin1Char(';'));
            if (auto *message = panel->findChild<QLabel *>(QStringLiteral("qrPanelMessage")))
                seen << message->text();
            seen << QString::number(int(panel->fileMode()));
            if (confirm) {
                // The user types the picture's path into the file name field and confirms.
                auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                ASSERT_TRUE(name);
                name->setText(picture);
                // Called by name because accept is protected in QFileDialog, and queued so that
                // the panel closes after this callback has returned to the event loop.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            } else {
                panel->reject();
            }
        };
        // Must be started before the choice is made, since choose() does not return while the
        // panel is open.
        QTimer::singleShot(20, answer);
        const auto chosen = choose(nullptr);
        // Guards the indexing below: the list is empty if no panel was ever seen, and reading its
        // entries would then go out of range.
        ASSERT_EQ(seen.size(), 4) << confirm;
        EXPECT_EQ(seen[0], QStringLiteral("选择二维码图片"));
        for (const char *type : {"*.png", "*.jpg", "*.tiff", "*.heic", "*.gif", "*.bmp"})
            EXPECT_TRUE(seen[1].contains(QLatin1String(type))) << type;
        EXPECT_EQ(seen[2], QStringLiteral("选中会议二维码的截图或图片,识别后直接进入会议"));
        EXPECT_EQ(seen[3], QString::number(int(QFileDialog::ExistingFile)));
        EXPECT_EQ(chosen, confirm ? std::optional<QString>(picture) : std::nullopt) << confirm;
    }
}

} // namespace
