#pragma once

#include "app/Meeting/MeetingNativeChatMessage.h"
#include "app/Meeting/MeetingNativePanelTab.h"
#include "app/Meeting/MeetingNativeTranscriptLine.h"
#include "platform/base/Scheduler.h"

#include <cstddef>
#include <optional>
#include <vector>

class MeetingNativeRoomModel;

// The room model's chat and live transcript: both lists bounded (newest kept), unread counts for
// the side panel, chat pushed into the bullet comments while they are on, partial transcript lines
// merged into final ones, and the newest line shown as subtitle for a few seconds. Main thread only.
class MeetingNativeRoomChat final {
public:
    static constexpr std::size_t maxChat = 500;
    static constexpr std::size_t maxTranscript = 2000;
    static constexpr qsizetype maxText = 1000;
    static constexpr qsizetype maxName = 80;

    explicit MeetingNativeRoomChat(MeetingNativeRoomModel &model);
    ~MeetingNativeRoomChat();
    MeetingNativeRoomChat(const MeetingNativeRoomChat &) = delete;
    MeetingNativeRoomChat &operator=(const MeetingNativeRoomChat &) = delete;

    const std::vector<MeetingNative::ChatMessage> &messages() const { return chat_; }
    int unreadChat() const { return unreadChat_; }
    int unreadTranscript() const { return unreadTranscript_; }
    const std::optional<MeetingNative::TranscriptLine> &subtitle() const { return subtitle_; }

    // Side-panel state, owned by the room window; it clears a counter when it shows that list.
    bool panelOpen = false;
    MeetingNativePanelTab panelTab = MeetingNativePanelTab::members;
    bool focusChatOpen = false;
    void clearUnreadChat() { unreadChat_ = 0; }
    void clearUnreadTranscript() { unreadTranscript_ = 0; }

    // Shows the trimmed text at once and sends it to the room; a refused send leaves it shown.
    void sendChat(const QString &text);
    void appendChat(const QString &uid, const QString &name, const QString &text, bool own);
    // A "chat" room message; the local user's own message coming back is not shown twice.
    void handleChatPayload(const qv::json::Json &object);
    // A "transcript" room message.
    void handleTranscriptPayload(const qv::json::Json &object);
    // Merges one line into the transcript; false when the line was ignored.
    bool upsertTranscript(MeetingNative::TranscriptLine line);
    // Shows `line` for 4.5 s (final) or 6.5 s (partial) unless a different line replaces it.
    void showSubtitle(const MeetingNative::TranscriptLine &line);
    // Only where the room offers the feature; the switch is stored in the preferences.
    void toggleDanmaku();
    void toggleSubtitles();

private:
    bool chatInView() const;

    MeetingNativeRoomModel &model_;
    std::vector<MeetingNative::ChatMessage> chat_;
    int unreadChat_ = 0;
    int unreadTranscript_ = 0;
    std::optional<MeetingNative::TranscriptLine> subtitle_;
    qv::TimerHandle subtitleTask_;
};
