/*
 * Handles login, profile and cancellation over accounts held in memory. Login and cancellation
 * share one pattern: issue stores a code under the phone, and redeem accepts it once within its
 * lifetime. A verified login code becomes a token, which accountOf later resolves from the
 * Authorization header to a copy of the account. Cancelling hides an account instead of removing
 * it, since both byPhone and byId check cancelled_.
 */
#include "tools/devserver/DemoAccounts.h"

#include "tools/devserver/DevServer.h"
#include "tools/devserver/Envelope.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace qv::devserver {
namespace {

constexpr std::int64_t kCooldownSeconds = 60;
constexpr std::int64_t kCodeLifetimeSeconds = 300;

QString memberText(const json::Json &object, const char *key)
{
    return json::qstring(object, key).value_or(QString());
}

// Built as text so that leading zeros survive: "004217" stays six characters. The bound of 10 is
// exclusive, giving digits 0 to 9.
QString randomDigits(int count)
{
    QString digits;
    for (int i = 0; i < count; ++i)
        digits += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return digits;
}

} // namespace

DemoAccounts::DemoAccounts(Clock &clock)
    : clock_(clock)
{}

net::HttpServerResponse DemoAccounts::loginExpired()
{
    return failure(401, 50005, "登录已失效,请重新登录");
}

demo::Account *DemoAccounts::byPhone(const QString &phone)
{
    for (demo::Account &account : accounts_)
        if (account.phone == phone)
            return cancelled_.contains(account.id) ? nullptr : &account;
    return nullptr;
}

const demo::Account *DemoAccounts::byId(std::int64_t id) const
{
    for (const demo::Account &account : accounts_)
        if (account.id == id)
            return cancelled_.contains(id) ? nullptr : &account;
    return nullptr;
}

demo::Account *DemoAccounts::byId(std::int64_t id)
{
    // as_const picks the const overload; without it this method would call itself. Casting the
    // const away is allowed because accounts_ is not const in a non-const method.
    return const_cast<demo::Account *>(std::as_const(*this).byId(id));
}

std::optional<demo::Account> DemoAccounts::accountOf(const net::HttpServerRequest &request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    // 7 is the length of "Bearer ", including the space.
    return accountOfToken(QString::fromUtf8(authorization.mid(7)));
}

std::optional<demo::Account> DemoAccounts::accountOfToken(const QString &token) const
{
    const auto found = tokens_.find(token);
    // The token's account goes through byId, so a token of a cancelled account resolves to nothing
    // even while it is in the map.
    const demo::Account *account = found == tokens_.end() ? nullptr : byId(found->second);
    return account ? std::optional(*account) : std::nullopt;
}

std::optional<net::HttpServerResponse> DemoAccounts::issue(std::map<QString, Code> &codes, const QString &key,
                                                           const char *purpose)
{
    const std::int64_t now = clock_.nowMs();
    // A code sent at 0 ms blocks a new one up to 59999 ms; at 60000 ms the request passes. A
    // refusal leaves the stored code and its time as they were.
    if (const auto it = codes.find(key); it != codes.end() && now - it->second.sentAtMs < kCooldownSeconds * 1000)
        return failure(429, 50035, "请求过于频繁,请稍后再试");
    // Overwrites the previous code, which stops working even if its 300 seconds are not over.
    codes[key] = {randomDigits(6), now};
    DevServer::log(QStringLiteral("%1 code for %2: %3").arg(QLatin1String(purpose), key, codes[key].code));
    return std::nullopt;
}

bool DemoAccounts::redeem(std::map<QString, Code> &codes, const QString &key, const QString &code)
{
    const auto it = codes.find(key);
    // A code is still accepted at exactly 300000 ms. A wrong guess or a late one does not erase
    // the entry, so the cooldown in issue still sees it.
    if (it == codes.end() || it->second.code != code ||
        clock_.nowMs() - it->second.sentAtMs > kCodeLifetimeSeconds * 1000)
        return false;
    codes.erase(it);
    return true;
}

net::HttpServerResponse DemoAccounts::sendLoginCode(const net::HttpServerRequest &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    const QString phone = memberText(*body, "phone");
    static const QRegularExpression mobile(QStringLiteral("^1[3-9][0-9]{9}$"));
    if (!mobile.match(phone).hasMatch())
        return failure(400, 50015, "手机号格式不正确");
    // Checked before issue, so an unregistered phone gets no code and starts no cooldown.
    if (!byPhone(phone))
        return failure(404, 50039, "该手机号还没有注册");
    if (auto refused = issue(loginCodes_, phone, "login"))
        return *refused;
    return envelope({{"cooldown", kCooldownSeconds}, {"ttlSeconds", kCodeLifetimeSeconds}});
}

net::HttpServerResponse DemoAccounts::verifyLoginCode(const net::HttpServerRequest &request)
{
    const auto body = bodyObject(request);
    if (!body)
        return badRequest();
    const QString phone = memberText(*body, "phone");
    const demo::Account *account = byPhone(phone);
    // An unknown phone and a wrong code get the same answer.
    if (!account || !redeem(loginCodes_, phone, memberText(*body, "code")))
        return failure(400, 50034, "验证码错误或已过期");
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    // Earlier tokens of the account stay valid, so several devices can be logged in at once.
    tokens_[token] = account->id;
    return envelope({{"token", token.toStdString()}, {"registered", true}, {"user", account->toJson()}});
}

net::HttpServerResponse DemoAccounts::currentUser(const net::HttpServerRequest &request) const
{
    const auto account = accountOf(request);
    return account ? envelope(account->toJson()) : loginExpired();
}

net::HttpServerResponse DemoAccounts::updateProfile(const net::HttpServerRequest &request)
{
    const auto caller = accountOf(request);
    if (!caller)
        return loginExpired();
    // accountOf returned a copy, so the change must go to the stored account. byId cannot give
    // null here, because accountOf has just found the same id through it.
    demo::Account &account = *byId(caller->id);
    const auto body = bodyObject(request);
    const QString name = body ? memberText(*body, "displayName").trimmed() : QString();
    // Measured after trimming, so a name of spaces is refused. size() counts UTF-16 units: a
    // character outside the basic plane, such as many emoji, counts as two.
    if (name.isEmpty() || name.size() > 20)
        return failure(400, 40001, "昵称需为 1 到 20 个字");
    account.displayName = name;
    return envelope(account.toJson());
}

net::HttpServerResponse DemoAccounts::sendCancelCode(const net::HttpServerRequest &request)
{
    const auto account = accountOf(request);
    if (!account)
        return loginExpired();
    // Cancel codes have their own map, so a login code cannot confirm a cancellation and the two
    // cooldowns run separately.
    if (auto refused = issue(cancelCodes_, account->phone, "cancel"))
        return *refused;
    return envelope({{"cooldown", kCooldownSeconds}, {"ttlSeconds", kCodeLifetimeSeconds}});
}

net::HttpServerResponse DemoAccounts::cancel(const net::HttpServerRequest &request, std::int64_t cancelledMeetings)
{
    const auto account = accountOf(request);
    if (!account)
        return loginExpired();
    const auto body = bodyObject(request);
    // Tested before redeem, so a request without the confirmation does not use up the code. A
    // missing "confirm" is refused like false.
    if (!body || json::boolean(*body, "confirm") != true)
        return badRequest();
    if (!redeem(cancelCodes_, account->phone, memberText(*body, "code")))
        return failure(400, 50034, "验证码错误或已过期");
    cancelled_.insert(account->id);
    // Logs the account out everywhere; the one making this request loses its token too.
    std::erase_if(tokens_, [&](const auto &entry) { return entry.second == account->id; });
    // The count is passed in by the caller and only echoed; no meeting is touched here.
    return envelope({{"cancelledMeetings", cancelledMeetings}});
}

} // namespace qv::devserver
