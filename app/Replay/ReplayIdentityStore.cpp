#include "app/Replay/ReplayIdentityStore.h"

#include "app/Meeting/MeetingNativeReaders.h"
#include "platform/base/Clock.h"
#include "platform/base/CredentialStore.h"
#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"

#include <algorithm>

namespace {

using qv::json::Json;

const QString kListKey = QLatin1String(ReplayIdentityStore::kListKey);
const QString kRecentKey = QLatin1String(ReplayIdentityStore::kRecentKey);

// Every key is required with its type; one element that lacks one spoils the whole list.
std::optional<std::vector<ReplayIdentity>> decode(const QByteArray &bytes)
{
    const auto parsed = qv::json::parse(bytes);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<ReplayIdentity> identities;
    for (const Json &element : *parsed) {
        const auto userId = qv::json::qstring(element, "userId");
        const auto role = qv::json::qstring(element, "role");
        const auto token = qv::json::qstring(element, "token");
        const auto name = qv::json::qstring(element, "name");
        const Json exp = element.is_object() ? element.value("exp", Json()) : Json();
        const Json savedAtMs = element.is_object() ? element.value("savedAtMs", Json()) : Json();
        if (!userId || !role || !token || !name || !exp.is_number_integer() || !savedAtMs.is_number_integer())
            return std::nullopt;
        const auto expValue = qv::json::toInt64(exp);
        const auto savedValue = qv::json::toInt64(savedAtMs);
        if (!expValue || !savedValue)
            return std::nullopt;
        identities.push_back({*userId, *role, *token, *expValue, *savedValue, *name});
    }
    return identities;
}

Json encode(const std::vector<ReplayIdentity> &identities)
{
    Json list = Json::array();
    for (const ReplayIdentity &identity : identities)
        list.push_back({{"userId", qv::json::toStd(identity.userId)},
                        {"role", qv::json::toStd(identity.role)},
                        {"token", qv::json::toStd(identity.token)},
                        {"exp", identity.exp},
                        {"savedAtMs", identity.savedAtMs},
                        {"name", qv::json::toStd(identity.name)}});
    return list;
}

std::vector<ReplayIdentity> without(std::vector<ReplayIdentity> identities, const QString &userId)
{
    std::erase_if(identities, [&](const ReplayIdentity &identity) { return identity.userId == userId; });
    return identities;
}

} // namespace

ReplayIdentityStore::ReplayIdentityStore(qv::UserDefaults &defaults, qv::CredentialStore &credentials, qv::Clock &clock)
    : defaults_(defaults)
    , credentials_(credentials)
    , clock_(clock)
{}

ReplayIdentityStore &ReplayIdentityStore::shared()
{
    static ReplayIdentityStore store(qv::UserDefaults::standard(), qv::CredentialStore::shared(),
                                     qv::SystemClock::shared());
    return store;
}

qv::Result<std::optional<QByteArray>> ReplayIdentityStore::stored() const
{
    auto secure = credentials_.read(kListKey);
    if (!secure || secure->has_value())
        return secure;
    return defaults_.data(kListKey);
}

qv::Result<std::vector<ReplayIdentity>> ReplayIdentityStore::load() const
{
    const auto bytes = stored();
    if (!bytes)
        return bytes.error();
    std::vector<ReplayIdentity> identities =
        (*bytes ? decode(**bytes) : std::nullopt).value_or(std::vector<ReplayIdentity>());
    std::stable_sort(identities.begin(), identities.end(),
                     [](const ReplayIdentity &a, const ReplayIdentity &b) { return a.savedAtMs > b.savedAtMs; });
    return identities;
}

std::vector<ReplayIdentity> ReplayIdentityStore::all() const
{
    auto identities = load();
    return identities ? identities.value() : std::vector<ReplayIdentity>();
}

std::optional<ReplayIdentity> ReplayIdentityStore::mostRecent() const
{
    const std::vector<ReplayIdentity> identities = all();
    if (const std::optional<QString> recent = defaults_.string(kRecentKey); recent && !recent->isEmpty())
        for (const ReplayIdentity &identity : identities)
            if (identity.userId == *recent)
                return identity;
    if (identities.empty())
        return std::nullopt;
    return identities.front();
}

std::optional<ReplayIdentity> ReplayIdentityStore::save(const QString &userId, const QString &role,
                                                        const QString &token, std::int64_t exp, const QString &name)
{
    const QString id = MeetingNative::fullTrimmed(userId);
    const QString trimmedToken = MeetingNative::fullTrimmed(token);
    if (id.isEmpty() || trimmedToken.isEmpty())
        return std::nullopt;
    // A list that cannot be read is not replaced: that would lose the identities in it.
    const auto current = load();
    if (!current)
        return std::nullopt;
    const ReplayIdentity identity {id,
                                   role.toUpper() == QLatin1String("HOST") ? QStringLiteral("HOST")
                                                                           : QStringLiteral("PARTICIPANT"),
                                   trimmedToken,
                                   exp,
                                   clock_.nowMs(),
                                   name};
    std::vector<ReplayIdentity> identities = without(*current, id);
    identities.insert(identities.begin(), identity);
    if (!persist(identities))
        return std::nullopt;
    defaults_.setString(kRecentKey, id);
    return identity;
}

void ReplayIdentityStore::remove(const QString &userId)
{
    const QString id = MeetingNative::fullTrimmed(userId);
    const auto current = load();
    if (!current)
        return;
    const std::vector<ReplayIdentity> identities = without(*current, id);
    if (!persist(identities))
        return;
    if (defaults_.string(kRecentKey) != id)
        return;
    if (identities.empty())
        defaults_.remove(kRecentKey);
    else
        defaults_.setString(kRecentKey, identities.front().userId);
}

bool ReplayIdentityStore::persist(const std::vector<ReplayIdentity> &identities)
{
    const auto text = qv::json::dump(encode(identities));
    if (!text || !credentials_.write(kListKey, QByteArray::fromStdString(*text)))
        return false;
    // The token-bearing list an older version kept in the plain defaults goes once the secure item holds it.
    if (defaults_.contains(kListKey))
        defaults_.remove(kListKey);
    return true;
}
