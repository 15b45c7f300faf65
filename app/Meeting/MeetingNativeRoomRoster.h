#pragma once

#include "app/Meeting/MeetingNativeParticipant.h"
#include "app/Meeting/MeetingNativeRoomContext.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class MeetingNativeRoomModel;

// The room model's people: the engine's latest participant list and speakers, and what the window
// derives from them (roster and camera order, the cameras to show, roles and labels). Every getter
// recomputes from the current state. Main thread only.
class MeetingNativeRoomRoster final {
public:
    explicit MeetingNativeRoomRoster(MeetingNativeRoomModel &model);

    const std::vector<MeetingNativeParticipant> &participants() const { return participants_; }
    const QSet<QString> &speakers() const { return speakers_; }
    const QHash<QString, std::int64_t> &lastSpokeAt() const { return lastSpokeAt_; }
    const std::optional<MeetingNative::RolePolicy> &rolePolicy() const { return rolePolicy_; }
    const QStringList &lastVisibleVideoIdentities() const { return lastVisibleVideoIdentities_; }

    // People only: no recording or transcription bot, no screen publisher.
    std::vector<MeetingNativeParticipant> humanParticipants() const;
    // Remote people plus the local user, also before the local user is listed.
    int onlineCount() const;
    std::optional<MeetingNativeParticipant> selfSnapshot() const;
    std::vector<MeetingNativeParticipant> roster() const;
    std::vector<MeetingNativeParticipant> cameraParticipants() const;
    // The at most four remote cameras this client shows.
    QStringList visibleVideoIdentities() const;
    QString localRole() const;
    QString roleOf(const MeetingNativeParticipant &participant) const;
    bool isManager() const;
    QString displayName(const MeetingNativeParticipant &participant) const;
    // Adopts a new role policy, tells the user when the local role changed and republishes the
    // local metadata; nothing without a policy.
    void applyRole(const std::optional<MeetingNative::RolePolicy> &policy);

private:
    friend class MeetingNativeRoomModel;
    friend class MeetingNativeRoomShare;

    // Camera on: published as on in the metadata, or an unmuted camera track.
    static bool cameraOn(const MeetingNativeParticipant &participant);
    // Stores the shown camera identities when their set changed and subscribes them; true then.
    bool syncVisibleVideoSubscriptions();

    MeetingNativeRoomModel &model_;
    std::vector<MeetingNativeParticipant> participants_;
    QSet<QString> speakers_;
    QHash<QString, std::int64_t> lastSpokeAt_;
    std::optional<MeetingNative::RolePolicy> rolePolicy_;
    QStringList lastVisibleVideoIdentities_;
};
