#pragma once

#include <QString>

#include <array>
#include <optional>

// The meeting room's side-panel tab; each value is its wire and preference word.
enum class MeetingNativePanelTab { members, transcript, chat };

namespace MeetingNative {

inline constexpr std::array<MeetingNativePanelTab, 3> panelTabs {
    MeetingNativePanelTab::members, MeetingNativePanelTab::transcript, MeetingNativePanelTab::chat};

inline QString panelTabText(MeetingNativePanelTab tab)
{
    switch (tab) {
    case MeetingNativePanelTab::members:
        return QStringLiteral("members");
    case MeetingNativePanelTab::transcript:
        return QStringLiteral("transcript");
    case MeetingNativePanelTab::chat:
        return QStringLiteral("chat");
    }
    return {};
}

// No tab for any other word.
inline std::optional<MeetingNativePanelTab> panelTab(const QString &text)
{
    for (const auto tab : panelTabs)
        if (panelTabText(tab) == text)
            return tab;
    return std::nullopt;
}

} // namespace MeetingNative
