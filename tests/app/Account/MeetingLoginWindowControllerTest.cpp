/*
 * Runs the phone-and-code login window against a scripted server, a clock advanced by hand and a
 * recorded error log. open() replaces the window, fill() sets the form, a click sends a request
 * and answered() waits until the window is no longer busy; then the labels, the account and the
 * reports are compared. A window's end is seen through two records, successes from onSuccess and
 * noLogin from the closedWithoutLogin signal. Much of the work is to show that a way out yields
 * one of them, once, even when the answer comes after the window has gone.
 */
#include "app/Account/MeetingLoginWindowController.h"

#include "app/Account/HomeAccountInput.h"
#include "app/Account/HomeAgreeRow.h"
#include "app/Account/HomeAltMethod.h"
#include "app/Account/HomeCircleIconButton.h"
#include "app/Account/HomeInputBox.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "tests/app/Account/AccountHarness.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using namespace qv::test;
using Json = qv::json::Json;
using Reply = HttpFixture::Reply;

// Runs the layouts that are due, the nested ones included.
void layOut()
{
    // Laying out one level can post a new request for the level around it, so a single pass may
    // leave old sizes behind.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

constexpr const char *codePath = "/api/v1/meeting/auth/login/code";
constexpr const char *verifyPath = "/api/v1/meeting/auth/login/code/verify";

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override { open(false); }
    // Replaces the window, which gives each table row clean labels and a new cooldown. The spy
    // watches one controller object and is made anew with it, before the window shows. The
    // account, the server's request list and `successes` live on from one window to the next.
    void open(bool required)
    {
        login = MeetingLoginWindowController::create(QString(), required, harness.services());
        noLogin = std::make_unique<QSignalSpy>(login.get(), &MeetingLoginWindowController::closedWithoutLogin);
        // Notes the token as it stands during the callback, so an entry with the new token proves
        // that the account was stored first.
        login->onSuccess = [this] { successes.push_back(harness.account.token()); };
        login->showWindow();
    }
    void fill(const QString &phone = QStringLiteral("13800000000"), const QString &code = QStringLiteral("123456"),
              bool agree = true)
    {
        login->phoneBox().field().setText(phone);
        login->codeBox().field().setText(code);
        // A tap flips the row, so it is tapped only when its state differs from the wanted one;
        // that makes fill() repeatable.
        if (agree != login->agreeRow().isOn())
            login->agreeRow().tap(QPointF(1, 1));
    }
    static Json authData(const std::string &token = "tok-1")
    {
        return {{"token", token},
                {"user", {{"id", 7}, {"phone", "13800000000"}, {"displayName", "王小明"}}},
                {"registered", true}};
    }
    // Logs in with a verify answer that takes `delay` of real time.
    void submitWith(Reply reply)
    {
        harness.business.server.on("POST", verifyPath, reply);
        fill();
        login->loginButton().click();
        // ASSERT leaves this helper, not the calling test. Without busy() the caller would not be
        // testing an answer still on its way.
        ASSERT_TRUE(login->busy());
    }
    bool answered()
    {
        return waitUntil([&] { return !login->busy(); });
    }

    // Declared first and so destroyed last, after the controller that was given its services.
    AccountHarness harness;
    std::shared_ptr<MeetingLoginWindowController> login;
    std::unique_ptr<QSignalSpy> noLogin;
    std::vector<QString> successes;
};

TEST(HomeAccountInputTest, OnlyDecimalDigitsCountAndAreSentAsAscii)
{
    struct Case {
        QString text;
        std::optional<QString> phone;
    };
    // Space around the number is dropped, space inside it is not. The first digit must be an ASCII
    // 1; the others may be decimal digits of other scripts and come out as ASCII. Apart from the
    // ten-digit one, the refused texts have eleven characters, so it is the kind of character and
    // not the length that refuses them.
    const std::vector<Case> cases {
        {QStringLiteral(" 13800000000\n"), QStringLiteral("13800000000")},
        {QStringLiteral("1３８００００００００"), QStringLiteral("13800000000")}, // full-width after an ASCII 1
        {QStringLiteral("1٣٨٠٠٠٠٠٠٠٠"), QStringLiteral("13800000000")},           // Arabic-Indic digits
        {QStringLiteral("１3800000000"), std::nullopt},                           // full-width first digit
        {QStringLiteral("23800000000"), std::nullopt},
        {QStringLiteral("1380000000"), std::nullopt},
        {QStringLiteral("138000000一二"), std::nullopt}, // numeric ideographs
        {QStringLiteral("1380000000½"), std::nullopt},   // a fraction
        {QStringLiteral("1380000000Ⅻ"), std::nullopt},   // a Roman numeral
        {QStringLiteral("138000000 0"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HomeAccountInput::phone(c.text), c.phone) << c.text.toStdString();

    EXPECT_EQ(HomeAccountInput::code(QStringLiteral("１２３４５６")), QStringLiteral("123456"));
    // Each of these digits takes two UTF-16 units, so a count by QChar would see twelve; six are
    // expected.
    EXPECT_EQ(HomeAccountInput::code(QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔")), QStringLiteral("123456")); // beyond the BMP
    EXPECT_EQ(HomeAccountInput::code(QStringLiteral("12345")), std::nullopt);
    EXPECT_EQ(HomeAccountInput::code(QStringLiteral("12345a")), std::nullopt);
    EXPECT_EQ(HomeAccountInput::code(QStringLiteral("一二三四五六")), std::nullopt);
}

TEST_F(LoginWindowTest, ButtonsFollowThePhoneTheCodeTheAgreementAndTheRequest)
{
    EXPECT_TRUE(login->clearPhone().isHidden()); // no stored phone
    struct Case {
        QString phone, code;
        bool agree, send, submit;
    };
    // The send button follows the phone alone, the login button needs phone, code and agreement
    // together. Circled numbers are not decimal digits, so the last row lacks a code as much as
    // the one with five.
    const std::vector<Case> cases {
        {QStringLiteral("13800000000"), QStringLiteral("123456"), true, true, true},
        {QStringLiteral("13800000000"), QStringLiteral("123456"), false, true, false},
        {QStringLiteral("23800000000"), QStringLiteral("123456"), true, false, false},
        {QStringLiteral("13800000000"), QStringLiteral("12345"), true, true, false},
        {QStringLiteral("13800000000"), QStringLiteral("①②③④⑤⑥"), true, true, false},
    };
    for (const Case &c : cases) {
        fill(c.phone, c.code, c.agree);
        EXPECT_EQ(login->sendCodeButton().isEnabled(), c.send) << c.phone.toStdString() << " " << c.code.toStdString();
        EXPECT_EQ(login->loginButton().isEnabled(), c.submit) << c.phone.toStdString() << " " << c.code.toStdString();
    }
    EXPECT_FALSE(login->clearPhone().isHidden());

    // A code on its way disables the login button though the form is complete.
    harness.business.server.on("POST", codePath, {200, {}, {}, std::chrono::milliseconds(300)});
    fill();
    login->sendCodeButton().click();
    EXPECT_EQ(login->sendCodeButton().label(), QStringLiteral("发送中…"));
    EXPECT_FALSE(login->loginButton().isEnabled());
    EXPECT_TRUE(answered());
}

TEST_F(LoginWindowTest, SendsTheCodeRequestWithoutTokenAndCountsTheCooldownDown)
{
    // A stored token makes the check at the end count: the code request must go without it though
    // there is one to send.
    harness.account.save(QStringLiteral("old-token"), QStringLiteral("13900000000"), QString());
    struct Case {
        Json data;
        std::int64_t seconds;
    };
    // Zero, a negative number and a missing cooldown fall back to 60 s; a numeric string is read
    // as its number. The notice speaks of 15 minutes in every row, also where the answer has no
    // ttlSeconds.
    const std::vector<Case> cases {
        {Json {{"cooldown", 0}, {"ttlSeconds", 900}}, 60},
        {Json {{"cooldown", -5}}, 60},
        {Json::object(), 60},
        {Json {{"cooldown", "1"}}, 1},
        {Json {{"cooldown", 30}}, 30},
    };
    for (const Case &c : cases) {
        open(false);
        harness.business.server.on("POST", codePath, Reply::json(200, envelope(c.data)));
        fill(QStringLiteral(" 1３８００００００００ "), QString(), false);
        login->sendCodeButton().click();
        ASSERT_TRUE(answered());
        EXPECT_EQ(login->noticeLabel().text(), QStringLiteral("验证码已发送,15 分钟内有效"));
        EXPECT_FALSE(login->noticeLabel().isHidden());
        EXPECT_EQ(login->sendCodeButton().label(), QString::number(c.seconds) + QStringLiteral("s"));
        EXPECT_FALSE(login->sendCodeButton().isEnabled());
        // One second short of the cooldown: after 29 of 30 s the label reads 1s. With a cooldown
        // of 1 the clock moves by 0 and the label is already there.
        harness.business.time.advance(std::chrono::seconds(c.seconds - 1));
        EXPECT_EQ(login->sendCodeButton().label(), QStringLiteral("1s"));
        harness.business.time.advance(std::chrono::seconds(1));
        EXPECT_EQ(login->sendCodeButton().label(), QStringLiteral("获取验证码"));
        EXPECT_TRUE(login->sendCodeButton().isEnabled());
    }
    const auto requests = harness.business.server.requests();
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(bodyOf(requests.front()), (Json {{"phone", "13800000000"}}));
    for (const QByteArray &authorization : harness.authorizations())
        EXPECT_TRUE(authorization.isEmpty());
}

TEST_F(LoginWindowTest, ShowsAndReportsEachFailureAsItsTableSays)
{
    // A connection that closes before an answer: the action is not sent again, and says so.
    const QString lost = QStringLiteral("The connection closed before an answer; the request was not sent again.");
    struct Case {
        const char *path;
        Reply reply;
        QString shown;
        std::optional<Json> report; // message, exception type and context members; nothing: not reported
    };
    // Four of the codes have texts of their own, as 50037 shows by ignoring the server's "x", and
    // are not reported. 50101 shows the server's message and 50102, which has none, a general
    // text; both are reported with their code. A dropped connection is reported without a code,
    // under a message that names the failed step and ends with the client's own text. HTTP 502 and
    // an answer without a token are shown but not reported.
    const std::vector<Case> cases {
        {codePath, Reply::json(200, bizError(50035, "")), QStringLiteral("请求过于频繁,请稍后再试"), std::nullopt},
        {codePath, Reply::json(200, bizError(50037, "x")), QStringLiteral("验证码发送失败,请稍后重试"), std::nullopt},
        {codePath, Reply::json(200, bizError(50101, "短信网关异常")), QStringLiteral("短信网关异常"),
         Json {{"message", "短信网关异常"},
               {"exceptionType", "BusinessError"},
               {"context", {{"op", "send_code"}, {"code", 50101}}}}},
        {codePath, Reply::text(502, "bad gateway"), QStringLiteral("会议服务响应异常(HTTP 502)"), std::nullopt},
        {codePath, Reply {.drop = true}, QStringLiteral("验证码发送失败,请稍后重试"),
         Json {{"message", qv::json::toStd(QStringLiteral("验证码发送失败:") + lost)},
               {"exceptionType", "HttpClientError"},
               {"context", {{"op", "send_code"}}}}},
        {verifyPath, Reply::json(200, bizError(50034, "")), QStringLiteral("验证码错误或已过期"), std::nullopt},
        {verifyPath, Reply::json(200, bizError(50039, "")), QStringLiteral("该手机号还没有注册"), std::nullopt},
        {verifyPath, Reply::json(200, bizError(50102, "")), QStringLiteral("操作失败,请稍后重试"),
         Json {{"message", "操作失败,请稍后重试"},
               {"exceptionType", "BusinessError"},
               {"context", {{"op", "verify_code"}, {"code", 50102}}}}},
        {verifyPath, Reply::json(200, envelope(Json {{"user", Json::object()}})),
         QStringLiteral("会议服务响应异常(缺少登录凭证)"), std::nullopt},
        {verifyPath, Reply {.drop = true}, QStringLiteral("网络错误,请稍后重试"),
         Json {{"message", qv::json::toStd(QStringLiteral("登录失败:") + lost)},
               {"exceptionType", "HttpClientError"},
               {"context", {{"op", "verify_code"}}}}},
    };
    // All rows share one harness and its reports pile up, so the expected number is a running
    // total.
    std::size_t reported = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        open(false);
        harness.business.server.on("POST", c.path, c.reply);
        fill();
        // Compared as text: == on two char pointers would compare addresses.
        if (QByteArray(c.path) == codePath)
            login->sendCodeButton().click();
        else
            login->loginButton().click();
        ASSERT_TRUE(answered());
        EXPECT_EQ(login->errorLabel().text(), c.shown);
        EXPECT_FALSE(login->errorLabel().isHidden());
        EXPECT_TRUE(login->noticeLabel().isHidden());
        EXPECT_EQ(login->loginButton().label(), QStringLiteral("登录"));
        EXPECT_EQ(login->phoneBox().field().text(), QStringLiteral("13800000000")); // fields keep their text
        const auto reports = harness.reports();
        reported += c.report ? 1 : 0;
        ASSERT_EQ(reports.size(), reported);
        if (!c.report)
            continue;
        // Looked up by message, which differs between the reported rows, so the order of arrival
        // does not matter.
        const auto event = std::find_if(reports.begin(), reports.end(),
                                        [&](const Json &e) { return e["message"] == (*c.report)["message"]; });
        ASSERT_NE(event, reports.end());
        EXPECT_EQ((*event)["category"], "auth");
        EXPECT_EQ((*event)["page"], "meeting_login");
        EXPECT_EQ((*event)["exceptionType"], (*c.report)["exceptionType"]);
        const Json &context = (*c.report)["context"];
        // The members named in the table must match while others may be present; the code is the
        // exception, and has to be absent where the table has none.
        for (const auto &[key, value] : context.items())
            EXPECT_EQ((*event)["context"][key], value) << key;
        EXPECT_EQ((*event)["context"].contains("code"), context.contains("code"));
    }
    EXPECT_TRUE(harness.account.token().isEmpty());

    // A button press without a valid phone only shows the hint.
    login->phoneBox().field().setText(QStringLiteral("123"));
    // Called directly because the invalid phone disables the button and a click would do nothing.
    login->sendCode();
    EXPECT_EQ(login->errorLabel().text(), QStringLiteral("请输入正确的手机号"));
}

TEST_F(LoginWindowTest, StoresTheServersAccountThenCallsBackAndCloses)
{
    harness.business.server.on("POST", verifyPath, Reply::json(200, envelope(authData())));
    fill(QStringLiteral("13800000000"), QStringLiteral(" １２３４５６ "));
    login->loginButton().click();
    EXPECT_EQ(login->loginButton().label(), QStringLiteral("正在登录…"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(successes, std::vector<QString> {QStringLiteral("tok-1")}); // stored before onSuccess
    EXPECT_EQ(harness.account.displayName(), QStringLiteral("王小明"));
    EXPECT_EQ(harness.account.phone(), QStringLiteral("13800000000"));
    EXPECT_FALSE(login->window()->isVisible());
    // A login closes the window too, but that close must not count as leaving without one.
    EXPECT_EQ(noLogin->count(), 0);
    const auto requests = harness.business.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(bodyOf(requests[0]), (Json {{"phone", "13800000000"}, {"code", "123456"}}));
    EXPECT_TRUE(requests[0].header("Authorization").isEmpty());
    // The next window starts with the stored phone.
    open(false);
    EXPECT_EQ(login->phoneBox().field().text(), QStringLiteral("13800000000"));
}

TEST_F(LoginWindowTest, TheGateRefusesEveryCloseUntilTheProgramReleasesIt)
{
    QWidget parent;
    auto *content = new QWidget(&parent);
    auto *menuBar = new QMenuBar(&parent);
    parent.resize(800, 600);
    parent.show();
    // Takes the place of the window from SetUp. `noLogin` still watches that earlier controller,
    // so this one gets a spy of its own.
    login = MeetingLoginWindowController::create(QString(), true, harness.services());
    QSignalSpy gateNoLogin(login.get(), &MeetingLoginWindowController::closedWithoutLogin);
    login->presentAsSheet(&parent);
    ASSERT_TRUE(login->window()->isVisible());
    EXPECT_TRUE(login->backButton().isHidden());
    EXPECT_FALSE(login->window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The sheet blocks the parent's content, not its menu bar, nor (unlike a modal window) its frame.
    EXPECT_EQ(login->window()->windowModality(), Qt::NonModal);
    EXPECT_FALSE(content->isEnabled());
    EXPECT_TRUE(menuBar->isEnabled());
    EXPECT_TRUE(login->window()->isEnabled());

    // The close request, Escape and the back action are tried in turn, and none may hide the sheet
    // or send the signal.
    login->window()->close();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(login->window(), &escape);
    login->backTapped();
    EXPECT_TRUE(login->window()->isVisible());
    EXPECT_EQ(gateNoLogin.count(), 0);

    // The one call in this test that gets a required login off the screen. It ends without a login
    // and enables the parent's content again.
    login->systemClose();
    EXPECT_FALSE(login->window()->isVisible());
    EXPECT_EQ(gateNoLogin.count(), 1);
    EXPECT_TRUE(content->isEnabled());
}

TEST_F(LoginWindowTest, AnAnswerAfterTheSystemCloseIsDroppedAndLogged)
{
    submitWith({200, {}, QByteArray::fromStdString(envelope(authData()).dump()), std::chrono::milliseconds(300)});
    login->systemClose();
    EXPECT_EQ(noLogin->count(), 1); // at once
    // The log line marks the arrival of the answer. Without waiting for it, the checks below would
    // pass simply because nothing had come yet.
    ASSERT_TRUE(waitUntil([&] {
        return harness.errors.log().contains(QStringLiteral("login-gate: 登录结果到达时会话已被系统闸门关闭,丢弃"));
    }));
    EXPECT_TRUE(harness.account.token().isEmpty());
    EXPECT_TRUE(successes.empty());
    EXPECT_EQ(noLogin->count(), 1);
}

TEST_F(LoginWindowTest, ASheetThatGoesWithItsParentEndsWithoutLoginAndDropsTheLateAnswer)
{
    const QByteArray refused = QByteArray::fromStdString(bizError(50034, "").dump());
    const QByteArray ok = QByteArray::fromStdString(envelope(authData()).dump());
    for (const QByteArray &answer : {refused, ok}) {
        auto parent = std::make_unique<QWidget>();
        parent->show();
        login = MeetingLoginWindowController::create(QString(), true, harness.services());
        QSignalSpy ended(login.get(), &MeetingLoginWindowController::closedWithoutLogin);
        login->presentAsSheet(parent.get());
        submitWith({200, {}, answer, std::chrono::milliseconds(300)});
        // Deleting the parent deletes the sheet with it, as Qt does with children, while the
        // controller lives on in `login`. The end is signalled at this point and not when the
        // answer comes.
        parent.reset();
        EXPECT_EQ(login->window(), nullptr);
        EXPECT_EQ(ended.count(), 1);
        EXPECT_TRUE(waitUntil([&] { return !login->busy() || harness.errors.log().contains("login-gate:"); }));
        // Longer than the 300 ms delay, so a late answer has had time to store a token or signal
        // again if it were going to.
        waitUntil([] { return false; }, std::chrono::milliseconds(500)); // the answer arrives
        EXPECT_TRUE(harness.account.token().isEmpty());
        EXPECT_EQ(ended.count(), 1);
    }
}

TEST_F(LoginWindowTest, ReportsNoLoginOnceForEveryWayOut)
{
    const QByteArray ok = QByteArray::fromStdString(envelope(authData()).dump());
    const QByteArray refused = QByteArray::fromStdString(bizError(50034, "").dump());
    struct Case {
        const char *name;
        std::optional<QByteArray> inFlight; // the verify answer still on its way when the user leaves
        bool back;                          // "返回" instead of the close button
        int noLoginAtClose, noLoginAtEnd;
        bool stored;
    };
    // A user who leaves with no request open gets the signal at once. With a login on its way the
    // window hides but the outcome waits: a refusal then gives the signal, a success stores the
    // account, calls onSuccess and gives none. That differs from systemClose(), which signals at
    // once and drops the answer.
    const std::vector<Case> cases {
        {"close, no request", std::nullopt, false, 1, 1, false},
        {"back, no request", std::nullopt, true, 1, 1, false},
        {"close, request fails later", refused, false, 0, 1, false},
        {"back, request succeeds later", ok, true, 0, 0, true},
    };
    for (const Case &c : cases) {
        // open() keeps the account and the successes, so what a previous row stored has to be
        // cleared.
        harness.account.clear();
        successes.clear();
        open(false);
        if (c.inFlight)
            submitWith({200, {}, *c.inFlight, std::chrono::milliseconds(300)});
        if (c.back)
            login->backButton().click();
        else
            login->window()->close();
        EXPECT_FALSE(login->window()->isVisible()) << c.name;
        EXPECT_EQ(noLogin->count(), c.noLoginAtClose) << c.name;
        EXPECT_TRUE(answered());
        // answered() returns once busy() has fallen; the pause leaves room for a wrong second
        // signal to show up.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(noLogin->count(), c.noLoginAtEnd) << c.name;
        EXPECT_EQ(!harness.account.token().isEmpty(), c.stored) << c.name;
        EXPECT_EQ(successes.size(), c.stored ? 1u : 0u) << c.name;
        // A later system close reports nothing more.
        login->systemClose();
        EXPECT_EQ(noLogin->count(), c.noLoginAtEnd) << c.name;
    }
}

TEST_F(LoginWindowTest, TheGearMenuAndTheSupportTileReachTheirSeams)
{
    const auto menu = login->gearMenu();
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    ASSERT_EQ(titles.size(), 5);
    EXPECT_EQ(titles.mid(0, 4), (QStringList {"隐私政策", "关于青岚书苑", "检查更新", "-"}));
    // The version entry is there to be read: it is checked by its start alone, whatever the
    // number, and cannot be chosen.
    EXPECT_TRUE(titles[4].startsWith(QStringLiteral("版本 ")));
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
    menu->actions()[2]->trigger();
    EXPECT_EQ(harness.updater.checks, 1);

    login->supportTile().onTap();
    ASSERT_EQ(harness.contact.calls.size(), 1u);
    EXPECT_EQ(harness.contact.calls[0].title, QStringLiteral("客服"));
    // The note on who may start a meeting goes with a refused booking, not with a support request
    // from the login window.
    EXPECT_FALSE(harness.contact.calls[0].includePermissionHint);
    EXPECT_EQ(harness.contact.calls[0].over, login->window());
}

// A sent code's notice or a failure's text appears without moving the form or giving the window
// a scroll bar that narrows it: a click where the agree row was still lands on it.
TEST_F(LoginWindowTest, TheNoticeAndTheErrorLeaveTheFormWhereItWas)
{
    const struct {
        const char *name;
        Reply reply;
        QLabel &(MeetingLoginWindowController::*label)() const;
    } cases[] = {
        {"code sent", Reply::json(200, envelope(Json {{"cooldown", 60}})), &MeetingLoginWindowController::noticeLabel},
        {"send failed", Reply::json(200, bizError(40011, "该手机号今日获取验证码次数已达上限,请明天再试或联系客服")),
         &MeetingLoginWindowController::errorLabel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(false);
        QDialog *window = login->window();
        // A fixed size and settled layouts give a start to compare with; without layOut() the
        // first rectangles could be provisional.
        window->resize(460, 700);
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
        layOut();
        auto *scroll = window->findChild<QScrollArea *>();
        ASSERT_TRUE(scroll);
        // In window coordinates, so content that moves inside the scroll area shows up as a
        // change.
        const auto place = [&](QWidget &widget) { return QRect(widget.mapTo(window, QPoint()), widget.size()); };
        const QRect agree = place(login->agreeRow()), button = place(login->loginButton());
        const int viewportWidth = scroll->viewport()->width();
        harness.business.server.on("POST", codePath, c.reply);
        fill(QStringLiteral("13800000000"), QString(), false);
        login->sendCodeButton().click();
        ASSERT_TRUE(answered());
        ASSERT_FALSE(((*login).*c.label)().isHidden());
        // Showing the label may have posted a layout request. Run it now, or the old rectangles
        // would still be there and match.
        layOut();
        EXPECT_EQ(place(login->agreeRow()), agree);
        EXPECT_EQ(place(login->loginButton()), button);
        EXPECT_EQ(scroll->viewport()->width(), viewportWidth) << "no scroll bar takes the form's room";
        window->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/LoginWindow-") +
                            QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".png"));
    }
}

} // namespace
