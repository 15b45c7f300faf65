#pragma once

#include "app/Replay/ReplayPayload.h"
#include "app/Replay/ReplayTimelineLogic.h"

#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The side panel's tabs, in the order the strip shows them.
enum class ReplayPanelTab { minutes, timeline, transcript, info };

inline constexpr std::array<ReplayPanelTab, 4> replayPanelTabs {ReplayPanelTab::minutes, ReplayPanelTab::timeline,
                                                                ReplayPanelTab::transcript, ReplayPanelTab::info};
QString rawValue(ReplayPanelTab tab);
std::optional<ReplayPanelTab> replayPanelTabFromRawValue(const QString &raw);
QString replayPanelTabTitle(ReplayPanelTab tab);

enum class ReplayMinutesState { ready, pending, failed, skipped, none };

// The case's name, "ready" for ready.
QString rawValue(ReplayMinutesState state);

struct ReplayInfoRow {
    QString key;
    QString value;
    friend bool operator==(const ReplayInfoRow &, const ReplayInfoRow &) = default;
};

// The pure texts and rules behind the side panel and the stage; none of them fails.
ReplayMinutesState replayMinutesState(const std::optional<ReplayMinutes> &minutes, const QString &status);
QString replayMinutesKicker(ReplayMinutesState state, const QString &generatedAtText);
QString replayTranscriptTimeText(const ReplayTranscriptLine &line);
QString replayTranscriptKicker(const std::vector<ReplayTranscriptLine> &lines);
QString replayTranscriptName(const ReplayTranscriptLine &line);
QString replayInfoDateText(std::int64_t seconds, const QTimeZone &timeZone);
std::vector<ReplayInfoRow> replayInfoRows(const ReplayPayload &payload, std::int64_t totalMs,
                                          const QTimeZone &timeZone);
// Where the jump capsule seeks: the start of the next screen-share segment after `afterMs`, none
// while one is on screen.
std::optional<std::int64_t> replayScreenJumpTarget(std::vector<SegRuntime> &segments, std::int64_t afterMs);
