/*
 * Keeps the state of a side panel in plain fields that a test sets directly, and answers the
 * panel's queries through const getters that read those fields at the time of the call. Builder
 * functions make participants, chat messages and transcript lines with predictable values, which a
 * test may edit before storing them in the fields. Nothing here notifies a panel: after changing a
 * field, the test has to hand the model over again or trigger the update itself.
 */
#pragma once

// A scripted side panel source and the records the side panel tests and pictures are made of.
#include "app/RoomViews/MeetingNativeSidePanelModel.h"
#include "livekit/LocalVideoTrack.h"

namespace qv::test {

using Json = qv::json::Json;
using Tab = MeetingNativePanelTab;

// A scripted side panel source: every property is a field the test moves.
struct ScriptedPanel {
    std::vector<Tab> tabs {Tab::members, Tab::transcript, Tab::chat};
    Tab tab = Tab::chat;
    bool actions = true;
    bool mediaState = true;
    int online = 1, unreadChatCount = 0, unreadTranscriptCount = 0;
    std::vector<MeetingNative::ChatMessage> messages;
    std::vector<MeetingNative::TranscriptLine> lines;
    std::vector<MeetingNativeParticipant> people;
    QSet<QString> speaking;
    bool manager = false, host = false;
    livekit::VideoView::MirrorMode mirror = livekit::VideoView::MirrorMode::Mirror;

    std::vector<Tab> sidePanelTabs() const { return tabs; }
    Tab sidePanelTab() const { return tab; }
    bool memberActionsEnabled() const { return actions; }
    bool showsMediaState() const { return mediaState; }
    int onlineCount() const { return online; }
    int unreadChat() const { return unreadChatCount; }
    int unreadTranscript() const { return unreadTranscriptCount; }
    // The list getters return references to the model's own containers, so a reference or iterator
    // taken from one may dangle once the test adds to that list.
    const std::vector<MeetingNative::ChatMessage> &chat() const { return messages; }
    const std::vector<MeetingNative::TranscriptLine> &transcript() const { return lines; }
    const std::vector<MeetingNativeParticipant> &roster() const { return people; }
    const QSet<QString> &speakers() const { return speaking; }
    bool isManager() const { return manager; }
    bool isHost() const { return host; }
    livekit::VideoView::MirrorMode localMirrorMode() const { return mirror; }
    QString displayName(const MeetingNativeParticipant &p) const { return p.name; }
    QString roleOf(const MeetingNativeParticipant &p) const
    {
        // A participant without a role in the metadata counts as "participant", so person() needs
        // no metadata for an ordinary member.
        return qv::json::qstring(p.metadata, "role").value_or(QStringLiteral("participant"));
    }
};

inline std::shared_ptr<livekit::VideoTrack> cameraTrack()
{
    // Each call makes a separate track, so two people given cameras this way don't share one.
    return livekit::LocalVideoTrack::createBufferTrack("camera", livekit::TrackSource::Camera, {640, 480}, 30);
}

inline MeetingNativeParticipant person(const QString &identity, const QString &name, Json metadata = Json::object())
{
    MeetingNativeParticipant p;
    p.identity = identity;
    p.name = name;
    p.metadata = std::move(metadata);
    return p;
}

inline MeetingNative::ChatMessage message(int n, bool own = false)
{
    // The id, the text and the last value all follow n: message 3 is "m3" with 1003. Distinct
    // numbers therefore give distinct ids in rising order.
    return {QStringLiteral("m%1").arg(n),
            QStringLiteral("7"),
            QStringLiteral("甲"),
            QStringLiteral("第 %1 条").arg(n),
            own,
            1000 + n};
}

inline MeetingNative::TranscriptLine line(int n, const QString &text, bool final)
{
    MeetingNative::TranscriptLine l;
    l.msgId = QStringLiteral("t%1").arg(n);
    l.uid = 7;
    l.name = QStringLiteral("王小明");
    l.text = text;
    l.final = final;
    l.atText = QStringLiteral("10:0%1").arg(n % 10);
    return l;
}

} // namespace qv::test
