/*
 * Drives the booking sheet against a scripted HTTP server and a clock that the tests advance by
 * hand. The fixture signs an account in, opens the sheet on a plain parent widget and records what
 * its callbacks deliver. A test fills the fields, submits, waits with answered() for the request
 * to end, then compares the labels, the records and the body the server received. The last test
 * stands apart: it runs the built program twice and checks its exit code, its standard error and
 * the picture it writes.
 */
#include "app/Account/MeetingBookSheetController.h"

#include "tests/app/Account/AccountHarness.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Json = qv::json::Json;
using Reply = HttpFixture::Reply;

constexpr const char *createPath = "/api/v1/meeting/create";

Json created(const std::string &title = "视频会议")
{
    return envelope({{"meetingNo", "123456789"}, {"title", title}, {"status", "scheduled"}});
}

class BookSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A submit without a token is refused before anything is sent, so the account is signed in
        // before the sheet opens.
        harness.account.save(QStringLiteral("tok-b"), QStringLiteral("13800000000"), QStringLiteral("王小明"));
        book = std::make_unique<MeetingBookSheetController>(harness.services());
        book->onCreated = [this](const MeetingApi::CreatedMeeting &meeting) { meetings.push_back(meeting); };
        // Kept, not run: the test decides when the login is over, and can call the continuation
        // after the sheet is gone.
        book->onRequireLogin = [this](std::function<void()> resume) { logins.push_back(std::move(resume)); };
        book->onCancel = [this] { ++cancels; };
        parent.show();
        book->present(&parent);
    }
    std::int64_t nowMs() const { return harness.business.time.nowMs(); }
    // The offset counts from the fixture's clock, negative for the past. Keep it within the
    // picker's range so that the widget does not bound the value.
    void setStart(std::int64_t offsetMs)
    {
        book->startPicker().setDateTime(QDateTime::fromMSecsSinceEpoch(nowMs() + offsetMs));
    }
    // Also true after a submit that was refused before sending, so the callers go on to check what
    // was received or shown.
    bool answered()
    {
        return waitUntil([&] { return !book->submitting(); });
    }

    // Destruction runs from the last member up, so the sheet goes before its parent widget and
    // before the harness whose services it was given.
    AccountHarness harness;
    QWidget parent;
    std::unique_ptr<MeetingBookSheetController> book;
    std::vector<MeetingApi::CreatedMeeting> meetings;
    std::vector<std::function<void()>> logins;
    int cancels = 0;
};

TEST_F(BookSheetTest, StartsWithItsDefaultsAndTitlesDurationsByWholeHours)
{
    EXPECT_EQ(book->titleField().text(), QStringLiteral("视频会议"));
    EXPECT_EQ(book->startPicker().dateTime().toMSecsSinceEpoch(), nowMs() + 600'000);
    // The range runs from one minute back to 29 days ahead: 29 x 86'400'000 ms = 2'505'600'000.
    EXPECT_EQ(book->startPicker().minimumDateTime().toMSecsSinceEpoch(), nowMs() - 60'000);
    EXPECT_EQ(book->startPicker().maximumDateTime().toMSecsSinceEpoch(), nowMs() + 2'505'600'000);
    EXPECT_EQ(book->startPicker().displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm"));
    QStringList items;
    for (int i = 0; i < book->durationPopup().count(); ++i)
        items << book->durationPopup().itemText(i);
    // Multiples of 60 minutes are titled in hours, so 120 reads 2 小时 while 90 stays in minutes.
    // Index 3, one hour, is the 60 that the next test finds in the request body.
    EXPECT_EQ(items, (QStringList {"15 分钟", "30 分钟", "45 分钟", "1 小时", "90 分钟", "2 小时", "3 小时"}));
    EXPECT_EQ(book->durationPopup().currentIndex(), 3);
}

TEST_F(BookSheetTest, ValidatesCutsTheTopicAndSendsTheStartInWholeSeconds)
{
    struct Case {
        QString topic;
        std::int64_t startOffsetMs;
        std::int64_t waitMs; // the sheet stays open this long before the submit
        QString error;       // empty: sent
        QString fieldAfter;
    };
    const QString seventy = QString(70, QChar(u'会'));
    // One sheet runs all rows in turn; the first two are refused before sending, the third is left
    // in flight for the checks after the loop. Row two starts 59 s back and the clock moves 2 s,
    // which makes it 61 s old, past the 60 s allowance. Its topic is cut to 60 characters in the
    // field even though the start is refused, whereas the blank topic stays as typed.
    const std::vector<Case> cases {
        {QStringLiteral(" \n "), 600'000, 0, QStringLiteral("请填写会议主题"), QStringLiteral(" \n ")},
        // The picker allows 60 s in the past; time passing makes a start older.
        {seventy, -59'000, 2'000, QStringLiteral("开始时间不能早于当前时间"), seventy.left(60)},
        {QStringLiteral("  周会  "), -58'500, 0, QString(), QStringLiteral("周会")},
    };
    for (const Case &c : cases) {
        book->titleField().setText(c.topic);
        setStart(c.startOffsetMs);
        harness.business.time.advance(std::chrono::milliseconds(c.waitMs));
        book->onSubmit();
        EXPECT_EQ(book->titleField().text(), c.fieldAfter);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(book->errorLabel().text(), c.error);
            EXPECT_FALSE(book->errorLabel().isHidden());
            EXPECT_FALSE(book->submitting());
        }
    }
    EXPECT_TRUE(book->submitting());
    EXPECT_EQ(book->submitButton().text(), QStringLiteral("预约中…"));
    EXPECT_FALSE(book->cancelButton().isEnabled());
    EXPECT_FALSE(book->titleField().isEnabled());
    // Neither "取消" nor Escape does anything now.
    book->onCancelTapped();
    // QDialog turns Escape into reject(), so this call stands for the key.
    book->window()->reject();
    EXPECT_EQ(cancels, 0);
    ASSERT_TRUE(harness.business.server.waitForRequests(1));
    const auto request = harness.business.server.requests().front();
    EXPECT_EQ(request.path, createPath);
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-b");
    // The clock has not moved since the third row. With nowMs() at 1'000'000 the start is 941'500
    // ms, and 941.5 s goes out as 942.
    const std::int64_t startMs = nowMs() - 58'500; // rounded half away from zero
    EXPECT_EQ(
        bodyOf(request),
        (Json {{"title", "周会"}, {"startAt", std::int64_t(std::llround(startMs / 1000.0))}, {"durationMinutes", 60}}));
    ASSERT_TRUE(answered()); // the fixture's 404 ends it
    book->onCancelTapped();
    EXPECT_EQ(cancels, 1);
}

TEST_F(BookSheetTest, SendsTheRecordToTheOwnerOnSuccess)
{
    harness.business.server.on("POST", createPath, Reply::json(200, created("周会")));
    book->durationPopup().setCurrentIndex(4);
    book->submitButton().click();
    ASSERT_TRUE(answered());
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].meetingNo, QStringLiteral("123456789"));
    EXPECT_EQ(bodyOf(harness.business.server.requests()[0])["durationMinutes"], 90);
    EXPECT_EQ(book->submitButton().text(), QStringLiteral("预约会议"));
    EXPECT_TRUE(book->submitButton().isEnabled());
}

TEST_F(BookSheetTest, AnExpiredOrMissingLoginAsksForALoginAndResubmitsAfterIt)
{
    // Replies for one path are used in the order they were added: the first submit meets the
    // expired login, the next one that is sent gets the meeting.
    harness.business.server.on("POST", createPath, Reply::json(200, bizError(50033, "登录已过期")));
    harness.business.server.on("POST", createPath, Reply::json(200, created()));
    book->onSubmit();
    ASSERT_TRUE(answered());
    EXPECT_TRUE(harness.account.token().isEmpty()); // cleared
    EXPECT_EQ(book->errorLabel().text(), QStringLiteral("会议登录已失效，请重新登录后自动继续预约"));
    ASSERT_EQ(logins.size(), 1u);

    // Still no token: the continuation refuses without sending and asks again.
    logins[0]();
    EXPECT_EQ(book->errorLabel().text(), QStringLiteral("请先登录会议账号，登录成功后会自动继续预约"));
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(harness.business.server.requests().size(), 1u);

    // The continuation reads the account when it runs, so the token saved here, not the old one,
    // goes into the second request.
    harness.account.save(QStringLiteral("tok-new"), QStringLiteral("13800000000"), QString());
    logins[1]();
    ASSERT_TRUE(answered());
    ASSERT_EQ(meetings.size(), 1u);
    const auto requests = harness.business.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-new");

    // A continuation that outlives its sheet does nothing.
    book.reset();
    logins[1]();
    EXPECT_EQ(harness.business.server.requests().size(), 2u);
    EXPECT_TRUE(harness.reports().empty());
}

TEST_F(BookSheetTest, FailuresShowTheirTextAndOnlyTheUnexpectedOnesAreReported)
{
    struct Case {
        Reply reply;
        QString shown;
        bool prompt;
    };
    // The missing permission has a text of its own, the other two codes show the server's message
    // after a prefix, and a success without a meeting number is treated as a failure.
    const std::vector<Case> cases {
        {Reply::json(200, bizError(50040, "无权限")), QStringLiteral("当前账号未开通建会权限，请联系管理员"), true},
        {Reply::json(200, bizError(50301, "数据库忙")), QStringLiteral("预约失败：数据库忙"), false},
        {Reply::json(200, bizError(-7, "怪")), QStringLiteral("预约失败：怪"), false},
        {Reply::json(200, envelope(Json::object())), QStringLiteral("预约失败：创建会议响应异常(缺少 meetingNo)"),
         false},
    };
    for (const Case &c : cases) {
        harness.business.server.on("POST", createPath, c.reply);
        book->onSubmit();
        ASSERT_TRUE(answered());
        EXPECT_EQ(book->errorLabel().text(), c.shown);
        EXPECT_TRUE(book->cancelButton().isEnabled());
        EXPECT_EQ(harness.account.token(), QStringLiteral("tok-b"));
    }
    ASSERT_EQ(harness.contact.calls.size(), 1u);
    EXPECT_EQ(harness.contact.calls[0].title, QStringLiteral("无法发起会议"));
    EXPECT_TRUE(harness.contact.calls[0].includePermissionHint);
    EXPECT_EQ(harness.contact.calls[0].over, book->window());

    // A multiset ignores the order of the reports but still notices one sent twice. The permission
    // refusal is absent; the code -7 and the malformed answer come as ApiError with a prefix,
    // 50301 as BusinessError with the bare message.
    std::multiset<std::string> seen;
    for (const Json &event : harness.reports()) {
        EXPECT_EQ(event["category"], "network");
        EXPECT_EQ(event["page"], "meeting_booking");
        EXPECT_EQ(event["context"]["op"], "create_meeting");
        seen.insert(event["exceptionType"].get<std::string>() + " " + event["message"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::multiset<std::string> {"BusinessError 数据库忙", "MeetingApi.ApiError 预约会议失败:怪",
                                                 "MeetingApi.ApiError 预约会议失败:创建会议响应异常(缺少 meetingNo)"}));
}

TEST(MeetingBookSheetShotTest, TheRealExecutableWritesThePngAndItsSuccessLine)
{
    AppHome home;
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/MeetingBookSheet.png");
    // A picture left by an earlier run must not pass for this one's.
    QFile::remove(path);
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY),
                     {QStringLiteral("-uiShot"), path, QStringLiteral("meeting-book-sheet")}, home.environment(),
                     ChildProcess::Channels::separate);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.waitForExit(), 0);
    EXPECT_TRUE(app.standardError().contains(QStringLiteral("Quorvane: uiShot saved ") + path +
                                             QStringLiteral(" meeting-book-sheet 480x320\n")))
        << app.output().toStdString();
    // An unreadable file gives a null image of size 0x0, so the size check also covers a broken
    // PNG.
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(480, 320));

    // The target lies in directories that the test does not create, so the write fails; the
    // program must say so and exit with 1.
    ChildProcess failing(QStringLiteral(QUORVANE_APP_BINARY),
                         {QStringLiteral("-uiShot"), home.filePath(QStringLiteral("missing/dir/shot.png")),
                          QStringLiteral("meeting-book-sheet")},
                         home.environment(), ChildProcess::Channels::separate);
    EXPECT_EQ(failing.waitForExit(), 1);
    EXPECT_TRUE(failing.standardError().contains(QStringLiteral("Quorvane: uiShot 写文件失败(meeting-book-sheet) ")));
}

} // namespace
