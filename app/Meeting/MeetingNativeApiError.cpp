/*
 * Turns an ApiError into the Chinese text shown to the user and decides whether the error calls
 * for a new login. Login and meeting errors share one mapping routine and differ only in their
 * code table, so the same code can read differently in each. A code missing from the table falls
 * back to the error's own text, then to a generic sentence.
 */
#include "app/Meeting/MeetingNativeApiError.h"

#include <optional>

namespace MeetingNative {
namespace {

const char *const kClassConferenceText = "这是一节课,请进入课堂";
const char *const kGenericFailure = "操作失败,请稍后重试";

QString orGeneric(const QString &text)
{
    return text.isEmpty() ? QString::fromUtf8(kGenericFailure) : text;
}

std::optional<QString> loginText(std::int64_t code, const QString &serverMessage)
{
    switch (code) {
    case 50003:
        return QStringLiteral("手机号或密码不正确");
    case 50004:
        return QStringLiteral("该账号已停用,请联系管理员");
    case 50005:
    case 50033:
        return QStringLiteral("登录已失效,请重新登录");
    case 50015:
        return QStringLiteral("手机号格式不正确");
    case 50034:
        return QStringLiteral("验证码错误或已过期");
    case 50035:
        // The only code here whose server text wins; the fixed sentence covers an empty one.
        return serverMessage.isEmpty() ? QStringLiteral("请求过于频繁,请稍后再试") : serverMessage;
    case 50036:
        return QStringLiteral("短信服务未配置,请联系管理员");
    case 50037:
        return QStringLiteral("验证码发送失败,请稍后重试");
    case 50038:
        return QStringLiteral("验证码错误次数过多,请稍后重试");
    case 50039:
        return QStringLiteral("该手机号还没有注册");
    default:
        return std::nullopt;
    }
}

std::optional<QString> meetingText(std::int64_t code)
{
    switch (code) {
    case 50004:
    case 50005:
    case 50033:
        return QStringLiteral("会议登录已失效,请重新登录");
    case 50013:
        return QStringLiteral("会议时间或时长不合法,请调整后重试");
    case 50021:
        return QStringLiteral("会议服务未开启,请联系管理员");
    case 50025:
        return QStringLiteral("预约时长超出上限,请缩短后重试");
    case 50040:
        return QStringLiteral("当前账号未开通建会权限，请联系管理员");
    default:
        return std::nullopt;
    }
}

// Both mappings: the class text, a fixed text chosen by code, else the plain text or the generic one.
template <class Table> QString mapped(const ApiError &error, Table table)
{
    if (error.kind == ApiError::Kind::classConference)
        return QString::fromUtf8(kClassConferenceText);
    // Codes count only for biz errors. For example, biz 50013 gets a fixed text from the meeting
    // table, but the login table lacks it and error.text is shown.
    if (error.kind == ApiError::Kind::biz)
        if (auto fixed = table(error.code, error.text))
            return *fixed;
    return orGeneric(error.text);
}

} // namespace

QString ApiError::messageText() const
{
    return kind == Kind::classConference ? QString::fromUtf8(kClassConferenceText) : text;
}

QString ApiError::failureText(const QString &fallback) const
{
    // An empty text is returned as is for biz and transport; only the message kind swaps it for
    // the fallback. A class conference always gets the fallback.
    if (kind == Kind::biz || kind == Kind::transport || (kind == Kind::message && !text.isEmpty()))
        return text;
    return fallback;
}

bool ApiError::requiresLogin() const
{
    // Keep these codes in step with the group in meetingText that asks for a new login.
    return kind == Kind::biz && (code == 50004 || code == 50005 || code == 50033);
}

QString loginErrorText(const ApiError &error)
{
    return mapped(error, loginText);
}

QString errorText(const ApiError &error)
{
    return mapped(error, [](std::int64_t code, const QString &) { return meetingText(code); });
}

} // namespace MeetingNative
