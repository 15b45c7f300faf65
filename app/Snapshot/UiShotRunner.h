#pragma once

#include "app/LaunchFlags.h"

// Snapshot mode: renders the one surface the arguments name (a name counts only as a whole
// argument; of several, the earliest in the dispatch order wins) into a PNG at the request's path
// and logs its result line. Main thread.
class UiShotRunner {
public:
    // Whether the picture was written.
    static bool run(const UiShotRequest &request, const LaunchFlags &flags);

    // "privacy-consent": the consent window's content at 520 x 680.
    static bool privacyConsentShot(const QString &path);
    // The meeting room variants: the room over a sample join answer at 1180 x 780, offline.
    static bool meetingRoomShot(const QString &path, const QString &mode);
    // "annotation-tray": the toolbar row of the host (with the allow switch, on) at `path`, then of a
    // participant at `participantTrayPath`; true when both were written.
    static bool annotationTrayShot(const QString &path, const QString &);
    // The path with a ".png" ending its file name turned "-participant.png"; else unchanged.
    static QString participantTrayPath(const QString &path);
    // "meeting-share-bar": its share control bar, drawn directly at the size it comes in.
    static bool meetingShareBarShot(const QString &path);
    // "meeting-share-hud": its share HUD at 12:34 with 3 online, drawn directly.
    static bool meetingShareHudShot(const QString &path);
    // "meeting-prejoin": the socket meeting window's join form at 1120 x 740, whatever account is
    // stored.
    static bool meetingPreJoinShot(const QString &path);
    // "share-videos-panel": the host's share videos panel on the preview classroom, checked as it
    // is drawn; its result line carries the checks' detail, and it counts as written only when
    // every check passed.
    static bool shareVideosPanelShot(const QString &path, const QString &);
    // "meeting-native-login": the SMS-code login window's content at 460 x 700, built offline.
    static bool meetingLoginShot(const QString &path);
};
