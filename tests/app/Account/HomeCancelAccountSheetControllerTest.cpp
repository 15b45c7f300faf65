/*
 * Drives the cancel-account sheet against a local HTTP server that returns scripted replies, and
 * checks both the widgets and the requests that arrived. Tests set a reply for a path, fill the
 * form, click, and wait until the controller is no longer busy before they look at the outcome.
 * The account store is shared between test and controller, so a test can change the token behind
 * the sheet. The last tests let the sheet or its parent go while a request is still under way, and
 * expect its result to be applied all the same.
 */
#include "app/Account/HomeCancelAccountSheetController.h"

#include "app/Account/HomeInputBox.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "tests/app/Account/AccountHarness.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Json = qv::json::Json;
using Reply = HttpFixture::Reply;

// Runs the layouts that are due, the nested ones included.
void layOut()
{
    // Handling one layout request can post another for a layout nested in it or around it, so a
    // single pass may leave some undone.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

constexpr const char *codePath = "/api/v1/meeting/auth/cancel/code";
constexpr const char *cancelPath = "/api/v1/meeting/auth/cancel";

// The members are destroyed in reverse order: the controller is released first, then the parent
// widget, and the harness with its server and account store last.
class CancelSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.account.save(QStringLiteral("tok-a"), QStringLiteral("13800000000"), QStringLiteral("王小明"));
        open();
    }
    // Also called in the middle of a test to replace the sheet with a fresh one.
    void open()
    {
        sheet = HomeCancelAccountSheetController::create(QStringLiteral("王小明"), QStringLiteral("13800000000"),
                                                         harness.services());
        // The token and the visibility are read inside the callback, because afterwards it could
        // no longer be told whether they had changed before or after it.
        sheet->onCompleted = [this] { completions.push_back({harness.account.token(), sheet->sheet()->isVisible()}); };
        parent.show();
        sheet->present(&parent);
    }
    void type(const QString &text)
    {
        sheet->codeBox().field().setText(text);
        // QLineEdit emits textEdited only for edits by the user, not for setText, so the signal is
        // sent by hand to run what real typing would run.
        emit sheet->codeBox().field().textEdited(text);
    }
    void agree(bool on)
    {
        // A click toggles, so it is made only when the state differs; asking for the same state
        // twice changes nothing.
        if (sheet->agreeButton()->isChecked() != on)
            sheet->agreeButton()->click();
    }
    bool answered()
    {
        return waitUntil([&] { return !sheet->busy(); });
    }

    AccountHarness harness;
    QWidget parent;
    std::shared_ptr<HomeCancelAccountSheetController> sheet;
    std::vector<std::pair<QString, bool>> completions; // token and sheet visibility at onCompleted
};

TEST_F(CancelSheetTest, TheCodeFieldKeepsSixDigitsAndTheConfirmButtonNeedsCodeAgreementAndToken)
{
    // The surrounding spaces go and the seventh digit is cut. The next input has only four digits
    // and is left exactly as typed, its leading space included.
    type(QStringLiteral("  1234567  "));
    EXPECT_EQ(sheet->codeBox().field().text(), QStringLiteral("123456"));
    type(QStringLiteral(" 1234"));
    EXPECT_EQ(sheet->codeBox().field().text(), QStringLiteral(" 1234"));
    struct Case {
        QString code;
        bool agree;
        bool token;
        bool enabled;
    };
    // Full-width digits count as digits. The circled numbers are six characters as well but do not
    // count, so length alone is not enough.
    const std::vector<Case> cases {
        {QStringLiteral("123456"), true, true, true},       {QStringLiteral("123456"), false, true, false},
        {QStringLiteral("１２３４５６"), true, true, true}, {QStringLiteral("①②③④⑤⑥"), true, true, false},
        {QStringLiteral("12345"), true, true, false},       {QStringLiteral("123456"), true, false, false},
    };
    for (const Case &c : cases) {
        if (c.token)
            harness.account.save(QStringLiteral("tok-a"), QStringLiteral("13800000000"), QStringLiteral("王小明"));
        else
            harness.account.clear();
        type(c.code);
        agree(c.agree);
        // The token was changed directly in the store, so the sheet is told to look again before
        // its buttons are checked.
        sheet->refresh();
        EXPECT_EQ(sheet->confirmButton().isEnabled(), c.enabled) << c.code.toStdString();
        // Sending a code depends on the token alone, not on the agreement or on what is typed.
        EXPECT_EQ(sheet->sendCodeButton().isEnabled(), c.token);
    }
    // The last case left the store empty. The handlers are called directly because a disabled
    // button would swallow the click and their own check would go untested.
    sheet->sendCodeTapped(); // no token: nothing is sent
    sheet->confirmTapped();
    EXPECT_TRUE(harness.business.server.requests().empty());
    EXPECT_EQ(sheet->accountLine(), QStringLiteral("当前账号:王小明 · 13800000000"));
    // Without a name the phone takes its place, so "139" appears twice; with neither there is no
    // line at all.
    EXPECT_EQ(
        HomeCancelAccountSheetController::create(QString(), QStringLiteral("139"), harness.services())->accountLine(),
        QStringLiteral("当前账号:139 · 139"));
    EXPECT_EQ(HomeCancelAccountSheetController::create(QString(), QString(), harness.services())->accountLine(),
              std::nullopt);
}

TEST_F(CancelSheetTest, RequestsACodeWithTheTokenReadAfreshAndCountsDown)
{
    struct Case {
        Json data;
        QString notice;
        std::int64_t seconds;
    };
    // A cool-down of zero or less becomes 60 seconds. The lifetime is given in whole minutes,
    // rounded down but at least one: 0 and 59 seconds both give 1, 61 still gives 1, and 900 gives
    // 15.
    const std::vector<Case> cases {
        {Json {{"cooldown", 0}, {"ttlSeconds", 0}}, QStringLiteral("验证码已发送,1 分钟内有效"), 60},
        {Json {{"cooldown", 1}, {"ttlSeconds", 59}}, QStringLiteral("验证码已发送,1 分钟内有效"), 1},
        {Json {{"cooldown", 30}, {"ttlSeconds", 61}}, QStringLiteral("验证码已发送,1 分钟内有效"), 30},
        {Json {{"cooldown", -3}, {"ttlSeconds", 900}}, QStringLiteral("验证码已发送,15 分钟内有效"), 60},
    };
    int round = 0;
    for (const Case &c : cases) {
        // Each round stores a new token while the same sheet stays open. The header checked at the
        // end must carry it, so a token remembered from opening the sheet would fail.
        const QString token = QStringLiteral("tok-") + QString::number(++round);
        harness.account.save(token, QStringLiteral("13800000000"), QStringLiteral("王小明"));
        harness.business.server.on("POST", codePath, Reply::json(200, envelope(c.data)));
        sheet->sendCodeButton().click();
        // The reply cannot be handled before the event loop runs again, so the waiting state is
        // still visible here.
        EXPECT_EQ(sheet->sendCodeButton().label(), QStringLiteral("发送中…"));
        EXPECT_FALSE(sheet->confirmButton().isEnabled());
        ASSERT_TRUE(answered());
        EXPECT_EQ(sheet->noticeLabel().text(), c.notice);
        EXPECT_EQ(sheet->sendCodeButton().label(), QString::number(c.seconds) + QStringLiteral("s"));
        // The harness clock is moved instead of waiting, by exactly the number of seconds the
        // label showed.
        harness.business.time.advance(std::chrono::seconds(c.seconds));
        EXPECT_EQ(sheet->sendCodeButton().label(), QStringLiteral("获取验证码"));
        EXPECT_TRUE(sheet->sendCodeButton().isEnabled());
        const auto requests = harness.business.server.requests();
        EXPECT_EQ(bodyOf(requests.back()), Json::object());
        EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + token.toUtf8());
    }
}

// The code-sent notice and a failure's text appear without moving the agreement or the buttons
// below them: a click where the check box was still ticks it.
TEST_F(CancelSheetTest, TheNoticeAndTheErrorLeaveTheAgreementWhereItWas)
{
    const struct {
        const char *name;
        Reply reply;
        // A pointer to the accessor picks the label in which this case's message must appear.
        QLabel &(HomeCancelAccountSheetController::*label)() const;
    } cases[] = {
        {"code sent", Reply::json(200, envelope(Json {{"cooldown", 60}, {"ttlSeconds", 900}})),
         &HomeCancelAccountSheetController::noticeLabel},
        {"send failed", Reply::json(200, bizError(40011, "该手机号今日获取验证码次数已达上限,请明天再试或联系客服")),
         &HomeCancelAccountSheetController::errorLabel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sheet shows no message yet, so the positions measured below are those from
        // before any text appeared.
        open();
        QDialog *dialog = sheet->sheet();
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        layOut();
        // Positions are taken relative to the dialog, so a shift of any container in between shows
        // up too.
        const auto place = [&](QWidget &widget) { return QRect(widget.mapTo(dialog, QPoint()), widget.size()); };
        const QRect agreement = place(*sheet->agreeButton()), confirm = place(sheet->confirmButton());
        harness.business.server.on("POST", codePath, c.reply);
        sheet->sendCodeButton().click();
        ASSERT_TRUE(answered());
        // Were the message not showing, the unchanged positions below would prove nothing.
        ASSERT_FALSE(((*sheet).*c.label)().isHidden());
        layOut();
        EXPECT_EQ(place(*sheet->agreeButton()), agreement);
        EXPECT_EQ(place(sheet->confirmButton()), confirm);
        const QLabel &shown = ((*sheet).*c.label)();
        // For wrapped text, heightForWidth gives the height needed at the current width; a smaller
        // label would cut off lines.
        EXPECT_GE(shown.height(), shown.heightForWidth(shown.width())) << "the text is not cut";
        dialog->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/CancelSheet-") +
                            QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".png"));
    }
}

TEST_F(CancelSheetTest, FailuresShowTheirTextKeepTheFormAndReportOnlyUnexpectedCodes)
{
    struct Case {
        const char *path;
        Reply reply;
        QString shown;
        std::optional<std::int64_t> reported;
    };
    // Codes 50033 and 50004 give the expired-login text whatever the server says. Otherwise the
    // server's message is shown trimmed, and a blank one is replaced by the text of the action
    // that failed.
    const std::vector<Case> cases {
        {codePath, Reply::json(200, bizError(50033, "x")), QStringLiteral("登录状态已失效,请重新登录"), std::nullopt},
        {codePath, Reply::json(200, bizError(50201, " ")), QStringLiteral("验证码发送失败,请稍后重试"), 50201},
        {cancelPath, Reply::json(200, bizError(50004, "x")), QStringLiteral("登录状态已失效,请重新登录"), std::nullopt},
        {cancelPath, Reply::json(200, bizError(50034, " 验证码错误 ")), QStringLiteral("验证码错误"), std::nullopt},
        {cancelPath, Reply::json(200, bizError(50203, "")), QStringLiteral("注销失败,请稍后重试"), 50203},
        {cancelPath, Reply::json(200, bizError(50202, "服务繁忙")), QStringLiteral("服务繁忙"), 50202},
        // A lost connection: the sheet's own words, never the transport's, and no report.
        {codePath, Reply {.drop = true}, QStringLiteral("验证码发送失败,请稍后重试"), std::nullopt},
        {cancelPath, Reply {.drop = true}, QStringLiteral("网络错误,请稍后重试"), std::nullopt},
    };
    for (const Case &c : cases) {
        harness.business.server.on("POST", c.path, c.reply);
        type(QStringLiteral("123456"));
        agree(true);
        // Wrapping one side in a QByteArray compares the characters; two plain pointers would
        // compare addresses.
        if (QByteArray(c.path) == codePath)
            sheet->sendCodeButton().click();
        else
            sheet->confirmButton().click();
        ASSERT_TRUE(answered());
        EXPECT_EQ(sheet->errorLabel().text(), c.shown);
        EXPECT_FALSE(sheet->errorLabel().isHidden());
        EXPECT_EQ(sheet->codeBox().field().text(), QStringLiteral("123456"));
        EXPECT_TRUE(sheet->agreeButton()->isChecked());
        EXPECT_EQ(sheet->confirmButton().label(), QStringLiteral("确认注销"));
        EXPECT_TRUE(sheet->confirmButton().isEnabled());
        EXPECT_TRUE(sheet->sheet()->isVisible());
    }
    EXPECT_EQ(harness.account.token(), QStringLiteral("tok-a")); // an expired login stays stored
    // Blank messages of one page fold into one event.
    std::set<std::pair<std::int64_t, std::string>> seen;
    for (const Json &event : harness.reports()) {
        EXPECT_EQ(event["category"], "auth");
        EXPECT_EQ(event["page"], "meeting_cancel_account");
        seen.insert({event["context"]["code"].get<std::int64_t>(), event["context"]["op"].get<std::string>()});
    }
    // 50203 is absent although its row names a report: its message is blank like that of 50201, so
    // it folds into that earlier event.
    EXPECT_EQ(seen, (std::set<std::pair<std::int64_t, std::string>> {{50201, "send_code"}, {50202, "cancel_account"}}));
}

TEST_F(CancelSheetTest, ASuccessClosesTheSheetBeforeClearingTheAccountAndCallingBack)
{
    // The code is typed below in full-width digits, and the request must carry it as plain
    // "123456".
    harness.business.server.on("POST", cancelPath, Reply::json(200, envelope(Json {{"cancelledMeetings", 2}})));
    type(QStringLiteral("１２３４５６"));
    agree(true);
    sheet->confirmButton().click();
    EXPECT_EQ(sheet->confirmButton().label(), QStringLiteral("正在注销…"));
    ASSERT_TRUE(answered());
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].first.isEmpty());
    EXPECT_FALSE(completions[0].second);
    EXPECT_TRUE(harness.account.phone().isEmpty());
    const auto requests = harness.business.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(bodyOf(requests[0]), (Json {{"code", "123456"}, {"confirm", true}}));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-a");
}

TEST_F(CancelSheetTest, ACancellationStillCompletesAfterTheSheetWasClosedAndReleased)
{
    // The reply is held back for 200 ms, so the sheet is closed and released while the request is
    // still under way.
    harness.business.server.on(
        "POST", cancelPath,
        {200, {}, QByteArray::fromStdString(envelope(Json::object()).dump()), std::chrono::milliseconds(200)});
    type(QStringLiteral("123456"));
    agree(true);
    sheet->confirmButton().click();
    sheet->cancelButton().click(); // closes the sheet only
    EXPECT_FALSE(sheet->sheet()->isVisible());
    std::weak_ptr<HomeCancelAccountSheetController> weak = sheet;
    bool completed = false;
    // The fixture's own callback reads the `sheet` member, which is null after the reset below, so
    // it has to be replaced first.
    sheet->onCompleted = [&] { completed = true; };
    sheet.reset(); // the owner lets go; the request keeps it
    EXPECT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_TRUE(harness.account.token().isEmpty());
    // The controller must also go away once its request is over. This is waited for separately
    // because the callback may run while the request still holds its reference.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

} // namespace

namespace {

using namespace qv::test;

TEST(CancelSheetParentTest, ARequestOutlivingTheSheetsParentStillAppliesItsOutcome)
{
    struct Case {
        qv::json::Json answer;
        bool completed;
    };
    // One round succeeds and one is refused, so both ways of finishing are run without the
    // widgets.
    for (const Case &c : {Case {envelope(qv::json::Json::object()), true}, Case {bizError(50301, "忙"), false}}) {
        AccountHarness harness;
        harness.account.save(QStringLiteral("tok-p"), QStringLiteral("13800000000"), QString());
        auto parent = std::make_unique<QWidget>();
        parent->show();
        auto sheet =
            HomeCancelAccountSheetController::create(QString(), QStringLiteral("13800000000"), harness.services());
        bool completed = false;
        sheet->onCompleted = [&] { completed = true; };
        sheet->present(parent.get());
        harness.business.server.on(
            "POST", "/api/v1/meeting/auth/cancel",
            {200, {}, QByteArray::fromStdString(c.answer.dump()), std::chrono::milliseconds(200)});
        sheet->codeBox().field().setText(QStringLiteral("123456"));
        sheet->agreeButton()->click();
        sheet->confirmButton().click();
        // If no request had started, the wait below would end at once and the test would not cover
        // what it is meant to.
        ASSERT_TRUE(sheet->busy());
        parent.reset(); // the sheet goes with it
        // Qt deletes child widgets with their parent, so from here on the test asks only the
        // controller, which its shared pointer keeps alive.
        EXPECT_TRUE(waitUntil([&] { return !sheet->busy(); }));
        EXPECT_EQ(completed, c.completed);
        EXPECT_EQ(harness.account.token().isEmpty(), c.completed);
    }
}

} // namespace
