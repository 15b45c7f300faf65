/*
 * Keeps the viewer identities in two parts, the list the credential store last gave and the
 * changes it has not yet confirmed, and answers reads from both combined. Reads, saves and
 * removals go through sync(), which hands the credential queue one job at a time. answered() takes
 * the result, drops the changes that job carried and starts another job if more came in meanwhile.
 * After a failure no further job starts, and the pending changes go on being applied in memory.
 * The recent user id is written straight to the plain defaults and does not wait for any of this.
 */
#include "app/Replay/ReplayIdentityStore.h"

#include "app/Meeting/MeetingNativeReaders.h"
#include "platform/base/Clock.h"
#include "platform/base/CredentialStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"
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
        // The object check comes first because value() throws on anything else. A missing key
        // becomes a null value, which the integer test below rejects.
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

std::vector<ReplayIdentity> decoded(const std::optional<QByteArray> &bytes)
{
    // Missing bytes and bytes that do not decode both end as an empty list, to which pending
    // changes can still be applied.
    return (bytes ? decode(*bytes) : std::nullopt).value_or(std::vector<ReplayIdentity>());
}

} // namespace

ReplayIdentityStore::ReplayIdentityStore(qv::UserDefaults &defaults, qv::CredentialStore &credentials, qv::Clock &clock,
                                         qv::Scheduler &scheduler)
    : defaults_(defaults)
    , clock_(clock)
    , credentials_(credentials, scheduler)
{}

// Members are destroyed in reverse order of declaration, so credentials_, declared last, goes
// before the lists its answer callback works on.
ReplayIdentityStore::~ReplayIdentityStore() = default;

ReplayIdentityStore &ReplayIdentityStore::shared()
{
    static ReplayIdentityStore store(qv::UserDefaults::standard(), qv::CredentialStore::shared(),
                                     qv::SystemClock::shared(), qv::QtScheduler::shared());
    return store;
}

std::vector<ReplayIdentity> ReplayIdentityStore::applied(std::vector<ReplayIdentity> identities,
                                                         const std::vector<Change> &changes)
{
    // Applying a change twice gives what applying it once gives, so a change may meet a list that
    // already holds it.
    for (const Change &change : changes) {
        // The old entry goes first, so a user id occurs once after a save and the newest save
        // stands in front: saving B into [A, B] gives [B, A].
        identities = without(std::move(identities), change.userId);
        if (change.saved)
            identities.insert(identities.begin(), *change.saved);
    }
    return identities;
}

void ReplayIdentityStore::sync()
{
    // Only one call is out at a time. A change queued meanwhile is not lost: it stays in changes_,
    // and answered() sends it with the next call.
    if (!available_ || credentials_.busy())
        return;
    // The job gets copies of the changes and of the old list, so it does not touch members that
    // may change before it is done.
    const std::vector<Change> changes = changes_;
    // A list an older version kept in the plain defaults counts while the store holds none.
    const std::optional<QByteArray> legacy = defaults_.data(kListKey);
    // Marks the time in which an answer may arrive inside run() itself. answered() then emits no
    // signal, since the caller reads the updated list right afterwards.
    syncing_ = true;
    credentials_.run(
        [changes, legacy](qv::CredentialStore &store) -> qv::CredentialQueue::Answer {
            auto secure = store.read(kListKey);
            if (!secure)
                return secure.error();
            // A list in the credential store wins over the plain one whenever it is present, even
            // if it holds no identities.
            const std::optional<QByteArray> bytes = secure->has_value() ? *secure : legacy;
            // A mere read writes nothing, so an old plain list is not moved until the first save
            // or removal.
            if (changes.empty())
                return bytes;
            // The changes are applied to the list just read, not to the copy in memory, so
            // identities that reached the store by another way are kept.
            const auto text = qv::json::dump(encode(applied(decoded(bytes), changes)));
            if (!text)
                return qv::Error {QStringLiteral("ReplayIdentityStore"), 1, QStringLiteral("list does not encode")};
            const QByteArray written = QByteArray::fromStdString(*text);
            if (auto stored = store.write(kListKey, written); !stored)
                return stored.error();
            // Handing back the written bytes lets answered() take over the new list without
            // another read.
            return std::optional<QByteArray>(written);
        },
        [this, written = changes.size()](const qv::CredentialQueue::Answer &answer) { answered(answer, written); });
    syncing_ = false;
}

void ReplayIdentityStore::answered(const qv::CredentialQueue::Answer &answer, std::size_t written)
{
    // Taken before stored_ and changes_ are touched, for the comparison at the end. A confirmed
    // save merely moves from changes_ to stored_, so both lists are normally equal and no signal
    // goes out.
    const std::vector<ReplayIdentity> before = current();
    if (!answer) {
        // The store is not asked again: what it would not take stays here for the session.
        available_ = false;
        quorvaneDebugLog(QStringLiteral("replay-identity: 凭据存储未接受(") + answer.error().message +
                         QStringLiteral("),观看身份本次会话内只留在内存"));
    } else {
        stored_ = decoded(*answer);
        // Only the first `written` changes were part of the job. If 2 were sent and a third was
        // queued meanwhile, the third stays and the sync() below sends it.
        changes_.erase(changes_.begin(), changes_.begin() + std::ptrdiff_t(std::min(written, changes_.size())));
        // The token-bearing list an older version kept in the plain defaults goes once the secure item holds it.
        if (written > 0 && defaults_.contains(kListKey))
            defaults_.remove(kListKey);
        if (!changes_.empty())
            sync();
    }
    if (!syncing_ && current() != before)
        emit changed();
}

std::vector<ReplayIdentity> ReplayIdentityStore::current() const
{
    std::vector<ReplayIdentity> identities = applied(stored_, changes_);
    // A stable sort keeps the order from applied() for equal times, so of two saves in the same
    // millisecond the later one comes first.
    std::stable_sort(identities.begin(), identities.end(),
                     [](const ReplayIdentity &a, const ReplayIdentity &b) { return a.savedAtMs > b.savedAtMs; });
    return identities;
}

std::vector<ReplayIdentity> ReplayIdentityStore::all()
{
    // Asking first lets an answer that comes at once count in this result; a later one is
    // announced by changed().
    sync();
    return current();
}

std::optional<ReplayIdentity> ReplayIdentityStore::mostRecent()
{
    const std::vector<ReplayIdentity> identities = all();
    // The recent id may name an identity that is not in the list, for example while the store has
    // not answered yet; the newest one is then used.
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
    // remove() trims the id in the same way, so both name the same entry.
    const QString id = MeetingNative::fullTrimmed(userId);
    const QString trimmedToken = MeetingNative::fullTrimmed(token);
    if (id.isEmpty() || trimmedToken.isEmpty())
        return std::nullopt;
    // Any spelling of "host" becomes HOST; every other role, the empty one included, becomes
    // PARTICIPANT.
    const ReplayIdentity identity {id,
                                   role.toUpper() == QLatin1String("HOST") ? QStringLiteral("HOST")
                                                                           : QStringLiteral("PARTICIPANT"),
                                   trimmedToken,
                                   exp,
                                   clock_.nowMs(),
                                   name};
    // Queued before the store is asked, so the identity is in the list at once, whether the store
    // answers later or refuses.
    changes_.push_back({id, identity});
    defaults_.setString(kRecentKey, id);
    sync();
    return identity;
}

void ReplayIdentityStore::remove(const QString &userId)
{
    const QString id = MeetingNative::fullTrimmed(userId);
    changes_.push_back({id, std::nullopt});
    sync();
    // The recent id moves only if it named the removed user. It then passes to the newest identity
    // left, or is cleared when there is none.
    if (defaults_.string(kRecentKey) != id)
        return;
    const std::vector<ReplayIdentity> identities = current();
    if (identities.empty())
        defaults_.remove(kRecentKey);
    else
        defaults_.setString(kRecentKey, identities.front().userId);
}
