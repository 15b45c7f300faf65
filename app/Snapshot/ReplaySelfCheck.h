#pragma once

#include "app/Meeting/MeetingNativePortal.h"
#include "app/Meeting/ReplayItem.h"
#include "app/Replay/ReplayIdentity.h"
#include "app/Replay/ReplayPayload.h"

class LaunchFlags;

#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The replay surfaces without any server: the smoke run of the native replay player window
// (-replayWindowSmoke), and the sixteen replay and home snapshot surfaces of -uiShot. Both use
// the fixed sample data below, whose media, replay and cover addresses name hosts under
// ".invalid": nothing is ever fetched. Every line goes to standard error. Main thread.
namespace ReplaySelfCheck {

// A replay with three tiles (screen, host, participant), a timeline, a transcript and minutes.
ReplayPayload previewPayload();
// The same without a timeline, and with empty replay link and share text.
ReplayPayload previewPayloadNoTimeline();
// Four classroom replays: two playable, one without recording, one whose lookup failed.
std::vector<ReplayItem> previewItems();
// Four meeting replays; the first two covers are put into the meeting cover cache.
std::vector<MeetingNative::PortalReplay> previewMeetingReplays();
// The viewer "st199", a participant.
ReplayIdentity previewIdentity();
// The 480x270 generated cover.
QImage previewCoverImage();

// The sixteen surface names, in the order they are tried.
const QStringList &surfaceNames();

// The snapshot entry of -uiShot: the first surface name among the arguments (a whole argument;
// the earliest in the order wins) built offline, its player assertions printed, and rendered to
// `path` at 1320x860 (820x980 narrow, 1120x720 for the replay home pages) unless the second and
// third words after "-uiShot" are numbers. None when no name stands there; else whether the
// picture was written.
std::optional<bool> runIfRequested(const QString &path, const LaunchFlags &flags);

struct SmokeHooks {
    std::function<void(const QString &line)> log;
    // Right before the last line, so the next launch finds no crashed session.
    std::function<void()> markCleanExit;
    // Ends the process with the code at once; the run's last step.
    std::function<void(int code)> exit;
};

// Opens the player window on the sample payload (its media cannot load), moves the playhead to
// 40 % after min(0.5 × seconds, 0.8) s, closes the window after `seconds` and exits with 0 0.3 s
// later. Returns at once; the event loop drives the rest.
void runWindowSmoke(double seconds, SmokeHooks hooks);

} // namespace ReplaySelfCheck
