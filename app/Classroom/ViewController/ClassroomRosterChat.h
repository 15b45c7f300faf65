#pragma once

#include "app/Meeting/MeetingNativeChatMessage.h"
#include "app/Meeting/MeetingNativePanelTab.h"
#include "app/Meeting/MeetingNativeParticipant.h"
#include "app/Meeting/MeetingNativeRoomContext.h"
#include "sdk/QuorvaneTypes.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

class ClassroomViewController;
class MeetingNativeSidePanelView;
class MeetingNativeTopBarView;

// The classroom as the data source of the meeting top bar and side panel: the top bar's texts, the
// chat (the newest 500 lines, sender labels "主持人-…" / "参会者-…"), the member list made from
// the controller's own state (the local user, then each remote uid), and the panel's chat,
// members and close actions. It puts the two views into the stage's top bar and panel boxes.
// Main thread.
class ClassroomRosterChat final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kChatKept = 500;
    static constexpr int kPanelWidth = 336; // the side panel's width in the classroom window

    explicit ClassroomRosterChat(ClassroomViewController &controller);
    ~ClassroomRosterChat() override;

    // Builds the top bar into `topBarBox` and the side panel into `panelBox`.
    void buildViews(QWidget &topBarBox, QWidget &panelBox);
    MeetingNativeTopBarView *topBar() const;
    MeetingNativeSidePanelView *sidePanel() const;

    // Chat.
    void appendChat(const QString &name, const QString &text, bool mine);
    static QString chatDisplayName(std::optional<Quorvane::Role> role, const std::optional<QString> &name,
                                   std::uint64_t uid);
    void receiveChat(const Quorvane::Message &message);
    // Trimmed; nothing for a blank text. Sent through the engine when there is one and echoed at once.
    void sendChat(const QString &text);
    void setChatUnread(bool unread);

    // Members.
    std::vector<MeetingNativeParticipant> roster() const;
    static MeetingNativeParticipant classroomParticipant(const QString &identity, const QString &name, bool isLocal,
                                                         bool isHost, bool micMuted, bool camOn, bool hand);
    static QString roleOf(const MeetingNativeParticipant &participant);
    QString selfDisplayName() const;

    // Top bar.
    QString topBarTitle() const;
    QString topBarOnlineText() const;
    std::optional<QString> topBarRemainingText() const;

    // Dock and panel actions.
    void onChatTapped();
    void onMembersTapped();
    void onClosePanel();
    void setPanelVisible(bool visible);
    bool panelVisible() const { return panelVisible_; }

    // Re-configures the views from the controller.
    void refreshTopBar();
    void refreshPanelChrome();

    // What the meeting views' classroom bindings read.
    Quorvane::Role localRole() const;
    const std::vector<std::uint64_t> &remoteUids() const;
    Quorvane::ConnectionState connectionState() const;
    QString conferenceNo() const;
    QString roomName() const;
    QString roomId() const;
    std::optional<std::int64_t> joinedAt() const;
    std::optional<std::int64_t> classEndAt() const;
    std::int64_t now() const;
    const MeetingNative::RoomCapabilities &capabilities() const;
    MeetingNativePanelTab sidePanelTab() const { return sidePanelTab_; }
    // The tab the panel shows next, without opening or closing it (snapshot pictures).
    void setSidePanelTab(MeetingNativePanelTab tab) { sidePanelTab_ = tab; }
    bool chatUnread() const { return chatUnread_; }
    const std::vector<MeetingNative::ChatMessage> &chatMessages() const { return chatMessages_; }

private:
    void logPanelTap(const QString &prefix) const;
    void closePanel();

    ClassroomViewController &controller_;
    QPointer<MeetingNativeTopBarView> topBar_;
    QPointer<MeetingNativeSidePanelView> sidePanel_;
    QPointer<QWidget> panelBox_;
    std::vector<MeetingNative::ChatMessage> chatMessages_;
    std::uint64_t chatSeq_ = 0;
    bool chatUnread_ = false;
    bool panelVisible_ = false;
    MeetingNativePanelTab sidePanelTab_ = MeetingNativePanelTab::chat;
};
