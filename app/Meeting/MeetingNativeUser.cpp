/*
 * Reads the account and the login answer from JSON; only a missing token makes a login answer
 * fail.
 */
#include "app/Meeting/MeetingNativeUser.h"

namespace MeetingNative {

User User::parse(const Json &object)
{
    const Members m {object};
    return {m.int64("id"), m.text("phone"), m.text("displayName"), m.text("status"), m.boolean("canCreate", false)};
}

qv::Result<AuthResult, ApiError> AuthResult::parse(const Json &object)
{
    AuthResult result;
    const Members m {object};
    result.token = m.text("token");
    if (result.token.isEmpty())
        return ApiError::message(QStringLiteral("会议服务响应异常(缺少登录凭证)"));
    const Json &user = m["user"];
    // Without a user object the login still succeeds, with a default user whose id is 0.
    if (user.is_object())
        result.user = User::parse(user);
    result.registered = m.boolean("registered", false);
    return result;
}

} // namespace MeetingNative
