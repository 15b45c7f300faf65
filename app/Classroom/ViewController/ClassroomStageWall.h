#pragma once

#include "app/RoomViews/MeetingNativeWallPerson.h"
#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// What the stage's wall, placeholders and badges are decided from: the class's state as the
// controller and its parts hold it, gathered in one value.
struct ClassroomStageFacts {
    Quorvane::Role role = Quorvane::Role::participant;
    std::uint64_t uid = 0;
    QString hostName;
    QString participantName;
    bool micOn = false;
    bool cameraOn = false;
    bool handRaised = false;
    std::vector<std::uint64_t> remoteUids;
    std::map<std::uint64_t, Quorvane::Role> remoteRoles;
    std::map<std::uint64_t, bool> remoteMicMuted;
    bool remoteHandRaised = false;
    bool remoteCameraOff = false;
    std::set<std::uint64_t> speakingUids;
    std::map<std::uint64_t, std::int64_t> lastSpokeAtMs;
    bool remoteJoinedOnce = false;
    std::optional<QString> stageErrorText;
    bool screenSharing = false;
    bool hostRemoteShareDisplayed = false;
    bool hostVideosMovedToShareUi = false;
    bool shareFullscreen = false;
    bool participantVideosCollapsed = false;
    bool dualCameraAllowed = true; // no room context, or its dual-camera feature on
    bool remoteSecondaryAvailable = false;
    bool hasLeft = false;

    bool shareShown() const { return role == Quorvane::Role::participant ? screenSharing : hostRemoteShareDisplayed; }
    // Nothing shared and the cameras on the stage: the wall shows the states itself.
    bool wallShown() const { return !shareShown() && !hostVideosMovedToShareUi && !shareFullscreen; }
};

namespace ClassroomStageWall {

// "主持人" for the host, "参会者" for a participant.
QString genericName(Quorvane::Role role);
QString selfDisplayName(const ClassroomStageFacts &facts);
QString remoteDisplayName(const ClassroomStageFacts &facts);
// The local person first, then the remote parties in roster order.
std::vector<MeetingNativeWallPerson> people(const ClassroomStageFacts &facts);

// Which camera view a wall card hosts: the local one for the local person, the remote one for
// the first remote uid, none for anyone else.
enum class WallVideo { none, local, remote };
WallVideo videoFor(const MeetingNativeWallPerson &person, const ClassroomStageFacts &facts);

struct Placeholder {
    std::optional<QString> stageText; // the stage's text label, shown when set
    bool showRemote = false;          // the remote-party placeholder in the videos card
    QString name;
    QString hint;
    std::optional<QString> subHint;
};
Placeholder placeholder(const ClassroomStageFacts &facts);

// The first remote party's microphone for its badge: absent while unknown, without a remote
// party, or while the wall shows the state itself.
std::optional<bool> remoteMicOn(const ClassroomStageFacts &facts);
bool remoteSpeaking(const ClassroomStageFacts &facts);
// The remote second camera shows only with the feature allowed, a live second camera, the remote
// camera on, a remote party, a visible remote camera view and the local user still in class.
bool secondaryCameraShown(const ClassroomStageFacts &facts, bool remoteVideoVisible);
// The local microphone is on and the engine reports the local uid speaking.
bool localSpeaking(const ClassroomStageFacts &facts);

} // namespace ClassroomStageWall
