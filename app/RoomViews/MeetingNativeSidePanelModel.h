/*
 * Gives the side panel one read-only interface over two kinds of source. The concept lists the
 * queries a source must answer, and the two adapters answer them: the room adapter forwards to the
 * room's chat, roster and join data, while the classroom adapter mixes forwarded values with fixed
 * ones. Both hold their source by reference and read it afresh on each call, so the source must
 * outlive the adapter and no answer is cached.
 */
#pragma once

#include "app/Meeting/MeetingNativeChatMessage.h"
#include "app/Meeting/MeetingNativePanelTab.h"
#include "app/Meeting/MeetingNativeParticipant.h"
#include "app/Meeting/MeetingNativeRoomContext.h"
#include "app/Meeting/MeetingNativeTranscriptLine.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "livekit/VideoView.h"
#include "platform/base/Json.h"

#include <QSet>
#include <QString>

#include <concepts>
#include <vector>

// What the side panel reads from its data source. The panel is configured through a template
// over this concept, so each source gets its own binding.
template <class M>
concept MeetingNativeSidePanelModel = requires(const M &m, const MeetingNativeParticipant &p)
{
    {
        m.sidePanelTabs()
        } -> std::convertible_to<std::vector<MeetingNativePanelTab>>;
    {
        m.sidePanelTab()
        } -> std::convertible_to<MeetingNativePanelTab>;
    {
        m.memberActionsEnabled()
        } -> std::convertible_to<bool>;
    {
        m.showsMediaState()
        } -> std::convertible_to<bool>;
    {
        m.onlineCount()
        } -> std::convertible_to<int>;
    {
        m.unreadChat()
        } -> std::convertible_to<int>;
    {
        m.unreadTranscript()
        } -> std::convertible_to<int>;
    {
        // Both adapters return a reference to a list that lives on after the call, so reading a
        // long chat copies nothing. A new source should do the same, as a reference bound to a
        // temporary would not last.
        m.chat()
        } -> std::convertible_to<const std::vector<MeetingNative::ChatMessage> &>;
    {
        m.transcript()
        } -> std::convertible_to<const std::vector<MeetingNative::TranscriptLine> &>;
    {
        m.roster()
        } -> std::convertible_to<std::vector<MeetingNativeParticipant>>;
    {
        // Conversion is enough here: one adapter returns a const reference, the other a new set.
        m.speakers()
        } -> std::convertible_to<QSet<QString>>;
    {
        m.isManager()
        } -> std::convertible_to<bool>;
    {
        m.isHost()
        } -> std::convertible_to<bool>;
    {
        m.localMirrorMode()
        } -> std::convertible_to<livekit::VideoView::MirrorMode>;
    {
        m.displayName(p)
        } -> std::convertible_to<QString>;
    {
        m.roleOf(p)
        } -> std::convertible_to<QString>;
};

// The meeting room model as a side panel source. `Room` has the room model's join(), chat(),
// transcript(), roster() and virtualBackground().
template <class Room> class MeetingNativeRoomSidePanel {
public:
    explicit MeetingNativeRoomSidePanel(const Room &room)
        : room_(room)
    {}

    std::vector<MeetingNativePanelTab> sidePanelTabs() const
    {
        // The room offers the full panelTabs list, whatever the join capabilities say.
        return {MeetingNative::panelTabs.begin(), MeetingNative::panelTabs.end()};
    }
    MeetingNativePanelTab sidePanelTab() const { return room_.chat().panelTab; }
    bool memberActionsEnabled() const { return room_.join().capabilities.memberManagement; }
    bool showsMediaState() const { return true; }
    int onlineCount() const { return room_.roster().onlineCount(); }
    int unreadChat() const { return room_.chat().unreadChat(); }
    int unreadTranscript() const { return room_.chat().unreadTranscript(); }
    const std::vector<MeetingNative::ChatMessage> &chat() const { return room_.chat().messages(); }
    const std::vector<MeetingNative::TranscriptLine> &transcript() const { return room_.transcript(); }
    std::vector<MeetingNativeParticipant> roster() const { return room_.roster().humanParticipants(); }
    const QSet<QString> &speakers() const { return room_.roster().speakers(); }
    bool isManager() const { return room_.roster().isManager(); }
    // An exact match on the local role, so an admin gets false here.
    bool isHost() const { return room_.roster().localRole() == QStringLiteral("host"); }
    // Uses the same rule as the stage, so the local picture is mirrored alike in both places:
    // unifiedAI gives Off, the other options Mirror.
    livekit::VideoView::MirrorMode localMirrorMode() const { return localPreviewMirrorMode(room_.virtualBackground()); }
    QString displayName(const MeetingNativeParticipant &p) const { return room_.roster().displayName(p); }
    QString roleOf(const MeetingNativeParticipant &p) const { return room_.roster().roleOf(p); }

private:
    const Room &room_;
};

// The classroom as a side panel source. `Classroom` has capabilities() (MeetingNative::
// RoomCapabilities), sidePanelTab(), chatUnread() (bool), chatMessages() and roster().
template <class Classroom> class MeetingNativeClassroomSidePanel {
public:
    explicit MeetingNativeClassroomSidePanel(const Classroom &room)
        : room_(room)
    {}

    std::vector<MeetingNativePanelTab> sidePanelTabs() const
    {
        // With the capability, the transcript tab stands between chat and members; without it,
        // those two keep their order.
        if (room_.capabilities().transcript)
            return {MeetingNativePanelTab::chat, MeetingNativePanelTab::transcript, MeetingNativePanelTab::members};
        return {MeetingNativePanelTab::chat, MeetingNativePanelTab::members};
    }
    MeetingNativePanelTab sidePanelTab() const { return room_.sidePanelTab(); }
    bool memberActionsEnabled() const { return room_.capabilities().memberManagement; }
    bool showsMediaState() const { return room_.capabilities().mediaPolicy; }
    // Counts the whole roster, with no filter for who is connected.
    int onlineCount() const { return int(room_.roster().size()); }
    // The classroom reports only a flag, so five unread messages still count as 1.
    int unreadChat() const { return room_.chatUnread() ? 1 : 0; }
    int unreadTranscript() const { return 0; }
    const std::vector<MeetingNative::ChatMessage> &chat() const { return room_.chatMessages(); }
    // The returned reference needs an object that outlives the call, which is why the empty list
    // is a member and not a local.
    const std::vector<MeetingNative::TranscriptLine> &transcript() const { return noLines_; }
    std::vector<MeetingNativeParticipant> roster() const { return room_.roster(); }
    QSet<QString> speakers() const { return {}; }
    // Fixed for the manager and host questions alike, so a role found by roleOf() does not change
    // either answer.
    bool isManager() const { return false; }
    bool isHost() const { return false; }
    livekit::VideoView::MirrorMode localMirrorMode() const { return livekit::VideoView::MirrorMode::Auto; }
    QString displayName(const MeetingNativeParticipant &p) const { return p.name; }
    QString roleOf(const MeetingNativeParticipant &p) const
    {
        // A participant without a role in the metadata is reported as "participant", so callers
        // get a usable role in that case too.
        return qv::json::qstring(p.metadata, "role").value_or(QStringLiteral("participant"));
    }

private:
    const Classroom &room_;
    std::vector<MeetingNative::TranscriptLine> noLines_;
};
