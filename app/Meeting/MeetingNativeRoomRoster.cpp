/*
 * Derives what the window shows of the people in the room from the participant list, the speakers
 * and the role policy. Two filters feed the rest: humanParticipants() drops service identities,
 * and cameraParticipants() narrows that to cameras that are on, from which
 * visibleVideoIdentities() picks the remote ones to show. Roles come from the adopted policy, with
 * the join answer as the fallback for the local user. applyRole() replaces that policy and
 * republishes the local metadata, while syncVisibleVideoSubscriptions() passes the picked cameras
 * to the engine.
 */
#include "app/Meeting/MeetingNativeRoomRoster.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "platform/base/Executor.h"

#include <algorithm>
#include <limits>

namespace {

const QString kHost = QStringLiteral("host");
const QString kAdmin = QStringLiteral("admin");
const QString kParticipant = QStringLiteral("participant");

// Goes by the identity prefix alone, and the match is case-sensitive.
bool isService(const QString &identity)
{
    return identity.startsWith(QLatin1String("recorder-")) || identity.startsWith(QLatin1String("asr-")) ||
           identity.startsWith(QLatin1String("screen-"));
}

// Sort rank for roster(), lower first; an empty or unknown role ranks with the plain participants.
int roleRank(const QString &role)
{
    return role == kHost ? 0 : role == kAdmin ? 1 : 2;
}

} // namespace

MeetingNativeRoomRoster::MeetingNativeRoomRoster(MeetingNativeRoomModel &model)
    : model_(model)
{}

bool MeetingNativeRoomRoster::cameraOn(const MeetingNativeParticipant &participant)
{
    return participant.camOn() || (participant.cameraTrack && !participant.cameraMuted);
}

std::vector<MeetingNativeParticipant> MeetingNativeRoomRoster::humanParticipants() const
{
    std::vector<MeetingNativeParticipant> people;
    std::copy_if(participants_.begin(), participants_.end(), std::back_inserter(people),
                 [](const MeetingNativeParticipant &p) { return !isService(p.identity); });
    return people;
}

int MeetingNativeRoomRoster::onlineCount() const
{
    const auto people = humanParticipants();
    // The local user is skipped and added back as a fixed 1, so three listed people give 3 with
    // the local user among them and 4 without.
    return int(std::count_if(people.begin(), people.end(), [](const auto &p) { return !p.isLocal; })) + 1;
}

std::optional<MeetingNativeParticipant> MeetingNativeRoomRoster::selfSnapshot() const
{
    const auto it = std::find_if(participants_.begin(), participants_.end(), [](const auto &p) { return p.isLocal; });
    return it == participants_.end() ? std::nullopt : std::optional(*it);
}

std::vector<MeetingNativeParticipant> MeetingNativeRoomRoster::roster() const
{
    auto people = humanParticipants();
    const auto joinedAt = [](const MeetingNativeParticipant &p) {
        // Someone without a join time sorts after everyone who has one.
        return p.joinedAtMs.value_or(std::numeric_limits<std::int64_t>::max());
    };
    // Each key decides only when the two sides differ, so an admin with the camera on precedes a
    // host with it off. The stable sort leaves full ties in the engine's order.
    std::stable_sort(people.begin(), people.end(), [&](const auto &a, const auto &b) {
        if (cameraOn(a) != cameraOn(b))
            return cameraOn(a);
        const int rankA = roleRank(roleOf(a)), rankB = roleRank(roleOf(b));
        if (rankA != rankB)
            return rankA < rankB;
        if (a.isLocal != b.isLocal)
            return a.isLocal;
        if (a.isSpeaking != b.isSpeaking)
            return a.isSpeaking;
        return joinedAt(a) < joinedAt(b);
    });
    return people;
}

std::vector<MeetingNativeParticipant> MeetingNativeRoomRoster::cameraParticipants() const
{
    std::vector<MeetingNativeParticipant> withCamera;
    for (const auto &p : humanParticipants())
        if (cameraOn(p))
            withCamera.push_back(p);
    // An unpublished camera-on time sorts last.
    const auto key = [](const MeetingNativeParticipant &p) {
        const std::int64_t at = p.cameraOnAt();
        return at == 0 ? std::numeric_limits<std::int64_t>::max() : at;
    };
    std::stable_sort(withCamera.begin(), withCamera.end(),
                     [&](const auto &a, const auto &b) { return key(a) < key(b); });
    return withCamera;
}

QStringList MeetingNativeRoomRoster::visibleVideoIdentities() const
{
    if (!model_.joined_)
        return {};
    const bool shareMode = model_.localSharing_ || model_.activeScreenIdentity_.has_value();
    if (shareMode && !model_.shareVideosExpanded_)
        return {};
    QStringList remote;
    for (const auto &p : cameraParticipants())
        if (!p.isLocal)
            remote.push_back(p.identity);
    // Outside a share the first listed speaker moves to the front and so survives the cut to four:
    // with a to e listed and e speaking, the result is e, a, b, c. During a share the camera order
    // stays.
    if (!shareMode) {
        const auto speaking =
            std::find_if(remote.begin(), remote.end(), [&](const QString &id) { return speakers_.contains(id); });
        if (speaking != remote.end())
            std::rotate(remote.begin(), speaking, speaking + 1);
    }
    return remote.mid(0, 4);
}

QString MeetingNativeRoomRoster::localRole() const
{
    const auto &join = model_.join_;
    // The policy outranks the join answer only for a positive user id; otherwise the join role
    // stays in force even after a policy arrives.
    if (rolePolicy_ && join.userId > 0)
        return rolePolicy_->roleOf(join.userId);
    return join.role;
}

QString MeetingNativeRoomRoster::roleOf(const MeetingNativeParticipant &participant) const
{
    if (participant.isLocal)
        return localRole();
    // Until a policy is adopted, remote people count as plain participants, the host included.
    return rolePolicy_ ? rolePolicy_->roleOf(participant.userId()) : kParticipant;
}

bool MeetingNativeRoomRoster::isManager() const
{
    const QString role = localRole();
    return role == kHost || role == kAdmin;
}

QString MeetingNativeRoomRoster::displayName(const MeetingNativeParticipant &participant) const
{
    if (participant.isLocal) {
        // A name made only of spaces counts as unset and falls through to the listed name.
        const QString own = model_.displayName_.trimmed();
        if (!own.isEmpty())
            return own;
        return participant.name.isEmpty() ? QStringLiteral("我") : participant.name;
    }
    if (!participant.name.isEmpty())
        return participant.name;
    if (participant.identity.isEmpty())
        return QStringLiteral("参会人");
    return QStringLiteral("参会人 %1").arg(participant.uid());
}

void MeetingNativeRoomRoster::applyRole(const std::optional<MeetingNative::RolePolicy> &policy)
{
    if (!policy)
        return;
    // Read before rolePolicy_ is replaced, because localRole() looks at it and the old role could
    // not be told afterwards.
    const QString before = localRole();
    rolePolicy_ = policy;
    model_.recording_ = policy->recording;
    model_.captions_ = policy->captions;
    model_.allowMultiDevice_ = policy->allowMultiDevice;
    const QString after = localRole();
    if (after != before && model_.joined_) {
        model_.showNotice(after == kHost    ? QStringLiteral("你已成为会议主持人")
                          : after == kAdmin ? QStringLiteral("你已被设为管理员")
                                            : QStringLiteral("你的主持人/管理员身份已变更"));
        model_.notify();
    }
    // The weak reference covers a model destroyed before the task runs. Role and camera are read
    // inside the task, so the metadata carries their values at that moment.
    qv::onMain([model = qv::WeakRef<MeetingNativeRoomModel>(&model_)] {
        if (!model)
            return;
        const bool camOn = model->cameraActive_;
        model->engine_->publishLocalMetadata(model->roster_.localRole(), camOn, false, camOn ? model->cameraOnAt_ : 0);
    });
    model_.notify();
}

bool MeetingNativeRoomRoster::syncVisibleVideoSubscriptions()
{
    const QStringList visible = visibleVideoIdentities();
    // Compared as sets, so a new order of the same cameras, such as a speaker moving to the front,
    // is no change and leaves the stored list as it was.
    const QSet<QString> now(visible.begin(), visible.end());
    const QSet<QString> before(lastVisibleVideoIdentities_.begin(), lastVisibleVideoIdentities_.end());
    if (now == before)
        return false;
    lastVisibleVideoIdentities_ = visible;
    // Covers the cameras that were already shown as well, not just the new ones.
    for (const QString &identity : visible)
        model_.engine_->ensureCameraSubscribed(identity);
    return true;
}
