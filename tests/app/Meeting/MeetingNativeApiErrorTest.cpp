/*
 * Checks how one ApiError turns into user-facing text in different places: its own message, the
 * login wording, the meeting wording, and the text for a failed room operation. The same error is
 * passed through the mappings side by side, because a code may have a fixed wording in one place
 * and keep the server's words in another. A last test covers which errors demand a new login, a
 * decision made from the code and not from the text.
 */
#include "app/Meeting/MeetingNativeApiError.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using MeetingNative::ApiError;

TEST(MeetingNativeApiErrorTest, TheThreeMappings)
{
    // The login and meeting mappings use this when an error has no text and its code has no
    // wording there. Only an empty text counts as missing; the row with two spaces is passed on as
    // it is.
    const QString generic = QStringLiteral("操作失败,请稍后重试");
    // Unlike all the fixed wordings, so a row shows at once whether the server's words survive a
    // mapping.
    const QString server = QStringLiteral("服务端说明");
    // The first text column never replaces what the server said. 12345 stands for a code without
    // special wording. 50035 has a login wording that applies only when the server is silent,
    // while the meeting wording of 50013 replaces the server's text even when there is one.
    const struct {
        ApiError error;
        QString message;
        QString login;
        QString meeting;
    } cases[] = {
        {ApiError::classConference(), QStringLiteral("这是一节课,请进入课堂"), QStringLiteral("这是一节课,请进入课堂"),
         QStringLiteral("这是一节课,请进入课堂")},
        {ApiError::message(QString()), QString(), generic, generic},
        {ApiError::message(QStringLiteral("  ")), QStringLiteral("  "), QStringLiteral("  "), QStringLiteral("  ")},
        {ApiError::biz(12345, server), server, server, server},
        {ApiError::biz(12345, QString()), QString(), generic, generic},
        {ApiError::biz(50035, server), server, server, server},
        {ApiError::biz(50035, QString()), QString(), QStringLiteral("请求过于频繁,请稍后再试"), generic},
        {ApiError::biz(50013, server), server, server, QStringLiteral("会议时间或时长不合法,请调整后重试")},
        {ApiError::biz(50013, QString()), QString(), generic, QStringLiteral("会议时间或时长不合法,请调整后重试")},
        {ApiError::biz(50040, server), server, server, QStringLiteral("当前账号未开通建会权限，请联系管理员")},
        {ApiError::biz(50004, server), server, QStringLiteral("该账号已停用,请联系管理员"),
         QStringLiteral("会议登录已失效,请重新登录")},
        {ApiError::biz(50005, server), server, QStringLiteral("登录已失效,请重新登录"),
         QStringLiteral("会议登录已失效,请重新登录")},
        {ApiError::biz(50033, QStringLiteral("请先登录后再加入会议")), QStringLiteral("请先登录后再加入会议"),
         QStringLiteral("登录已失效,请重新登录"), QStringLiteral("会议登录已失效,请重新登录")},
        {ApiError::biz(50003, server), server, QStringLiteral("手机号或密码不正确"), server},
        {ApiError::biz(50015, server), server, QStringLiteral("手机号格式不正确"), server},
        {ApiError::biz(50034, server), server, QStringLiteral("验证码错误或已过期"), server},
        {ApiError::biz(50036, server), server, QStringLiteral("短信服务未配置,请联系管理员"), server},
        {ApiError::biz(50037, server), server, QStringLiteral("验证码发送失败,请稍后重试"), server},
        {ApiError::biz(50038, server), server, QStringLiteral("验证码错误次数过多,请稍后重试"), server},
        {ApiError::biz(50039, server), server, QStringLiteral("该手机号还没有注册"), server},
        {ApiError::biz(50021, server), server, server, QStringLiteral("会议服务未开启,请联系管理员")},
        {ApiError::biz(50025, server), server, server, QStringLiteral("预约时长超出上限,请缩短后重试")},
        {ApiError::transport({"HttpClient", 2, "Connection refused"}),
         QStringLiteral("无法连接会议服务:Connection refused"), QStringLiteral("无法连接会议服务:Connection refused"),
         QStringLiteral("无法连接会议服务:Connection refused")},
    };
    for (const auto &c : cases) {
        // Kind and code identify the failing row, since errors without text would otherwise look
        // alike.
        const std::string label = std::to_string(int(c.error.kind)) + "/" + std::to_string(c.error.code);
        EXPECT_EQ(c.error.messageText(), c.message) << label;
        EXPECT_EQ(MeetingNative::loginErrorText(c.error), c.login) << label;
        EXPECT_EQ(MeetingNative::errorText(c.error), c.meeting) << label;
    }
}

// A room operation's failure: the fallback stands only where neither the server nor the client
// said anything.
TEST(MeetingNativeApiErrorTest, AFailureTextFallsBackOnlyWhereNothingWasSaid)
{
    // An empty string and no value mean different things here. A business error without text
    // yields the empty string and does not take the fallback, whereas an empty plain message and
    // the class conference error do.
    const struct {
        ApiError error;
        std::optional<QString> shown; // none: the operation's own fallback
    } cases[] = {
        {ApiError::biz(12345, QStringLiteral("服务端说明")), QStringLiteral("服务端说明")},
        {ApiError::biz(12345, QString()), QString()},
        {ApiError::transport({"HttpClient", 2, "Connection refused"}),
         QStringLiteral("无法连接会议服务:Connection refused")},
        {ApiError::message(QStringLiteral("会议服务响应异常(HTTP 502)")), QStringLiteral("会议服务响应异常(HTTP 502)")},
        {ApiError::message(QString()), std::nullopt},
        {ApiError::classConference(), std::nullopt},
    };
    // The fallbacks of mute all and open all, of the media policy and of a member action.
    for (const char *own : {"麦克风设置失败,请重试", "设置失败,请重试", "操作失败,请稍后重试"})
        for (const auto &c : cases)
            EXPECT_EQ(c.error.failureText(QString::fromUtf8(own)), c.shown.value_or(QString::fromUtf8(own)))
                << int(c.error.kind) << " " << c.error.text.toStdString();
}

TEST(MeetingNativeApiErrorTest, RequiresLoginForTheExpiredLoginCodes)
{
    // For these same three codes the meeting wording asks the user to log in again, so the flag
    // and the text must stay in step.
    for (std::int64_t code : {50004, 50005, 50033})
        EXPECT_TRUE(ApiError::biz(code, QString()).requiresLogin()) << code;
    // 50034 lies right beside 50033 but concerns a wrong verification code, so the check cannot be
    // a range.
    EXPECT_FALSE(ApiError::biz(50034, QString()).requiresLogin());
    // The digits of a login code inside a plain message must not count, because this error carries
    // them only as text.
    EXPECT_FALSE(ApiError::message(QStringLiteral("50033")).requiresLogin());
    EXPECT_FALSE(ApiError::classConference().requiresLogin());
}

} // namespace
