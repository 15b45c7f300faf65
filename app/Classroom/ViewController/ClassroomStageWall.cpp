/*
 * Turns one snapshot of the class's facts into what the stage shows about its people: the wall's
 * entries, whose camera view goes where, the placeholder's texts, and the mic and speaking states.
 * `people` writes each uid as decimal text, which `videoFor` parses back to match a wall entry to
 * a camera view. Where a function reports on a single remote, that is the first of remoteUids, and
 * the list is checked for being empty before its front is read.
 */
#include "app/Classroom/ViewController/ClassroomStageWall.h"

using Quorvane::Role;

namespace ClassroomStageWall {

namespace {

Role otherRole(Role role)
{
    return role == Role::host ? Role::participant : Role::host;
}

// Looks up with find, so a missing key yields the fallback and the const map is left as it is.
template <typename Map> auto valueOr(const Map &map, std::uint64_t key, typename Map::mapped_type fallback)
{
    const auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

} // namespace

QString genericName(Role role)
{
    return role == Role::host ? QStringLiteral("主持人") : QStringLiteral("参会者");
}

QString selfDisplayName(const ClassroomStageFacts &f)
{
    if (f.role == Role::host) {
        if (!f.hostName.isEmpty())
            return f.hostName;
        // A host without a host name goes by the participant name before falling back to the
        // generic one.
        return f.participantName.isEmpty() ? genericName(Role::host) : f.participantName;
    }
    return f.participantName.isEmpty() ? genericName(Role::participant) : f.participantName;
}

QString remoteDisplayName(const ClassroomStageFacts &f)
{
    const QString &name = f.role == Role::participant ? f.hostName : f.participantName;
    return name.isEmpty() ? genericName(otherRole(f.role)) : name;
}

std::vector<MeetingNativeWallPerson> people(const ClassroomStageFacts &f)
{
    std::vector<MeetingNativeWallPerson> out;
    MeetingNativeWallPerson self;
    self.identity = QString::number(f.uid);
    self.name = selfDisplayName(f);
    self.micMuted = !f.micOn;
    self.handRaised = f.handRaised;
    self.speaking = f.speakingUids.contains(f.uid);
    self.hasVideo = f.cameraOn;
    self.isLocal = true;
    self.isHost = f.role == Role::host;
    self.lastSpokeAt = valueOr(f.lastSpokeAtMs, f.uid, 0);
    out.push_back(self);
    // The facts hold one name for the other side, so it is used only when exactly one remote is
    // present; with two, a host sees both as "参会者".
    const QString remoteName = f.remoteUids.size() == 1 ? remoteDisplayName(f) : genericName(otherRole(f.role));
    for (const std::uint64_t uid : f.remoteUids) {
        MeetingNativeWallPerson p;
        p.identity = QString::number(uid);
        p.name = remoteName;
        // A remote whose mic state is not known keeps the entry's default.
        if (const auto muted = f.remoteMicMuted.find(uid); muted != f.remoteMicMuted.end())
            p.micMuted = muted->second;
        p.handRaised = f.role == Role::host && f.remoteHandRaised;
        p.speaking = f.speakingUids.contains(uid);
        p.hasVideo = !f.remoteCameraOff;
        const auto role = f.remoteRoles.find(uid);
        // Without a reported role, a participant takes the remote for the host, and a host takes
        // it for a participant.
        p.isHost = role != f.remoteRoles.end() ? role->second == Role::host : f.role == Role::participant;
        p.lastSpokeAt = valueOr(f.lastSpokeAtMs, uid, 0);
        out.push_back(p);
    }
    return out;
}

WallVideo videoFor(const MeetingNativeWallPerson &person, const ClassroomStageFacts &f)
{
    if (person.isLocal)
        return WallVideo::local;
    bool ok = false;
    const std::uint64_t uid = person.identity.toULongLong(&ok);
    // Only the first remote gets the remote view; later ones, and an identity that does not parse
    // as a number, get none.
    return ok && !f.remoteUids.empty() && uid == f.remoteUids.front() ? WallVideo::remote : WallVideo::none;
}

Placeholder placeholder(const ClassroomStageFacts &f)
{
    Placeholder out;
    if (f.role == Role::host && f.hostRemoteShareDisplayed)
        return out;
    // Tested before the wall, so the error text appears even while the wall is shown.
    if (f.stageErrorText && !f.shareFullscreen && !f.hostVideosMovedToShareUi) {
        out.stageText = f.stageErrorText;
        return out;
    }
    if (f.wallShown() || f.shareFullscreen)
        return out;
    const bool wanted =
        (f.role == Role::participant && f.shareShown() && !f.participantVideosCollapsed) || f.hostVideosMovedToShareUi;
    // Name and hints below are filled in even when this is false, so showRemote alone decides
    // visibility.
    out.showRemote = wanted && f.remoteUids.empty();
    out.name = genericName(otherRole(f.role));
    if (f.remoteJoinedOnce) {
        out.hint = QStringLiteral("已退出教室");
        out.subHint = QStringLiteral("等待对方重新加入…");
    } else {
        out.hint = QStringLiteral("未进入教室");
    }
    return out;
}

std::optional<bool> remoteMicOn(const ClassroomStageFacts &f)
{
    // No value means there is no state to show, which differs from false, a mic known to be muted.
    if (f.remoteUids.empty() || f.wallShown())
        return std::nullopt;
    const auto muted = f.remoteMicMuted.find(f.remoteUids.front());
    if (muted == f.remoteMicMuted.end())
        return std::nullopt;
    return !muted->second;
}

bool remoteSpeaking(const ClassroomStageFacts &f)
{
    return !f.remoteUids.empty() && f.speakingUids.contains(f.remoteUids.front());
}

bool secondaryCameraShown(const ClassroomStageFacts &f, bool remoteVideoVisible)
{
    return f.dualCameraAllowed && f.remoteSecondaryAvailable && !f.remoteCameraOff && !f.remoteUids.empty() &&
           remoteVideoVisible && !f.hasLeft;
}

bool localSpeaking(const ClassroomStageFacts &f)
{
    // The mic check keeps a uid that is still listed as speaking from counting while the mic is
    // off.
    return f.micOn && f.speakingUids.contains(f.uid);
}

} // namespace ClassroomStageWall
